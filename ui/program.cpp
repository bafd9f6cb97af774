#include "ui/program.h"

#include <QCoreApplication>
#include <QDir>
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
#if !defined(Q_OS_WIN)
  // Without a home folder the per-user location is made up from the root of
  // the file system ("//.local/share/..."): the program has none then.
  if (qEnvironmentVariableIsEmpty("HOME") && !QDir::isAbsolutePath(qEnvironmentVariable("XDG_DATA_HOME")))
    env.fallbackDir.clear();
#endif
  env.terminate = [](int status) {
    std::fflush(nullptr);
    std::_Exit(status);  // from inside nested event loops: no unwinding through Qt
  };
  env.reportError = [](const QString &line) { std::fprintf(stderr, "numvella: %s\n", line.toUtf8().constData()); };
  return env;
}

Program::Program(Environment environment)
    : env(std::move(environment)),
      skin(SkinLibrary::Config{env.programDir, env.fallbackDir,
                               [this](const QString &message) {
                                 windows.messageBox(message);
                                 env.terminate(1);
                               },
                               [this](const QString &cause) {
                                 if (env.reportError) env.reportError(cause);
                               },
                               env.beforeSkinLibraryNamed}) {}

Program::~Program() = default;

void Program::start() {
  windows.load(kMainWindowName, [this] { return new MainWindow(*this); });
}

MainWindow *Program::mainWindow() const {
  return static_cast<MainWindow *>(windows.find(kMainWindowName));
}

}  // namespace numvella
