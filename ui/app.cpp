/*
 * Builds the environment of the real system and the program that owns the windows, the skin
 * library and the game state. Program hands the skin library a failure callback that shows a
 * message box and then ends with status 1. The game and clock values are rebuilt on each call
 * around the main window, so start must have loaded that window first.
 */
#include "ui/app.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

#include "platform/qt_timer.h"
#include "platform/script_engine.h"
#include "platform/ticks.h"
#include "ui/main_window.h"

namespace numvella {

Environment SystemEnvironment() {
  Environment env;
  env.services.tickCount = SystemTickCount;
  env.services.pause = SystemPause;
  env.services.evaluate = Evaluate;
  env.makeTimer = [] { return std::make_unique<QtTimerBackend>(); };
  env.programDir = QCoreApplication::applicationDirPath();
  env.fallbackDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  // The flush is needed because _Exit skips the stdio flushing that exit would do, and buffered
  // output would be lost.
  env.terminate = [](int status) {
    std::fflush(nullptr);
    std::_Exit(status);  // from inside nested event loops: no unwinding through Qt
  };
  return env;
}

Program::Program(Environment environment)
    : env(std::move(environment)),
      skin(SkinLibrary::Config{env.programDir, env.fallbackDir, [this](const QString &message) {
                                 // messageBox returns only after the box is dismissed, so the
                                 // player reads the message before the program ends.
                                 windows.messageBox(message);
                                 env.terminate(1);
                               }}) {}

Program::~Program() = default;

void Program::start() {
  windows.load(kMainWindowName, [this] { return new MainWindow(*this); });
}

MainWindow *Program::mainWindow() const {
  return static_cast<MainWindow *>(windows.find(kMainWindowName));
}

Game Program::game() { return Game{values, generator, *mainWindow(), env.services}; }
Clock Program::clock() { return Clock{clockValues, values.Score, *mainWindow()}; }

}  // namespace numvella
