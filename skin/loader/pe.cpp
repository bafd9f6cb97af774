// The PE check: a PE32+ DLL for one machine whose headers and sections lie
// in the file, whose data directories lie in the image, and whose export
// directory's tables and names lie in its sections.  The system's loader
// refuses much on its own, but follows those without asking where they
// point: a damaged copy faults inside it, and the system then offers its
// own crash dialog instead of the game's box.
#include <algorithm>
#include <cstring>

#include "skin/loader/image_check.h"
#include "skin/loader/image_reader.h"

namespace numvella::image {

namespace {

constexpr std::size_t kMaxNameLength = 4096;

class PeCheck {
 public:
  PeCheck(const File &file, std::uint16_t machine) : reader_(file), machine_(machine) {}

  Problem run() {
    if (Problem p = headers()) return p;
    return exports();
  }

 private:
  Problem headers() {
    std::vector<unsigned char> dos, coff, optional, table;
    if (reader_.fetch("the DOS header", 0, dos, 2) || dos[0] != 'M' || dos[1] != 'Z')
      return std::string("not a Windows library (no MZ header)");
    if (Problem p = reader_.fetch("the DOS header", 0, dos, 64)) return p;
    const std::uint64_t pe = Le32(&dos[0x3c]);
    if (Problem p = reader_.fetch("the PE header", pe, coff, 24)) return p;
    if (std::memcmp(coff.data(), "PE\0\0", 4) != 0) return std::string("no PE signature");
    if (Le16(&coff[4]) != machine_) return "built for another machine (" + MachineName(0, Le16(&coff[4])) + ")";
    if (!(Le16(&coff[22]) & 0x2000)) return std::string("a program, not a DLL");
    if (Le16(&coff[20]) < 112) return "an optional header too short for PE32+";
    if (Problem p = reader_.fetch("the optional header", pe + 24, optional, Le16(&coff[20]))) return p;
    if (Le16(&optional[0]) != 0x20b) return Le16(&optional[0]) == 0x10b ? "a 32-bit (PE32) image" : "not a PE32+ image";
    const std::uint64_t sectionsAt = pe + 24 + optional.size(), headersSize = Le32(&optional[60]);
    if (Problem p = reader_.fetch("the section table", sectionsAt, table, 40 * std::uint64_t(Le16(&coff[6])))) return p;
    // The loader reads the headers whole, and each section's raw data.
    if (Problem p = reader_.pastEnd("the headers", 0, headersSize)) return p;
    for (std::size_t at = 0; at < table.size(); at += 40) {
      const std::uint32_t virtualSize = Le32(&table[at + 8]), rawSize = Le32(&table[at + 16]);
      const Span s{Le32(&table[at + 12]), virtualSize ? virtualSize : rawSize, Le32(&table[at + 20]),
                   std::min(rawSize, virtualSize ? virtualSize : rawSize)};
      const std::string which = "section " + std::to_string(at / 40);
      if (Problem p = reader_.pastEnd(which, s.offset, rawSize)) return p;
      if (s.address < headersSize) return which + " lies over the headers in memory";
      sections_.push_back(s);
    }
    // The loader follows every directory but the certificates, which are in
    // the file, not the image.
    const std::uint64_t imageSize = Le32(&optional[56]);
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(Le32(&optional[108]), (optional.size() - 112) / 8); ++i) {
      const std::uint64_t rva = Le32(&optional[112 + i * 8]), size = Le32(&optional[116 + i * 8]);
      if (i == 0) exports_ = {rva, size};
      if (i != 4 && (rva != 0 || size != 0) && !Within(rva, size, 0, imageSize))
        return "data directory " + std::to_string(i) + " (address " + Hex(rva) + ", " + std::to_string(size) +
               " bytes) lies outside the image";
    }
    return std::nullopt;
  }

  // A NUL-terminated name at `rva`, inside the section that holds it.  The
  // names of a DLL's exports lie one after another, so they are read a
  // window at a time.
  Problem name(const std::string &what, std::uint64_t rva) {
    const Span *s = Holding(sections_, rva, 1, true);
    if (!s) return what + " (address " + Hex(rva) + ") lies outside the file's sections";
    const std::uint64_t offset = s->offset + (rva - s->address), left = s->address + s->fileSize - rva;
    auto ends = [&] {
      const std::uint64_t at = offset - windowAt_;
      return offset >= windowAt_ && at < window_.size() &&
             std::memchr(&window_[at], 0, std::min<std::uint64_t>({left, kMaxNameLength, window_.size() - at}));
    };
    if (ends()) return std::nullopt;
    windowAt_ = offset;
    if (Problem p = reader_.fetch(what, offset, window_, std::min<std::uint64_t>(left, 2 * kMaxNameLength))) {
      window_.clear();
      return p;
    }
    if (ends()) return std::nullopt;
    return what + " (address " + Hex(rva) + ") does not end inside its section, nor within " +
           std::to_string(kMaxNameLength) + " bytes";
  }

  Problem exports() {
    if (exports_.first == 0) return std::nullopt;  // the operations are then missing, and said so
    std::vector<unsigned char> d, names;
    if (Problem p = reader_.fetchLoaded(sections_, "the export directory", exports_.first, d, 40)) return p;
    const std::uint64_t functions = Le32(&d[20]), count = Le32(&d[24]);
    if (!Holding(sections_, Le32(&d[28]), functions * 4, true) || !Holding(sections_, Le32(&d[36]), count * 2, true))
      return std::string("the export directory's tables lie outside the file's sections");
    if (Problem p = reader_.fetchLoaded(sections_, "the exported names", Le32(&d[32]), names, count * 4)) return p;
    for (std::uint64_t i = 0; i < count; ++i)
      if (Problem p = name("exported name " + std::to_string(i), Le32(&names[i * 4]))) return p;
    return std::nullopt;
  }

  Reader reader_;
  const std::uint16_t machine_;
  std::vector<Span> sections_;
  std::pair<std::uint64_t, std::uint64_t> exports_;
  std::vector<unsigned char> window_;  // file bytes from windowAt_ on
  std::uint64_t windowAt_ = 0;
};

}  // namespace

std::optional<std::string> PeProblem(const File &file, std::uint16_t machine) { return PeCheck(file, machine).run(); }

}  // namespace numvella::image
