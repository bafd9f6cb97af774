#include "host.h"

#include <windows.h>

namespace skinh {

SkinhHostApply FindHost() {
  // The module of the process's executable: the program, whichever module
  // loaded the library.
  HMODULE program = GetModuleHandleW(nullptr);
  if (program == nullptr) return nullptr;
  return reinterpret_cast<SkinhHostApply>(reinterpret_cast<void *>(GetProcAddress(program, SKINH_HOST_APPLY_NAME)));
}

}  // namespace skinh
