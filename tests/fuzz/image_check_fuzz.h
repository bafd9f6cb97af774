// What the two image check fuzz targets share, and the image check tests
// with them: a File that counts what a check reads through it, and what every
// check must do whatever the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "skin/loader/image_check.h"

namespace numvella::image {

// A File over bytes that stay alive while it is used.
inline File FileFromBytes(const void *data, std::size_t size) {
  const auto *bytes = static_cast<const unsigned char *>(data);
  return File{size, [bytes, size](std::uint64_t offset, void *out, std::size_t length) {
                if (offset > size || length > size - offset) return false;
                if (length > 0) std::memcpy(out, bytes + offset, length);
                return true;
              }};
}

// `file`, adding every byte a check reads through it to `read`.  Both must
// outlive what this returns.
inline File Counting(const File &file, std::uint64_t &read) {
  return File{file.size, [&file, &read](std::uint64_t offset, void *out, std::size_t length) {
                read += length;
                return file.read(offset, out, length);
              }};
}

// A fuzz target's body: whatever the bytes, `check` must end, never crash,
// read no more than its bound, and answer with nothing or one line.
template <typename Check>
int FuzzImageCheck(const std::uint8_t *data, std::size_t size, Check check) {
  const File bytes = FileFromBytes(data, size);
  std::uint64_t read = 0;
  const std::optional<std::string> problem = check(Counting(bytes, read));
  if (read > kMaxImageCheckRead) std::abort();
  if (problem && (problem->empty() || problem->find('\n') != std::string::npos)) std::abort();
  return 0;
}

}  // namespace numvella::image
