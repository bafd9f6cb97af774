#pragma once

namespace numvella {

// The windows name the fonts of the desktop they were designed on; map those
// names to fonts this system has, so Chinese text never shows as boxes, and
// give the default GUI font a Chinese face this system has when its own is
// missing or has no Chinese glyphs.
// After the QApplication exists, before anything is measured or drawn in a
// window; the window layer calls it as a window or box is first shown, and
// only the first call does anything.  It reads the font database, which
// any text reads once anyway: done as the first window goes on screen, that
// reading overlaps the screen's work of showing it.
void InstallFontSubstitutions();

}  // namespace numvella
