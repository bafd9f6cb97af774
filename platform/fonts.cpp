#include "platform/fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include "platform/font_faces.h"

namespace numvella {

void InstallFontSubstitutions() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Qt tries a substitute only when the face asked for is missing, and skips
  // the substitutes this system does not have.
  const FaceCandidates faces = SystemFaceCandidates();
  QFont::insertSubstitutions(QStringLiteral("微软雅黑"), faces.chinese);
  QFont::insertSubstitutions(QStringLiteral("新宋体"), faces.chineseMono + faces.chinese);
  QFont::insertSubstitutions(QStringLiteral("Arial Black"), faces.heavyLatin);

  // The default GUI font (the edit fields, the buttons) names a face of its
  // own ("MS Shell Dlg 2" on Windows).  When that face is missing, Qt's own
  // guess may be any face at all, one whose line is so tall that the text
  // sits outside a field; when it has no Chinese glyphs, they come from a
  // fallback face with lines of its own.  Either way the default font takes
  // the first Chinese face this system has instead, at its size.
  QFont font = QGuiApplication::font();
  if (QFontDatabase::hasFamily(font.family()) &&
      QFontDatabase::writingSystems(QFontInfo(font).family()).contains(QFontDatabase::SimplifiedChinese))
    return;
  for (const QString &face : faces.chinese)
    if (QFontDatabase::hasFamily(face)) {
      font.setFamilies({face});
      QGuiApplication::setFont(font);
      return;
    }
}

}  // namespace numvella
