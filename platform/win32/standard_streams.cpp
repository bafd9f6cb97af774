#include "platform/standard_streams.h"

namespace numvella {

// Windows ends no program for a write to a closed pipe or a full file (the
// write fails), and a handle that is missing at start is null, never one of
// the program's own files.
void KeepStandardStreamsHarmless() {}

}  // namespace numvella
