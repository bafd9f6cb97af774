// Program entry: load the main window and run the event loop until the last
// window has gone.
#include <QApplication>

#include "platform/display_check.h"
#include "platform/library_search.h"
#include "platform/standard_streams.h"
#include "skin/loader/skin_library.h"
#include "ui/process.h"
#include "ui/program.h"
#include "ui/startup.h"

int main(int, char **argv) {  // the program reads no command line
  // Before any library is loaded by name, by the game or by its helper.
  numvella::LoadLibrariesFromTheSystemOnly();
  // Started as the skin library's helper, the program is that and nothing
  // else.
  numvella::SkinLibrary::ServeIfHelper();
  numvella::KeepStandardStreamsHarmless();
  // The game's helper, started before any thread of the game's, to be ready
  // by the first window.
  numvella::SkinLibrary::StartHelperEarly();
  numvella::ExitUnlessADisplayIsNamed(argv[0]);
  numvella::PrepareProcess(argv[0]);
  numvella::Environment environment = numvella::SystemEnvironment();
  // The helper loads the library and serves it while the display connects.
  numvella::SkinLibrary::SendAhead(environment.programDir, environment.fallbackDir, numvella::AskForTheSkin);
  numvella::DisplayConnectionGuard connecting(argv[0]);
  numvella::QtArguments qtArguments(argv[0]);
  QApplication app(qtArguments.argc, qtArguments.argv);
  connecting.release();
  numvella::SetUpProcess();

  numvella::Program program(std::move(environment));
  program.start();
  return program.windows.ended() ? 0 : QApplication::exec();
}
