// libFuzzer target for the ELF image check.
#include <cstddef>
#include <cstdint>

#include "image_check_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace numvella::image;
  return FuzzImageCheck(data, size, [](const File &file) { return ElfProblem(file, kElfMachineX86_64); });
}
