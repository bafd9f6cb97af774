// The faces a system offers for what the windows ask for, one list per kind
// of face, best first.  Each platform's list lives in a file of its own;
// what is done with the lists is the same everywhere (fonts.cpp).
#pragma once

#include <QStringList>

namespace numvella {

struct FaceCandidates {
  // For "微软雅黑" and for the default GUI font when its face is missing:
  // faces with the Chinese glyphs in them, so that no line takes its height
  // from a fallback face.
  QStringList chinese;
  // For "新宋体" (the answer box), before the faces above.
  QStringList chineseMono;
  // For "Arial Black" (the board's numbers).
  QStringList heavyLatin;
};

FaceCandidates SystemFaceCandidates();

}  // namespace numvella
