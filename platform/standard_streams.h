// Standard input, output and error as the program may meet them: closed at
// start, a pipe nobody reads any more, a file past the size limit.  None of
// them may end or hang the game; a line that cannot be written is lost.
#pragma once

namespace numvella {

// First thing in main: a closed standard descriptor is opened on the null
// device (otherwise the next file or connection opened, the display's, would
// take its number and receive what is written to standard error), and a
// write that cannot be done fails instead of ending the program.
void KeepStandardStreamsHarmless();

}  // namespace numvella
