#include "platform/ticks.h"

#include <windows.h>

namespace numvella {

// The system's own: milliseconds since start, wrapping after 49.7 days.
uint32_t SystemTickCount() { return GetTickCount(); }

void SystemPause(int milliseconds) {
  if (milliseconds > 0) Sleep(DWORD(milliseconds));
}

}  // namespace numvella
