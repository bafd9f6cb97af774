// The PE check: a PE32+ DLL for one machine whose headers, sections and
// export directory lie inside the file.  The system's loader and its symbol
// lookup follow the export directory's tables without asking where they
// point; one that points outside the file faults inside the lookup.
#include <algorithm>
#include <cstring>
#include <vector>

#include "skin/loader/image_check.h"
#include "skin/loader/image_reader.h"

namespace numvella::image {

namespace {

constexpr std::uint64_t kMaxSections = 96;  // the most the system's loader takes
constexpr std::uint64_t kMaxExports = 65536;
constexpr std::size_t kMaxNameLength = 4096;
constexpr std::size_t kNameWindow = 2 * kMaxNameLength;

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kOptionalHeaderBase = 112;  // PE32+, up to the data directories
constexpr std::size_t kSectionSize = 40;
constexpr std::size_t kExportDirectorySize = 40;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;
constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kFileExecutable = 0x0002;
constexpr std::uint16_t kFileDll = 0x2000;
constexpr std::uint32_t kSecurityDirectory = 4;  // the only directory given as a file offset

std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case 0x14c: return "i386";
    case 0x8664: return "x86-64";
    case 0xaa64: return "ARM64";
    case 0x1c0:
    case 0x1c4: return "ARM";
    case 0x200: return "Itanium";
    default: return "machine number " + Hex(machine);
  }
}

struct Section {
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawOffset = 0;
};

class PeCheck {
 public:
  PeCheck(const File &file, std::uint16_t machine) : reader_(file), machine_(machine) {}

  Problem run() {
    if (Problem p = headers()) return p;
    if (Problem p = sectionTable()) return p;
    return exports();
  }

 private:
  // Where [rva, rva + length) of the loaded image comes from in the file: the
  // raw data of the one section that holds it.
  std::optional<std::uint64_t> fileOffset(std::uint64_t rva, std::uint64_t length) const {
    for (const Section &s : sections_)
      if (WithinRange(rva, length, s.virtualAddress, std::min(s.rawSize, span(s))))
        return std::uint64_t(s.rawOffset) + (rva - s.virtualAddress);
    return std::nullopt;
  }

  // Whether [rva, rva + length) lies in one section once loaded, in bytes
  // the file gives or that start as zeros (uninitialised data).
  bool inSection(std::uint64_t rva, std::uint64_t length) const {
    return std::any_of(sections_.begin(), sections_.end(),
                       [&](const Section &s) { return WithinRange(rva, length, s.virtualAddress, span(s)); });
  }

  static std::uint32_t span(const Section &s) { return s.virtualSize != 0 ? s.virtualSize : s.rawSize; }

  Problem fetchRva(const std::string &what, std::uint64_t rva, void *out, std::size_t length) {
    if (length == 0) return std::nullopt;
    const std::optional<std::uint64_t> offset = fileOffset(rva, length);
    if (!offset)
      return what + " (address " + Hex(rva) + ", " + std::to_string(length) +
             " bytes) lies outside the file's sections";
    return reader_.fetch(what, *offset, out, length);
  }

  // A NUL-terminated name at `rva`, inside the section that holds it.  The
  // names of a DLL's exports lie one after another, so they are read a
  // window at a time.
  Problem name(const std::string &what, std::uint64_t rva) {
    const Section *holder = nullptr;
    for (const Section &s : sections_)
      if (WithinRange(rva, 1, s.virtualAddress, std::min(s.rawSize, span(s)))) holder = &s;
    if (!holder) return what + " (address " + Hex(rva) + ") lies outside the file's sections";
    const std::uint64_t room = std::uint64_t(holder->virtualAddress) + std::min(holder->rawSize, span(*holder)) - rva;
    const std::uint64_t offset = holder->rawOffset + (rva - holder->virtualAddress);
    const std::uint64_t limit = std::min<std::uint64_t>(room, kMaxNameLength);
    auto ends = [&] {
      if (offset < windowAt_ || offset - windowAt_ >= window_.size()) return false;
      const std::size_t start = std::size_t(offset - windowAt_);
      const std::size_t length = std::size_t(std::min<std::uint64_t>(limit, window_.size() - start));
      return std::memchr(window_.data() + start, 0, length) != nullptr;
    };
    if (ends()) return std::nullopt;
    window_.resize(std::size_t(std::min<std::uint64_t>(room, kNameWindow)));
    windowAt_ = offset;
    if (Problem p = reader_.fetch(what, offset, window_.data(), window_.size())) {
      window_.clear();
      return p;
    }
    if (ends()) return std::nullopt;
    return what + " (address " + Hex(rva) + ") does not end inside its section, nor within " +
           std::to_string(kMaxNameLength) + " bytes";
  }

