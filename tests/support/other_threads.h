// Waiting for every other thread of the test process to be gone.
//
// Qt scales large pictures on a thread pool of its own.  Its threads are
// detached: waiting for the pool returns once they have finished their work,
// while each may still be tearing down its thread-local data.  The leak
// check at exit must not run in the middle of that, or it reports the
// thread's bookkeeping as lost, now and then, on a busy machine.
#pragma once

namespace numvella::testing {

// Returns once the calling thread is the process's only one, true; false
// when another was still there after timeoutMs.
bool WaitForOtherThreadsToEnd(int timeoutMs);

}  // namespace numvella::testing
