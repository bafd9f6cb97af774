#include "support/other_threads.h"

namespace numvella::testing {

// The leak check these waits protect runs on Linux alone.
bool WaitForOtherThreadsToEnd(int) { return true; }

}  // namespace numvella::testing