  Problem headers() {
    unsigned char dos[kDosHeaderSize];
    if (reader_.size() < 2 || !reader_.read(0, dos, 2) || dos[0] != 'M' || dos[1] != 'Z')
      return std::string("not a Windows library (no MZ header)");
    if (Problem p = reader_.fetch("the DOS header", 0, dos, sizeof dos)) return p;
    const std::uint64_t pe = Le32(dos + 0x3c);
    unsigned char coff[4 + kCoffHeaderSize];
    if (Problem p = reader_.fetch("the PE header", pe, coff, sizeof coff)) return p;
    if (std::memcmp(coff, "PE\0\0", 4) != 0) return std::string("no PE signature");
    const std::uint16_t machine = Le16(coff + 4);
    if (machine != machine_) return "built for another machine (" + MachineName(machine) + ")";
    sectionCount_ = Le16(coff + 6);
    const std::uint16_t optionalSize = Le16(coff + 20);
    const std::uint16_t characteristics = Le16(coff + 22);
    if (!(characteristics & kFileExecutable)) return std::string("not an executable image");
    if (!(characteristics & kFileDll)) return std::string("a program, not a DLL");
    if (optionalSize < kOptionalHeaderBase)
      return "an optional header of " + std::to_string(optionalSize) + " bytes, too short for PE32+";
    std::vector<unsigned char> optional(optionalSize);
    const std::uint64_t optionalAt = pe + sizeof coff;
    if (Problem p = reader_.fetch("the optional header", optionalAt, optional.data(), optional.size())) return p;
    const std::uint16_t magic = Le16(optional.data());
    if (magic != kPe32PlusMagic) return magic == kPe32Magic ? "a 32-bit (PE32) image" : "not a PE32+ image";
    entryPoint_ = Le32(optional.data() + 16);
    const std::uint32_t sectionAlignment = Le32(optional.data() + 32), fileAlignment = Le32(optional.data() + 36);
    imageSize_ = Le32(optional.data() + 56);
    headersSize_ = Le32(optional.data() + 60);
    if (sectionAlignment == 0 || (sectionAlignment & (sectionAlignment - 1)) != 0 || fileAlignment == 0 ||
        (fileAlignment & (fileAlignment - 1)) != 0 || fileAlignment > sectionAlignment)
      return "unusable alignments (sections " + Hex(sectionAlignment) + ", file " + Hex(fileAlignment) + ")";
    const std::uint32_t directories = Le32(optional.data() + 108);
    if (directories > 16 || kOptionalHeaderBase + std::uint64_t(directories) * 8 > optionalSize)
      return std::to_string(directories) + " data directories, more than the optional header holds";
    for (std::uint32_t i = 0; i < directories; ++i)
      directories_.emplace_back(Le32(optional.data() + kOptionalHeaderBase + i * 8),
                                Le32(optional.data() + kOptionalHeaderBase + i * 8 + 4));
    sectionTableAt_ = optionalAt + optionalSize;
    return std::nullopt;
  }

