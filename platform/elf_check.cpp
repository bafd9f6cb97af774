#include "platform/elf_check.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace numvella {

namespace {

bool readAt(int fd, void *buffer, size_t size, uint64_t offset) {
  auto *out = static_cast<char *>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, out, size, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    size -= size_t(got);
    offset += uint64_t(got);
  }
  return true;
}

// offset + size <= fileSize, without wrapping.
bool inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

QString pastTheEnd(const char *what, uint64_t offset, uint64_t size, uint64_t fileSize) {
  return QStringLiteral("%1 at bytes %2 to %3 lies past the end of the file (%4 bytes)")
      .arg(QLatin1String(what))
      .arg(offset)
      .arg(offset + size)
      .arg(fileSize);
}

}  // namespace

QString sharedObjectProblem(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return QStringLiteral("not a regular file");
  const uint64_t fileSize = uint64_t(st.st_size);

  ElfW(Ehdr) header;
  if (fileSize < sizeof header || !readAt(fd, &header, sizeof header, 0))
    return QStringLiteral("too short for a shared object (%1 bytes)").arg(fileSize);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return QStringLiteral("not a shared object (no ELF header)");
  const unsigned char wordSize = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
  const unsigned char byteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (header.e_ident[EI_CLASS] != wordSize || header.e_ident[EI_DATA] != byteOrder)
    return QStringLiteral("a shared object for another kind of machine");
  if (header.e_type != ET_DYN) return QStringLiteral("an ELF file, but not a shared object");

  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
    return QStringLiteral("no usable program header table");
  const uint64_t phSize = uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
  if (!inside(header.e_phoff, phSize, fileSize))
    return pastTheEnd("the program header table", header.e_phoff, phSize, fileSize);
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!readAt(fd, segments.data(), phSize, header.e_phoff)) return QStringLiteral("unreadable program headers");
  bool loadable = false;
  for (const ElfW(Phdr) &segment : segments) {
    if (segment.p_type == PT_LOAD) {
      loadable = true;
      if (segment.p_filesz > segment.p_memsz) return QStringLiteral("a segment larger on disk than in memory");
    }
    if (segment.p_filesz > 0 && !inside(segment.p_offset, segment.p_filesz, fileSize))
      return pastTheEnd("a segment", segment.p_offset, segment.p_filesz, fileSize);
  }
  if (!loadable) return QStringLiteral("no segment to load");

  // The loader does not read the sections, but a file cut short loses them
  // first: they are what a whole file ends with.
  if (header.e_shoff != 0) {
    if (header.e_shentsize != sizeof(ElfW(Shdr))) return QStringLiteral("unusable section headers");
    uint64_t count = header.e_shnum;
    if (count == 0) {  // more sections than the field holds: the count is in the first header
      ElfW(Shdr) first;
      if (!inside(header.e_shoff, sizeof first, fileSize))
        return pastTheEnd("the section header table", header.e_shoff, sizeof first, fileSize);
      if (!readAt(fd, &first, sizeof first, header.e_shoff)) return QStringLiteral("unreadable section headers");
      count = first.sh_size;
    }
    if (count > fileSize / sizeof(ElfW(Shdr)) + 1)
      return QStringLiteral("more section headers than the file can hold");
    const uint64_t shSize = count * sizeof(ElfW(Shdr));
    if (!inside(header.e_shoff, shSize, fileSize))
      return pastTheEnd("the section header table", header.e_shoff, shSize, fileSize);
    std::vector<ElfW(Shdr)> sections(count);
    if (count > 0 && !readAt(fd, sections.data(), shSize, header.e_shoff))
      return QStringLiteral("unreadable section headers");
    for (const ElfW(Shdr) &section : sections)
      if (section.sh_type != SHT_NOBITS && section.sh_size > 0 && !inside(section.sh_offset, section.sh_size, fileSize))
        return pastTheEnd("a section", section.sh_offset, section.sh_size, fileSize);
  }
  return {};
}

}  // namespace numvella
