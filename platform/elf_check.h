// Whether a file is a whole shared object for this machine's loader, checked
// before the loader maps it: a segment that reaches past the end of the file
// is mapped all the same and kills the program (SIGBUS) when first touched.
#pragma once

#include <QString>

namespace numvella {

// Empty when the open file fd holds a whole shared object of this program's
// word size and byte order: its ELF header, program headers, every segment
// and, when present, the section headers and every section lie inside the
// file.  Otherwise what is wrong, in a few words.  Reads the headers only.
QString sharedObjectProblem(int fd);

}  // namespace numvella
