// libFuzzer target for the ELF image check: whatever the bytes, it must end,
// never crash, read no more than its bound, and answer with nothing or one
// line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/skin_library/image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace numvella::image;
  const File bytes = FileFromBytes(data, size);
  std::uint64_t read = 0;
  const File counted{bytes.size, [&](std::uint64_t offset, void *out, std::size_t length) {
                       read += length;
                       return bytes.read(offset, out, length);
                     }};
  const std::optional<std::string> problem = ElfProblem(counted, kElfMachineX86_64);
  if (read > kMaxImageCheckRead) std::abort();
  if (problem && (problem->empty() || problem->find('\n') != std::string::npos)) std::abort();
  return 0;
}
