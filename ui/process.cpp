#include "ui/process.h"

#include <QApplication>

#include "platform/qt_environment.h"
#include "platform/translations.h"
#include "ui/accessibility.h"

namespace numvella {

void PrepareProcess(const char *programName) {
  // Named before anything asks for the per-user folder, which carries it.
  QCoreApplication::setApplicationName(QStringLiteral("numvella"));
  QCoreApplication::setOrganizationName(QStringLiteral("Numvella"));
  KeepPluginsOutOfTheProgramFolder(programName);
  DropUnusableScaleFactors();
}

void SetUpProcess() {
  QApplication::setQuitOnLastWindowClosed(false);
  InstallChineseTranslations();
  // The fonts are chosen when the first window or box is shown (see
  // InstallFontSubstitutions).
  InstallAccessibility();
}

}  // namespace numvella
