// libFuzzer target for the PE image check.
#include <cstddef>
#include <cstdint>

#include "image_check_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace numvella::image;
  return FuzzImageCheck(data, size, [](const File &file) { return PeProblem(file, kPeMachineAmd64); });
}
