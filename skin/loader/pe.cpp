// The PE check.  Beyond the file's kind, class and machine, it holds what
// the system's loader and its symbol lookup follow without asking where it
// points: the headers, the data directories and the export directory's
// tables and names.  There a damaged DLL faults inside the loader, and the
// system offers its own crash dialog instead of the game's box.
#include "skin/loader/image_reader.h"

namespace numvella::image {

namespace {

constexpr std::uint64_t kMaxNameLength = 4096;

class PeCheck {
 public:
  PeCheck(const File &file, std::uint16_t machine) : reader_(file), machine_(machine) {}

  Problem run() {
    std::vector<unsigned char> dos, coff, optional, table;
    if (reader_.fetch("", 0, dos, 2) || dos[0] != 'M' || dos[1] != 'Z') return "not a Windows library (no MZ header)";
    if (Problem p = reader_.fetch("the DOS header", 0, dos, 64)) return p;
    const std::uint64_t pe = Le32(&dos[0x3c]);
    if (Problem p = reader_.fetch("the PE header", pe, coff, 24)) return p;
    if (std::memcmp(coff.data(), "PE\0\0", 4) != 0) return "no PE signature";
    if (Le16(&coff[4]) != machine_)
      return "built for another machine (" + MachineName(0, std::uint16_t(Le16(&coff[4]))) + ")";
    if (!(Le16(&coff[22]) & 0x2000)) return "a program, not a DLL";
    if (Le16(&coff[20]) < 112) return "an optional header too short for PE32+";
    if (Problem p = reader_.fetch("the optional header", pe + 24, optional, Le16(&coff[20]))) return p;
    if (Le16(&optional[0]) != 0x20b) return Le16(&optional[0]) == 0x10b ? "a 32-bit (PE32) image" : "not a PE32+ image";
    if (Problem p = reader_.fetch("the section table", pe + 24 + optional.size(), table, 40 * Le16(&coff[6]))) return p;
    const std::uint64_t headers = Le32(&optional[60]);  // read whole by the loader
    if (Problem p = reader_.pastEnd("the headers", 0, headers)) return p;
    for (std::size_t at = 0; at < table.size(); at += 40) {
      const std::uint64_t size = Le32(&table[at + 8]) ? Le32(&table[at + 8]) : Le32(&table[at + 16]);
      const Span s{Le32(&table[at + 12]), size, Le32(&table[at + 20]),
                   std::min<std::uint64_t>(Le32(&table[at + 16]), size)};
      const std::string which = "section " + std::to_string(at / 40);
      if (Problem p = reader_.pastEnd(which, s.offset, Le32(&table[at + 16]))) return p;
      if (s.address < headers) return which + " lies over the headers in memory";
      sections_.push_back(s);
    }
    // Every directory but the certificates (4) is in the image.
    std::uint64_t exportsAt = 0;
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(Le32(&optional[108]), (optional.size() - 112) / 8); ++i) {
      const std::uint64_t rva = Le32(&optional[112 + i * 8]), size = Le32(&optional[116 + i * 8]);
      if (i == 0) exportsAt = rva;
      if (i != 4 && (rva || size) && !Within(rva, size, 0, Le32(&optional[56])))
        return "data directory " + std::to_string(i) + " (address " + Hex(rva) + ", " + std::to_string(size) +
               " bytes) lies outside the image";
    }
    return exportsAt ? exports(exportsAt) : std::nullopt;  // none: the game says its operations are missing
  }

 private:
  Problem exports(std::uint64_t at) {
    std::vector<unsigned char> d, names;
    if (Problem p = reader_.fetch(sections_, "the export directory", at, d, 40)) return p;
    const std::uint64_t functions = Le32(&d[20]), count = Le32(&d[24]);
    if (!Holding(sections_, Le32(&d[28]), functions * 4, true) || !Holding(sections_, Le32(&d[36]), count * 2, true))
      return "the export directory's tables lie outside the file's sections";
    if (Problem p = reader_.fetch(sections_, "the exported names", Le32(&d[32]), names, count * 4)) return p;
    for (std::uint64_t i = 0; i < count; ++i)
      if (Problem p = name("exported name " + std::to_string(i), Le32(&names[i * 4]))) return p;
    return std::nullopt;
  }

  // A name ends inside its section, within kMaxNameLength bytes.  The names
  // lie one after another, so they are read a window at a time.
  Problem name(const std::string &what, std::uint64_t rva) {
    const Span *s = Holding(sections_, rva, 1, true);
    if (!s) return what + " (address " + Hex(rva) + ") lies outside the file's sections";
    const std::uint64_t offset = s->offset + (rva - s->address), left = s->address + s->fileSize - rva;
    auto ends = [&] {
      const std::uint64_t at = offset - windowAt_;
      return offset >= windowAt_ && at < window_.size() &&
             std::memchr(&window_[at], 0, std::min({left, kMaxNameLength, window_.size() - at}));
    };
    if (ends()) return std::nullopt;
    windowAt_ = offset;
    if (Problem p = reader_.fetch(what, offset, window_, std::min(left, 2 * kMaxNameLength))) return window_.clear(), p;
    if (ends()) return std::nullopt;
    return what + " (address " + Hex(rva) + ") does not end inside its section, nor within " +
           std::to_string(kMaxNameLength) + " bytes";
  }

  Reader reader_;
  const std::uint16_t machine_;
  std::vector<Span> sections_;
  std::vector<unsigned char> window_;  // file bytes from windowAt_ on
  std::uint64_t windowAt_ = 0;
};

}  // namespace

std::optional<std::string> PeProblem(const File &file, std::uint16_t machine) { return PeCheck(file, machine).run(); }

}  // namespace numvella::image