  Problem sectionTable() {
    if (sectionCount_ == 0) return std::string("no sections");
    std::vector<unsigned char> table;
    if (Problem p = reader_.fetchTable("section", sectionTableAt_, sectionCount_, kSectionSize, kMaxSections, table))
      return p;
    if (headersSize_ < sectionTableAt_ + table.size() || headersSize_ > reader_.size())
      return "the headers' size (" + std::to_string(headersSize_) + " bytes) does not match the section table";
    for (std::uint64_t i = 0; i < sectionCount_; ++i) {
      const unsigned char *t = table.data() + i * kSectionSize;
      const Section s{Le32(t + 8), Le32(t + 12), Le32(t + 16), Le32(t + 20)};
      const std::string which = "section " + std::to_string(i);
      if (s.rawSize > 0) {
        if (Problem p = reader_.pastEnd(which, s.rawOffset, s.rawSize)) return p;
      }
      if (s.virtualAddress < headersSize_) return which + " lies over the headers in memory";
      if (!sections_.empty()) {
        const Section &previous = sections_.back();
        if (s.virtualAddress < previous.virtualAddress) return std::string("the sections are not in address order");
        if (s.virtualAddress < std::uint64_t(previous.virtualAddress) + span(previous))
          return "sections overlap in memory (at address " + Hex(s.virtualAddress) + ")";
      }
      if (!Within(s.virtualAddress, span(s), imageSize_))
        return which + " reaches past the image's size (" + Hex(imageSize_) + ")";
      sections_.push_back(s);
    }
    if (entryPoint_ != 0 && !fileOffset(entryPoint_, 1))
      return "the entry point (address " + Hex(entryPoint_) + ") lies outside the file's sections";
    for (std::uint32_t i = 0; i < directories_.size(); ++i) {
      const auto [rva, size] = directories_[i];
      if (i == kSecurityDirectory || (rva == 0 && size == 0)) continue;
      if (!Within(rva, size, imageSize_))
        return "data directory " + std::to_string(i) + " (address " + Hex(rva) + ", " + std::to_string(size) +
               " bytes) lies outside the image";
    }
    return std::nullopt;
  }

  Problem exports() {
    if (directories_.empty() || directories_[0].first == 0) return std::string("no export directory");
    const std::uint64_t at = directories_[0].first, size = directories_[0].second;
    unsigned char d[kExportDirectorySize];
    if (Problem p = fetchRva("the export directory", at, d, sizeof d)) return p;
    if (Problem p = name("the library's name in the export directory", Le32(d + 12))) return p;
    const std::uint64_t functions = Le32(d + 20), names = Le32(d + 24);
    if (functions > kMaxExports || names > kMaxExports) return "more than " + std::to_string(kMaxExports) + " exports";
    std::vector<unsigned char> addresses(std::size_t(functions) * 4), nameTable(std::size_t(names) * 4),
        ordinals(std::size_t(names) * 2);
    if (Problem p = fetchRva("the exported addresses", Le32(d + 28), addresses.data(), addresses.size())) return p;
    if (Problem p = fetchRva("the exported names", Le32(d + 32), nameTable.data(), nameTable.size())) return p;
    if (Problem p = fetchRva("the exported ordinals", Le32(d + 36), ordinals.data(), ordinals.size())) return p;
    for (std::uint64_t i = 0; i < functions; ++i) {
      const std::uint32_t rva = Le32(addresses.data() + i * 4);
      if (rva == 0) continue;
      const std::string which = "export " + std::to_string(i);
      if (WithinRange(rva, 1, at, size)) {  // forwarded: the text names another library's export
        if (Problem p = name(which + "'s forwarder", rva)) return p;
      } else if (!inSection(rva, 1)) {
        return which + " (address " + Hex(rva) + ") lies outside the image's sections";
      }
    }
    for (std::uint64_t i = 0; i < names; ++i) {
      if (Problem p = name("exported name " + std::to_string(i), Le32(nameTable.data() + i * 4))) return p;
      if (const std::uint16_t ordinal = Le16(ordinals.data() + i * 2); ordinal >= functions)
        return "exported name " + std::to_string(i) + " has ordinal " + std::to_string(ordinal) + ", past the " +
               std::to_string(functions) + " exports";
    }
    return std::nullopt;
  }

  BoundedReader reader_;
  const std::uint16_t machine_;
  std::uint64_t sectionCount_ = 0, sectionTableAt_ = 0;
  std::uint32_t entryPoint_ = 0, imageSize_ = 0, headersSize_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> directories_;
  std::vector<Section> sections_;
  std::vector<char> window_;  // file bytes from windowAt_ on
  std::uint64_t windowAt_ = 0;
};

}  // namespace

std::optional<std::string> PeProblem(const File &file, std::uint16_t machine) { return PeCheck(file, machine).run(); }

}  // namespace numvella::image
