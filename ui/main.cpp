// Program entry: load the main window and run the event loop until the last
// window has gone.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "ui/app.h"
#include "ui/process.h"

namespace {

// Without a display Qt would abort with a long trace; one clear line helps more.
bool haveDisplay() {
#if defined(Q_OS_LINUX)
  auto set = [](const char *name) {
    const char *v = std::getenv(name);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#else
  return true;
#endif
}

}  // namespace

int main(int argc, char **argv) {
  if (!haveDisplay()) {
    std::fprintf(stderr,
                 "numvella: no display found (DISPLAY is not set); run it on a desktop, or headless with: "
                 "xvfb-run -a %s\n",
                 argv[0]);
    return 1;
  }
  static_cast<void>(argc);  // the program reads no command line
  numvella::QtArguments qtArguments(argv[0]);
  QApplication app(qtArguments.argc, qtArguments.argv);
  numvella::SetUpProcess();

  numvella::Program program(numvella::SystemEnvironment());
  program.start();
  if (program.windows.ended()) return 0;
  return QApplication::exec();
}
