// Skin files made to order, for tests that need colours they can recognise on
// screen.  Needs platform/skinlib/skin_format.cpp linked in (the checksum).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/skinlib/skin_format.h"

namespace numvella::testing {

// A whole version 1 skin file: the eleven colours in file order, the corner
// radius and the name.
inline std::vector<unsigned char> SkinFile(const std::array<skinh::Colour, skinh::RoleCount> &colours, int radius,
                                           const std::string &name = "test") {
  std::vector<unsigned char> body{static_cast<unsigned char>(skinh::RoleCount), static_cast<unsigned char>(radius),
                                  static_cast<unsigned char>(name.size() & 0xFF),
                                  static_cast<unsigned char>(name.size() >> 8)};
  for (const skinh::Colour &c : colours) body.insert(body.end(), {c.r, c.g, c.b, c.a});
  body.insert(body.end(), name.begin(), name.end());
  std::vector<unsigned char> file(std::begin(skinh::kMagic), std::end(skinh::kMagic));
  file.insert(file.end(), {static_cast<unsigned char>(skinh::kFormatVersion), static_cast<unsigned char>(skinh::kHeaderSize), 0, 0});
  const auto putU32 = [&file](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  putU32(static_cast<std::uint32_t>(body.size()));
  putU32(skinh::crc32(body.data(), body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

}  // namespace numvella::testing
