// What the two image checks share: a reader that keeps to the read budget
// and says in words why a read failed, little-endian fields, and ranges that
// are compared and printed without ever wrapping.  Internal to elf.cpp and
// pe.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "skin/loader/image_check.h"

namespace numvella::image {

inline std::uint16_t Le16(const unsigned char *p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t Le32(const unsigned char *p) { return std::uint32_t(Le16(p)) | std::uint32_t(Le16(p + 2)) << 16; }
inline std::uint64_t Le64(const unsigned char *p) { return std::uint64_t(Le32(p)) | std::uint64_t(Le32(p + 4)) << 32; }

// [offset, offset + length) lies within [0, limit).
inline bool Within(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

// [offset, offset + length) lies within [start, start + span).
inline bool WithinRange(std::uint64_t offset, std::uint64_t length, std::uint64_t start, std::uint64_t span) {
  return offset >= start && Within(offset - start, length, span);
}

// "bytes 10 to 19" for 10 bytes at 10; a range whose end does not fit in 64
// bits is given by its start and length instead.
inline std::string Bytes(std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return "0 bytes at byte " + std::to_string(offset);
  if (length - 1 > UINT64_MAX - offset) return std::to_string(length) + " bytes from byte " + std::to_string(offset);
  return "bytes " + std::to_string(offset) + " to " + std::to_string(offset + (length - 1));
}

inline std::string Hex(std::uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

// What is wrong with an image, in one short line; nothing when all is well.
using Problem = std::optional<std::string>;

// Reads from a File and counts every byte against kMaxImageCheckRead.  Once
// a read would pass the budget, or the file does not hold the bytes, the read
// fails; fetch() says which it was.
class BoundedReader {
 public:
  explicit BoundedReader(const File &file) : file_(file) {}

  std::uint64_t size() const { return file_.size; }

  bool read(std::uint64_t offset, void *out, std::size_t length) {
    if (length > kMaxImageCheckRead - used_) {
      exhausted_ = true;
      return false;
    }
    if (offset > file_.size || length > file_.size - offset) return false;
    used_ += length;
    if (length == 0) return true;
    return file_.read && file_.read(offset, out, length);
  }

  // Reads `length` bytes at `offset`, or says why not; `what` names them.
  Problem fetch(const std::string &what, std::uint64_t offset, void *out, std::size_t length) {
    if (Problem p = pastEnd(what, offset, length)) return p;
    if (!read(offset, out, length)) {
      if (exhausted_)
        return "checking it would read more than " + std::to_string(kMaxImageCheckRead) + " bytes (at " + what + ")";
      return what + " could not be read";
    }
    return std::nullopt;
  }

  // Reads the table of `count` entries of `entrySize` bytes at `offset`:
  // "the section table", of "sections" for `entry` "section".  The count is
  // only the headers' word, so one over `most` is refused before anything
  // is allocated.
  Problem fetchTable(const std::string &entry, std::uint64_t offset, std::uint64_t count, std::size_t entrySize,
                     std::uint64_t most, std::vector<unsigned char> &table) {
    if (count > most) return std::to_string(count) + " " + entry + "s, more than " + std::to_string(most);
    table.resize(std::size_t(count) * entrySize);
    return fetch("the " + entry + " table", offset, table.data(), table.size());
  }

  // Says so when [offset, offset + length) does not lie in the file.
  Problem pastEnd(const std::string &what, std::uint64_t offset, std::uint64_t length) const {
    if (Within(offset, length, file_.size)) return std::nullopt;
    return what + " at " + Bytes(offset, length) + " lies past the end of the file (" + std::to_string(file_.size) +
           " bytes)";
  }

 private:
  const File &file_;
  std::size_t used_ = 0;
  bool exhausted_ = false;
};

}  // namespace numvella::image
