#pragma once

namespace numvella {

// The windows name the fonts of the desktop they were designed on; map those
// names to fonts this system has, so Chinese text never shows as boxes, and
// give the default GUI font a Chinese face this system has when its own is
// missing or has no Chinese glyphs.
// After the QApplication exists, before any window is built.
void InstallFontSubstitutions();

}  // namespace numvella
