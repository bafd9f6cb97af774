#include "ui/process.h"

#include <QApplication>

#include "platform/qt_environment.h"
#include "platform/translations.h"
#include "ui/accessibility.h"

namespace numvella {

void PrepareProcess(const char *programName) {
  KeepPluginsOutOfTheProgramFolder(programName);
  DropUnusableScaleFactors();
}

void SetUpProcess() {
  QApplication::setApplicationName(QStringLiteral("numvella"));
  QApplication::setOrganizationName(QStringLiteral("Numvella"));
  QApplication::setQuitOnLastWindowClosed(false);
  InstallChineseTranslations();
  // The fonts are chosen when the first window or box is shown (see
  // InstallFontSubstitutions).
  InstallAccessibility();
}

}  // namespace numvella
