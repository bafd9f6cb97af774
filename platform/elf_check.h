// Whether a file is a whole shared object for this machine's loader, checked
// before the loader maps it: a segment that reaches past the end of the file
// is mapped all the same and kills the program (SIGBUS) when first touched.
#pragma once

#include <QString>

namespace numvella {

// Empty when the open file fd holds a whole shared object for the machine
// this program runs on, as image::ElfProblem judges it.  Otherwise what is
// wrong, in a few words.  Reads a bounded part of the file only.
QString sharedObjectProblem(int fd);

}  // namespace numvella
