// Program entry: load the main window and run the event loop until the last
// window has gone.
#include <QApplication>

#include "platform/display_check.h"
#include "platform/standard_streams.h"
#include "platform/window_system.h"
#include "skin/loader/skin_library.h"
#include "ui/process.h"
#include "ui/program.h"

int main(int, char **argv) {  // the program reads no command line
  numvella::KeepStandardStreamsHarmless();
  // Started again after the skin library crashed this program: all that is
  // left to do is the error box the failed operation calls for.
  const QString crashedIn = numvella::SkinLibrary::TakeContainedFault();
  numvella::ExitUnlessADisplayIsNamed(argv[0]);
  numvella::PrepareProcess(argv[0]);
  numvella::DisplayConnectionGuard connecting(argv[0]);
  numvella::QtArguments qtArguments(argv[0]);
  QApplication app(qtArguments.argc, qtArguments.argv);
  connecting.release();
  numvella::SetUpProcess();
  if (!crashedIn.isEmpty()) {
    numvella::WindowSystem windows;
    windows.messageBox(numvella::SkinLibrary::missingOperationMessage(crashedIn.toLatin1().constData()));
    return 1;
  }

  numvella::Program program(numvella::SystemEnvironment());
  program.start();
  const int status = program.windows.ended() ? 0 : QApplication::exec();
  program.skinLibrary.ContainFaultsAtExit();
  return status;
}
