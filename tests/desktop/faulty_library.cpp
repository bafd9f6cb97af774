// A skin library that crashes the program that loads it, where and how the
// test says (NUMVELLA_TEST_FAULT="<where> <how>"):
//   where: load (its constructor), SkinH_SetAero, SkinH_AttachRes, unload
//          (its destructor, as the process ends), or thread (a thread that
//          SkinH_SetAero starts, two seconds after it has returned)
//   how:   segv (a bad write), ill (an illegal instruction), fpe (a division
//          by zero), trap (a breakpoint instruction), bus, sys, xcpu (their
//          signals), overflow (a stack overflow), hang (never returns),
//          throw (a C++ exception nobody catches), exit (ends the process
//          with status 0), sleep (returns after 3 s), threads (starts
//          4,000 threads that sleep, then returns), garble (writes junk
//          into the helper's channel, Linux), abort; on Windows also
//          heaplock (holds the heap's lock, then faults), heapsleep (holds
//          it for ever), fastfail (__fastfail), filter (its own unhandled-
//          exception filter, then a fault), exitprocess (ExitProcess(0))
// The game cannot know a library's code is bad before it runs it; what it
// can do is end in its error box rather than die.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#if __has_include(<unistd.h>)
#include <unistd.h>
#endif
#if __has_include(<windows.h>)
#include <windows.h>
#endif

#include "skinh_export.h"

namespace {

bool faultsAt(const char *where) {
  const char *wanted = std::getenv("NUMVELLA_TEST_FAULT");
  return wanted && std::strncmp(wanted, where, std::strlen(where)) == 0 && wanted[std::strlen(where)] == ' ';
}

// Deep enough for any stack: each frame keeps a page the compiler cannot drop.
volatile bool deeper = true;  // always; the compiler cannot know it
int recurse(int depth) {
  if (!deeper) return 0;
  volatile char page[4096];
  page[0] = char(depth);
  return recurse(depth + 1) + page[0];
}

void fault() {
  const char *how = std::strchr(std::getenv("NUMVELLA_TEST_FAULT"), ' ') + 1;
  if (std::strcmp(how, "trap") == 0) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("int3");
#else
    __builtin_trap();
#endif
  }
  if (std::strcmp(how, "overflow") == 0) recurse(0);
  if (std::strcmp(how, "exit") == 0) std::exit(0);
  if (std::strcmp(how, "threads") == 0) {  // many threads of its own, then returns: not a fault
    for (int i = 0; i < 4000; ++i) try {
        std::thread([] {
          for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
      } catch (const std::system_error &) {
        break;
      }
    return;
  }
  if (std::strcmp(how, "sleep") == 0) {  // slow, not faulty: returns after 3 s
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return;
  }
#if __has_include(<windows.h>)
  // What only a Windows library can do to the process it runs in.
  if (std::strcmp(how, "heaplock") == 0) {  // holds the process heap's lock, then faults
    HeapLock(GetProcessHeap());
    volatile int *volatile bad = reinterpret_cast<volatile int *>(std::uintptr_t(16));
    *bad = 1;
  }
  if (std::strcmp(how, "heapsleep") == 0) {  // holds the process heap's lock for ever
    HeapLock(GetProcessHeap());
    for (;;) Sleep(1000);
  }
  if (std::strcmp(how, "fastfail") == 0) __asm__ volatile("movl $7, %%ecx\n\tint $0x29" ::: "ecx");  // __fastfail(7)
  if (std::strcmp(how, "filter") == 0) {  // its own last word on a crash, then a crash
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS *) -> LONG { return EXCEPTION_CONTINUE_SEARCH; });
    volatile int *volatile bad = reinterpret_cast<volatile int *>(std::uintptr_t(16));
    *bad = 1;
  }
  if (std::strcmp(how, "exitprocess") == 0) ExitProcess(0);
#endif
#if __has_include(<unistd.h>)
  if (std::strcmp(how, "garble") == 0) {
    // Into the helper's channel (its descriptor 3), as a library that writes
    // where it should not: the game must take it for no answer of the helper's.
    const char junk[] = "not a message of the helper's";
    (void)!write(3, junk, sizeof junk);
    return;
  }
#endif
  if (std::strcmp(how, "throw") == 0) throw 42;
  if (std::strcmp(how, "hang") == 0) {
    volatile bool forever = true;
    while (forever) {}
  }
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
#ifdef SIGBUS  // Windows has none of these three
  if (std::strcmp(how, "bus") == 0) std::raise(SIGBUS);
  if (std::strcmp(how, "sys") == 0) std::raise(SIGSYS);
  if (std::strcmp(how, "xcpu") == 0) std::raise(SIGXCPU);
#endif
  std::abort();
}

__attribute__((constructor)) void whenLoaded() {
  if (faultsAt("load")) fault();
}

__attribute__((destructor)) void whenUnloaded() {
  if (faultsAt("unload")) fault();
}

}  // namespace

SKINH_EXPORT int SkinH_SetAero(int) {
  if (faultsAt("SkinH_SetAero")) fault();
  if (faultsAt("thread"))
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      fault();
    }).detach();
  return 1;
}

SKINH_EXPORT int SkinH_AttachRes(const unsigned char *, int, const char *, int, int, int) {
  if (faultsAt("SkinH_AttachRes")) fault();
  return 1;
}
