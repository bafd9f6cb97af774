// Whether a file is a library image for a given machine, checked before the
// system's loader sees it: its kind, class and machine, said plainly, and
// what that loader follows without asking where it points, where a damaged
// file would end the game in a fault, an assertion or a system dialog rather
// than its error box.  Each check reads the file through ReadAt and never
// reads more than kMaxImageCheckRead bytes in all, whatever the headers
// claim.  Standard C++ only, so both build anywhere, the fuzzers included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace numvella::image {

// Reads exactly `length` bytes at `offset` into `out`; false when the file
// does not hold them all.
using ReadAt = std::function<bool(std::uint64_t offset, void *out, std::size_t length)>;

struct File {
  std::uint64_t size = 0;
  ReadAt read;
};

inline constexpr std::size_t kMaxImageCheckRead = 1 << 20;
inline constexpr std::uint16_t kElfMachineX86_64 = 62, kPeMachineAmd64 = 0x8664;

// Nothing when `file` is a 64-bit little-endian ELF shared object for
// `machine` (a PE32+ DLL); otherwise what is wrong, in one short English line
// (it goes to standard error after "numvella: ").
std::optional<std::string> ElfProblem(const File &file, std::uint16_t machine);
std::optional<std::string> PeProblem(const File &file, std::uint16_t machine);

}  // namespace numvella::image
