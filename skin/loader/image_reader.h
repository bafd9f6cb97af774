// What the two image checks share: little-endian fields, machine names,
// ranges compared and printed without ever wrapping, the map from a loaded
// image's addresses to the file, and a reader that keeps to the read budget.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "skin/loader/image_check.h"

namespace numvella::image {

using Problem = std::optional<std::string>;

inline std::uint64_t Le(const unsigned char *p, int size) {
  std::uint64_t v = 0;
  while (size-- > 0) v = v << 8 | p[size];
  return v;
}
inline std::uint32_t Le16(const unsigned char *p) { return std::uint32_t(Le(p, 2)); }
inline std::uint32_t Le32(const unsigned char *p) { return std::uint32_t(Le(p, 4)); }
inline std::uint64_t Le64(const unsigned char *p) { return Le(p, 8); }

// [offset, offset + length) lies within [start, start + span).
inline bool Within(std::uint64_t offset, std::uint64_t length, std::uint64_t start, std::uint64_t span) {
  return offset >= start && offset - start <= span && length <= span - (offset - start);
}

inline std::string Hex(std::uint64_t value) {
  std::string text;
  do text.insert(text.begin(), "0123456789abcdef"[value & 15]);
  while (value >>= 4);
  return "0x" + text;
}

inline std::string MachineName(std::uint16_t elf, std::uint16_t pe) {
  static const struct {
    std::uint16_t elf, pe;
    const char *name;
  } kMachines[] = {{3, 0x14c, "i386"}, {62, 0x8664, "x86-64"}, {183, 0xaa64, "ARM64"},
                   {40, 0x1c4, "ARM"}, {8, 0, "MIPS"},         {21, 0, "64-bit PowerPC"},
                   {22, 0, "S/390"},   {243, 0, "RISC-V"},     {258, 0, "LoongArch"}};
  for (const auto &m : kMachines)
    if ((elf && m.elf == elf) || (pe && m.pe == pe)) return m.name;
  return "machine number " + Hex(elf ? elf : pe);
}

// `size` bytes of a loaded image at `address`, the first `fileSize` of them
// from the file at `offset`.
struct Span {
  std::uint64_t address = 0, size = 0, offset = 0, fileSize = 0, flags = 0;
};

// The span that holds [address, address + length) whole, in memory or, with
// `fromFile`, in the bytes the file gives it.
inline const Span *Holding(const std::vector<Span> &spans, std::uint64_t address, std::uint64_t length,
                           bool fromFile = false) {
  auto it = std::find_if(spans.begin(), spans.end(), [&](const Span &s) {
    return Within(address, length, s.address, fromFile ? s.fileSize : s.size);
  });
  return it == spans.end() ? nullptr : &*it;
}

class Reader {
 public:
  explicit Reader(const File &file) : file_(file) {}
  std::uint64_t size() const { return file_.size; }

  Problem pastEnd(const std::string &what, std::uint64_t offset, std::uint64_t length) const {
    if (Within(offset, length, 0, file_.size)) return std::nullopt;
    const bool wraps = length == 0 || length - 1 > UINT64_MAX - offset;
    return what + " at " +
           (wraps ? std::to_string(length) + " bytes from byte " + std::to_string(offset)
                  : "bytes " + std::to_string(offset) + " to " + std::to_string(offset + (length - 1))) +
           " lies past the end of the file (" + std::to_string(file_.size) + " bytes)";
  }

  // Reads `length` bytes at `offset` into `out`, resized to hold them.
  Problem fetch(const std::string &what, std::uint64_t offset, std::vector<unsigned char> &out, std::uint64_t length) {
    if (Problem p = pastEnd(what, offset, length)) return p;
    if (length > kMaxImageCheckRead - used_)
      return "checking it would read more than " + std::to_string(kMaxImageCheckRead) + " bytes (at " + what + ")";
    used_ += std::size_t(length);
    out.resize(std::size_t(length));
    if (length > 0 && !(file_.read && file_.read(offset, out.data(), out.size()))) return what + " could not be read";
    return std::nullopt;
  }

  // Reads what the image holds at [address, address + length) once loaded.
  Problem fetch(const std::vector<Span> &image, const std::string &what, std::uint64_t address,
                std::vector<unsigned char> &out, std::uint64_t length) {
    if (const Span *s = Holding(image, address, length, true))
      return fetch(what, s->offset + (address - s->address), out, length);
    return what + " (address " + Hex(address) + ", " + std::to_string(length) +
           " bytes) lies outside what the image loads from the file";
  }

 private:
  const File &file_;
  std::size_t used_ = 0;
};

}  // namespace numvella::image
