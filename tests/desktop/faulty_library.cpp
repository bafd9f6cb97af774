// A skin library that crashes the program that loads it, where and how the
// test says (NUMVELLA_TEST_FAULT="<where> <how>"):
//   where: load (its constructor), SkinH_SetAero or SkinH_AttachRes
//   how:   segv (a bad write), ill (an illegal instruction), fpe (a division
//          by zero), bus, abort
// The game cannot know a library's code is bad before it runs it; what it
// can do is end in its error box rather than die.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "skinh_export.h"

namespace {

bool faultsAt(const char *where) {
  const char *wanted = std::getenv("NUMVELLA_TEST_FAULT");
  return wanted && std::strncmp(wanted, where, std::strlen(where)) == 0 && wanted[std::strlen(where)] == ' ';
}

void fault() {
  const char *how = std::strchr(std::getenv("NUMVELLA_TEST_FAULT"), ' ') + 1;
  if (std::strcmp(how, "segv") == 0) {
    // Through a pointer the compiler cannot follow, so it neither warns
    // about nor drops the write.
    volatile int *volatile bad = reinterpret_cast<volatile int *>(std::uintptr_t(16));
    *bad = 1;
  }
  if (std::strcmp(how, "ill") == 0) __builtin_trap();
  if (std::strcmp(how, "fpe") == 0) {
    volatile int one = 1, zero = 0;  // both unknown: 1 / x alone compiles to a comparison
    volatile int quotient = one / zero;
    (void)quotient;
  }
#ifdef SIGBUS  // Windows has none
  if (std::strcmp(how, "bus") == 0) std::raise(SIGBUS);
#endif
  std::abort();
}

__attribute__((constructor)) void whenLoaded() {
  if (faultsAt("load")) fault();
}

}  // namespace

SKINH_EXPORT int SkinH_SetAero(int) {
  if (faultsAt("SkinH_SetAero")) fault();
  return 1;
}

SKINH_EXPORT int SkinH_AttachRes(const unsigned char *, int, const char *, int, int, int) {
  if (faultsAt("SkinH_AttachRes")) fault();
  return 1;
}
