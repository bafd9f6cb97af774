#include "platform/font_faces.h"

namespace numvella {

FaceCandidates SystemFaceCandidates() {
  FaceCandidates faces;
  // WenQuanYi Micro Hei first: its line height is close to that of the face
  // the windows ask for.
  faces.chinese = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Noto Sans CJK JP")};
  // The mono face of the same font file as above: one CJK font in memory
  // rather than two.
  faces.chineseMono = {QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
                       QStringLiteral("Noto Serif CJK SC")};
  faces.heavyLatin = {QStringLiteral("Lato Black"), QStringLiteral("Lato"), QStringLiteral("DejaVu Sans")};
  return faces;
}

}  // namespace numvella
