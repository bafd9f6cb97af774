#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace numvella {

bool InstallChineseTranslations() {
  auto *translator = new QTranslator(QCoreApplication::instance());
  // Qt's own folder where Qt is installed system-wide (Linux); a program
  // that carries its Qt (the Windows build) carries the file as a resource.
  const bool loaded =
      translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      translator->load(QStringLiteral("qtbase_zh_CN"), QStringLiteral(":/translations"));
  if (!loaded || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace numvella
