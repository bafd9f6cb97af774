// Program entry: load the main window and run the event loop until the last
// window has gone.
#include <QApplication>

#include "platform/display_check.h"
#include "ui/process.h"
#include "ui/program.h"

int main(int, char **argv) {  // the program reads no command line
  numvella::ExitUnlessADisplayIsNamed(argv[0]);
  numvella::PrepareProcess();
  numvella::DisplayConnectionGuard connecting(argv[0]);
  numvella::QtArguments qtArguments(argv[0]);
  QApplication app(qtArguments.argc, qtArguments.argv);
  connecting.release();
  numvella::SetUpProcess();

  numvella::Program program(numvella::SystemEnvironment());
  program.start();
  if (program.windows.ended()) return 0;
  return QApplication::exec();
}
