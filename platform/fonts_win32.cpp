#include "platform/fonts.h"

#include <QFont>
#include <QStringList>

namespace numvella {

void InstallFontSubstitutions() {
  // Windows has the faces the windows ask for.  A system without them (an
  // edition without the Chinese fonts, an older release) gets the nearest
  // faces Windows ships, by their English names too, before Qt's own guess.
  QFont::insertSubstitutions(QStringLiteral("微软雅黑"),
                             {QStringLiteral("Microsoft YaHei"), QStringLiteral("SimHei"),
                              QStringLiteral("Microsoft JhengHei"), QStringLiteral("SimSun")});
  QFont::insertSubstitutions(QStringLiteral("新宋体"),
                             {QStringLiteral("NSimSun"), QStringLiteral("SimSun"), QStringLiteral("宋体")});
  // Last, the faces a Linux system running the game under Wine offers.
  QFont::insertSubstitutions(QStringLiteral("Arial Black"),
                             {QStringLiteral("Arial"), QStringLiteral("Lato Black"), QStringLiteral("DejaVu Sans")});
}

}  // namespace numvella
