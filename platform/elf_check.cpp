#include "platform/elf_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/skin_library/image_check.h"

namespace numvella {

namespace {

// The machine this program runs on, as ELF numbers it: a library built for
// any other cannot be loaded into it.
constexpr std::uint16_t ThisMachine() {
#if defined(__x86_64__)
  return image::kElfMachineX86_64;
#elif defined(__aarch64__)
  return 183;  // EM_AARCH64
#elif defined(__riscv) && __riscv_xlen == 64
  return 243;  // EM_RISCV
#else
  return 0;  // no machine this game is built for: nothing passes
#endif
}

bool ReadAt(int fd, std::uint64_t offset, void *buffer, std::size_t size) {
  auto *out = static_cast<char *>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, out, size, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    size -= std::size_t(got);
    offset += std::uint64_t(got);
  }
  return true;
}

}  // namespace

QString sharedObjectProblem(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return QStringLiteral("not a regular file");
  const image::File file{std::uint64_t(st.st_size),
                         [fd](std::uint64_t offset, void *out, std::size_t length) {
                           return ReadAt(fd, offset, out, length);
                         }};
  if (const std::optional<std::string> problem = image::ElfProblem(file, ThisMachine()))
    return QString::fromStdString(*problem);
  return {};
}

}  // namespace numvella
