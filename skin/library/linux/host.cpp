#include "host.h"

#include <dlfcn.h>

namespace skinh {

SkinhHostApply FindHost() {
  // The executable's exported symbols are in the global scope, which
  // RTLD_DEFAULT searches first.
  return reinterpret_cast<SkinhHostApply>(dlsym(RTLD_DEFAULT, SKINH_HOST_APPLY_NAME));
}

}  // namespace skinh
