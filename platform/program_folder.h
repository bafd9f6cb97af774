// The folder that holds the running program, known before QApplication is
// built (Qt's own answer needs one).  Each system says it in its own way:
// linux/program_folder.cpp, win32/program_folder.cpp.
#pragma once

#include <QString>

namespace numvella {

// Canonical, as Qt itself gives it once QApplication exists; empty when the
// system cannot say (no /proc, or a start through the dynamic loader, where
// the system names the loader instead).
QString ProgramFolder();

}  // namespace numvella
