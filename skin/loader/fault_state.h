// What containing the skin library's faults knows, and when it changes: the
// same on every system.  How a fault is caught, what is made beforehand to
// start the program again (Restart), and how it is started again are each
// system's own (linux/system.cpp, win32/system.cpp).
#pragma once

#include <QByteArray>
#include <cstdint>

namespace numvella::library_system {

// Restart: a line (what the loader has to say, before the fault's name) and
// prepare(line, marker), which makes everything a restart needs beforehand:
// a fault's handler may build nothing.
template <class Restart>
struct FaultState {
  Restart operation;  // while a load or an operation runs: any fault is the library's
  Restart library;    // once loaded: a fault in the library's own code, on any thread
  bool active = false;
  std::uintptr_t codeBegin = 0, codeEnd = 0;  // the library's code, once loaded
  bool loaded = false;
  // After the game has ended: no restart, but this status.
  int exitStatus = 0;
  bool atExit = false;

  bool inCode(std::uintptr_t at) const { return at >= codeBegin && at < codeEnd; }

  // From here to release(), any fault is the operation's; catchFaults starts
  // catching them.
  template <class Catch>
  void contain(const QByteArray &line, const QByteArray &marker, Catch catchFaults) {
    if (active || atExit) return;
    operation.prepare(line, marker);
    catchFaults();
    active = true;
  }
  template <class Restore>
  void release(Restore restoreHandlers) {
    if (!active) return;
    restoreHandlers();
    active = false;
  }
  // The library's own faults from now on, in [begin, end).
  template <class Catch>
  bool containLibrary(std::uintptr_t begin, std::uintptr_t end, const QByteArray &line, const QByteArray &marker,
                      Catch catchFaults) {
    if (active || loaded || begin >= end) return false;
    library.prepare(line, marker);
    codeBegin = begin;
    codeEnd = end;
    loaded = true;
    catchFaults();
    return true;
  }
  void containAtExit(const QByteArray &line, int status) {
    if (!loaded || active) return;
    library.line = line;
    exitStatus = status;
    atExit = true;
  }
};

}  // namespace numvella::library_system
