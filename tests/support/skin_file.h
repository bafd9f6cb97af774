// Skin files made to order, for tests that need colours they can recognise on
// screen.  Needs skin/library/skin_format.cpp linked in (the checksum).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "skin/library/skin_format.h"

namespace numvella::testing {

// A whole version 1 skin file: the eleven colours in file order, the corner
// radius and the name.
inline std::vector<unsigned char> SkinFile(const std::array<skinh::Colour, skinh::RoleCount> &colours, int radius,
                                           const std::string &name = "test") {
  // Byte by byte: GCC 12 at -O3 warns falsely about inserting short lists.
  std::vector<unsigned char> body;
  const auto put = [](std::vector<unsigned char> &to, unsigned value) {
    to.push_back(static_cast<unsigned char>(value));
  };
  put(body, skinh::RoleCount);
  put(body, static_cast<unsigned>(radius));
  put(body, name.size() & 0xFF);
  put(body, (name.size() >> 8) & 0xFF);
  for (const skinh::Colour &c : colours) {
    put(body, c.r);
    put(body, c.g);
    put(body, c.b);
    put(body, c.a);
  }
  for (char ch : name) put(body, static_cast<unsigned char>(ch));

  std::vector<unsigned char> file(std::begin(skinh::kMagic), std::end(skinh::kMagic));
  put(file, skinh::kFormatVersion);
  put(file, skinh::kHeaderSize);
  put(file, 0);
  put(file, 0);
  const auto putU32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) put(file, (v >> (8 * i)) & 0xFF);
  };
  putU32(static_cast<std::uint32_t>(body.size()));
  putU32(skinh::crc32(body.data(), body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

}  // namespace numvella::testing
