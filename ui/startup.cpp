#include "ui/startup.h"

#include <QFile>

#include "ui/intro_window.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace numvella {

bool ApplySkin(SkinLibrary &library, int number) {
  library.EnsureSkinLibrary();
  QByteArray copy;
  if (number >= 1 && number <= NUMVELLA_SKIN_COUNT) {
    QFile file(QStringLiteral(":/skin/skins/skin%1.she").arg(number, 2, 10, QLatin1Char('0')));
    if (file.open(QIODevice::ReadOnly)) copy = file.readAll();
  }
  return library.AttachRes(copy, "", 0, 0, 0);
}

bool AskForTheSkin(SkinLibrary &library) {
  library.EnsureSkinLibrary();
  return library.SetAero(1) && ApplySkin(library, kAppliedSkin);
}

void StartUp(Program &program) {
  if (!AskForTheSkin(program.skinLibrary)) return;
  // The look has arrived: nothing of the library's is left running.
  program.skinLibrary.Finish();
  MainWindow *main = program.mainWindow();
  main->hide();
  // The main window's controls are built once the intro is on screen: the
  // player reads the intro meanwhile, and the main window, disabled by the
  // intro and hidden, can take no input whenever they are built.
  program.windows.loadModal(kIntroWindowName, [&] {
    auto *intro = new IntroWindow(program.windows, main);
    intro->afterFirstFrame = [main] { main->buildControls(); };
    return intro;
  });
  main->buildControls();  // the intro may have gone before its first frame
  program.values.Score = 0;
  // The intro's wait ran the event loop: the main window is looked up again.
  if (MainWindow *shown = program.mainWindow()) ResetClock(shown->clock);
}

}  // namespace numvella
