/*
 * Builds the real system's environment and the program object that owns the values, windows and
 * skin library. SystemEnvironment fills every hook of Environment, and Program takes it by move.
 * Program then points the skin library's failure and explanation callbacks back at its own windows
 * and environment. start loads the main window through a factory, and mainWindow looks it up by
 * name on each call, so callers get null once it has gone.
 */
#include "ui/program.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/program_folder.h"
#include "platform/qt_timer.h"
#include "platform/ticks.h"
#include "puzzle/script_engine.h"
#include "skin/style/skin_style.h"
#include "ui/main_window.h"

namespace numvella {

Environment SystemEnvironment() {
  Environment env;
  env.services.tickCount = SystemTickCount;
  env.services.pause = SystemPause;
  env.services.evaluate = Evaluate;
  env.makeTimer = [] { return std::make_unique<QtTimerBackend>(); };
  // Not Qt's answer, which names the dynamic loader when the game was
  // started through it: nothing is written beside the loader.
  env.programDir = ProgramFolder();
  env.fallbackDir = SkinLibrary::PerUserFolder();
  // _Exit flushes nothing, so every output stream is flushed first.
  env.terminate = [](int status) {
    std::fflush(nullptr);
    std::_Exit(status);  // from inside nested event loops: no unwinding through Qt
  };
  env.reportError = [](const QString &line) { std::fprintf(stderr, "numvella: %s\n", line.toUtf8().constData()); };
  return env;
}

// Relies on member order: env and windows are built before skinLibrary, so programDir is read
// after the move and both callbacks' targets already exist.
Program::Program(Environment environment)
    : env(std::move(environment)),
      skinLibrary(SkinLibrary::Config{
          .programDir = env.programDir,
          .fallbackDir = env.fallbackDir,
          .fail =
              [this](const QString &message) {
                windows.messageBox(message);
                env.terminate(1);
              },
          .explain =
              [this](const QString &cause) {
                // Tests may leave reportError empty, so it is checked; terminate is not.
                if (env.reportError) env.reportError(cause);
              },
          .applyLook = [](const SkinhLook &look) { ApplySkinLook(look); },
          .timeLimitMs = env.skinLibraryTimeLimitMs,
      }) {}

Program::~Program() = default;

void Program::start() {
  windows.load(kMainWindowName, [this] { return new MainWindow(*this); });
}

MainWindow *Program::mainWindow() const { return static_cast<MainWindow *>(windows.find(kMainWindowName)); }

}  // namespace numvella
