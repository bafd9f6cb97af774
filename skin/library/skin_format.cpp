/*
 * Validates and decodes a .she skin held in memory: parseSkin checks the header, the exact body
 * length and the body's CRC before reading any field, then each field's range and the name's
 * UTF-8, and only then fills the caller's Skin.
 */
#include "skin_format.h"

#include <cstring>
#include <utility>

namespace skinh {

namespace {

std::uint16_t readU16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Little-endian: the bytes 01 02 00 00 read as 513.
std::uint32_t readU32(const unsigned char *p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// and no NUL (the name ends up in C strings on the way to the screen).
bool validUtf8(const unsigned char *p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // A continuation byte, or a lead byte above F7, starts no sequence.
      return false;
    }
    // A sequence cut off by the end of the name is refused.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // minimum is indexed by sequence length: C3 A9 decodes to U+00E9 and passes, while C0 80
    // decodes to 0, below 0x80, and is refused as overlong.
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::uint32_t crc32(const unsigned char *data, std::size_t size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool parseSkin(const unsigned char *data, std::size_t size, Skin &out) {
  if (data == nullptr || size < kHeaderSize) return false;
  if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return false;
  if (data[4] != kFormatVersion) return false;
  const std::size_t headerSize = data[5];
  // Bounding it by size keeps size - headerSize below from wrapping.
  if (headerSize < kHeaderSize || headerSize > kMaxHeaderSize || headerSize > size) return false;
  // Compare against what is there rather than adding to the header size,
  // so a huge length cannot wrap around.
  const std::size_t bodySize = readU32(data + 8);
  if (bodySize != size - headerSize) return false;
  const unsigned char *body = data + headerSize;
  // The checksum is checked before any body field is read, so a corrupted body is refused as a
  // whole.
  if (crc32(body, bodySize) != readU32(data + 12)) return false;

  // The four fixed bytes must exist before they are read.
  if (bodySize < 4) return false;
  const unsigned colourCount = body[0];
  const int radius = body[1];
  const std::size_t nameSize = readU16(body + 2);
  if (colourCount < RoleCount || colourCount > kMaxColours) return false;
  if (radius > kMaxRadius) return false;
  if (nameSize == 0 || nameSize > kMaxNameBytes) return false;
  // With N 11 and L 5 the body must be 53 bytes; this also keeps the colours and name read below
  // inside the body.
  if (bodySize != 4 + 4 * std::size_t{colourCount} + nameSize) return false;

  const unsigned char *colours = body + 4;
  const unsigned char *name = colours + 4 * colourCount;
  if (!validUtf8(name, nameSize)) return false;

  Skin skin;
  // Only the first RoleCount colours are kept; any others are skipped.
  for (int role = 0; role < RoleCount; ++role) {
    const unsigned char *c = colours + 4 * role;
    skin.colours[role] = Colour{c[0], c[1], c[2], c[3]};
  }
  skin.radius = radius;
  skin.name.assign(reinterpret_cast<const char *>(name), nameSize);
  // Built in a local first, so out changes only on success.
  out = std::move(skin);
  return true;
}

}  // namespace skinh
