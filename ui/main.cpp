// Program entry: load the main window and run the event loop until the last
// window has gone.
#include <QApplication>

#include "platform/fonts.h"
#include "platform/translations.h"
#include "ui/accessibility.h"
#include "ui/app.h"
#include "ui/display_check.h"

int main(int argc, char **argv) {
  numvella::ExitUnlessADisplayIsNamed(argv[0]);
  numvella::DisplayConnectionGuard connecting(argv[0]);
  QApplication app(argc, argv);
  connecting.release();
  QApplication::setApplicationName(QStringLiteral("numvella"));
  QApplication::setOrganizationName(QStringLiteral("Numvella"));
  QApplication::setQuitOnLastWindowClosed(false);  // the window layer decides when the program ends
  numvella::InstallChineseTranslations();  // before any window is built
  numvella::InstallFontSubstitutions();
  numvella::InstallAccessibility();

  numvella::Program program(numvella::SystemEnvironment());
  program.start();
  if (program.windows.ended()) return 0;
  return QApplication::exec();
}
