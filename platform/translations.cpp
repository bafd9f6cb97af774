#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace numvella {

bool InstallChineseTranslations() {
  auto *translator = new QTranslator(QCoreApplication::instance());
  // Qt's own folder where Qt is installed system-wide (Linux); a copy that
  // carries its Qt (the Windows zip and installer) has the file in a folder
  // beside the program.
  const bool loaded =
      translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      translator->load(QStringLiteral("qtbase_zh_CN"),
                       QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
  if (!loaded || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace numvella
