/*
 * Wraps a byte buffer as a File whose reader copies ranges from the caller's bytes, which must
 * outlive it, refusing any range not wholly inside.
 */
#include "skin/loader/image_check.h"

#include <cstring>

namespace numvella::image {

File FileFromBytes(const void *data, std::size_t size) {
  const auto *bytes = static_cast<const unsigned char *>(data);
  return File{size, [bytes, size](std::uint64_t offset, void *out, std::size_t length) {
                // Testing against size - offset avoids wrapping: size 10, offset 8, length 3
                // fails.
                if (offset > size || length > size - offset) return false;
                if (length > 0) std::memcpy(out, bytes + offset, length);
                return true;
              }};
}

}  // namespace numvella::image
