// Whether a file is a library image for a given machine, checked before the
// system's loader sees it: its kind, class and machine, said plainly, and
// what the loader follows without asking where it points, where a damaged
// file would end the game in a fault, an assertion or a system dialog
// instead of its error box.
//
// Each check reads the file through ReadAt, in pieces it chooses, and never
// reads or allocates more than kMaxImageCheckRead bytes in all, whatever the
// headers claim.  Standard C++ only, so the checks build anywhere, the fuzzer
// included.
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

// The most a check reads, in all.
inline constexpr std::size_t kMaxImageCheckRead = 1 << 20;

// The machines the game is built for, as each format numbers them.
inline constexpr std::uint16_t kElfMachineX86_64 = 62;    // EM_X86_64
inline constexpr std::uint16_t kPeMachineAmd64 = 0x8664;  // IMAGE_FILE_MACHINE_AMD64

// Nothing when `file` is a whole 64-bit little-endian ELF shared object for
// `machine`; otherwise what is wrong, in one short English line (it goes to
// standard error after "numvella: ").
std::optional<std::string> ElfProblem(const File &file, std::uint16_t machine);

// The same for a PE32+ DLL.
std::optional<std::string> PeProblem(const File &file, std::uint16_t machine);

}  // namespace numvella::image
