#include "platform/ticks.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <thread>
#endif

namespace numvella {

#ifdef _WIN32

// The system's own: milliseconds since start, wrapping after 49.7 days.
uint32_t SystemTickCount() { return GetTickCount(); }

void SystemPause(int milliseconds) {
  if (milliseconds > 0) Sleep(DWORD(milliseconds));
}

#else

uint32_t SystemTickCount() {
  // steady_clock counts from system start on Linux (CLOCK_MONOTONIC).
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SystemPause(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

#endif

}  // namespace numvella
