#include "platform/font_faces.h"

namespace numvella {

FaceCandidates SystemFaceCandidates() {
  // The faces Windows ships, by their English names (Qt knows the Chinese
  // names as aliases of these), first.  A machine without them is real: an
  // edition without the Chinese fonts, a stripped-down install, or Wine,
  // which offers the Linux side's fonts under their own names; the last
  // faces of each list are the ones such a machine most likely has, and the
  // Wine test reads back from the screen that the text in them shows whole.
  FaceCandidates faces;
  faces.chinese = {QStringLiteral("Microsoft YaHei"), QStringLiteral("SimHei"),  QStringLiteral("Microsoft JhengHei"),
                   QStringLiteral("SimSun"),          QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans CJK SC")};
  faces.chineseMono = {QStringLiteral("NSimSun"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei Mono"),
                       QStringLiteral("Noto Sans Mono CJK SC")};
  faces.heavyLatin = {QStringLiteral("Arial"), QStringLiteral("Lato Black"), QStringLiteral("DejaVu Sans")};
  return faces;
}

}  // namespace numvella
