#pragma once

namespace numvella {

// Reads the system's font configuration on a thread of its own.  Call it
// first thing in main, before the QApplication exists.
//
// Qt reads that configuration (every file under /etc/fonts, the font caches)
// the first time any text is measured, and building the hidden main window
// measures text: its answer box lays out an empty document as it is
// constructed.  That is several milliseconds in front of the intro.  Reading
// it while QApplication connects to the display takes it off that path; the
// result is the same configuration Qt would have read itself.
void StartReadingFontConfiguration();

// The windows name the fonts of the desktop they were designed on; map those
// names to fonts this system has, so Chinese text never shows as boxes.
// Call it after the QApplication exists and before any window is built; it
// first waits for StartReadingFontConfiguration's thread, if there is one.
void InstallFontSubstitutions();

}  // namespace numvella
