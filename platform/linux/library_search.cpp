#include "platform/library_search.h"

namespace numvella {

// The dynamic loader never looks in the program's folder unless told to
// (an RPATH of $ORIGIN, which the program does not have).
void LoadLibrariesFromTheSystemOnly() {}

}  // namespace numvella
