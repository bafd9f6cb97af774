// The ELF check.  Beyond the file's kind, class and machine, it holds what
// the dynamic loader follows without asking where it points: there a damaged
// copy of the skin library faults inside the loader, or fails one of its
// assertions, which ends the whole process.
#include "skin/loader/image_reader.h"

namespace numvella::image {

namespace {

// Dynamic entries' tags.
constexpr std::int64_t kDtNeeded = 1, kDtPltRelSz = 2, kDtHash = 4, kDtStrTab = 5, kDtSymTab = 6, kDtRela = 7,
                       kDtRelaSz = 8, kDtRelaEnt = 9, kDtStrSz = 10, kDtInit = 12, kDtSoName = 14, kDtRPath = 15,
                       kDtPltRel = 20, kDtJmpRel = 23, kDtInitArray = 25, kDtInitArraySz = 27, kDtRunPath = 29,
                       kDtRelr = 36, kDtRelrEnt = 37, kDtGnuHash = 0x6ffffef5, kDtVerSym = 0x6ffffff0,
                       kDtRelaCount = 0x6ffffff9, kDtVerDef = 0x6ffffffc, kDtVerNeed = 0x6ffffffe;

// A list the loader walks: each entry's word at `next` is the offset to the
// next, 0 at the end; the one at `name` names a string, and the one at
// `inner` is the offset to a list of `of`.
struct Shape {
  std::size_t next, name, inner;
  const Shape *of;
};
constexpr std::size_t kNone = SIZE_MAX;
constexpr Shape kVersion{12, 8, kNone, nullptr}, kVersionsNeeded{12, 4, 8, &kVersion};  // files, then versions
constexpr Shape kName{4, 0, kNone, nullptr}, kVersionsDefined{16, kNone, 12, &kName};   // versions, then names

class ElfCheck {
 public:
  ElfCheck(const File &file, std::uint16_t machine) : reader_(file), machine_(machine) {}

  Problem run() {
    std::vector<unsigned char> h, phdrs;
    if (reader_.fetch("", 0, h, 4) || std::memcmp(h.data(), "\177ELF", 4) != 0) return "not an ELF file";
    if (reader_.fetch("", 0, h, 64)) return "too short for an ELF header";
    // The machine first: a library for another machine is most often of
    // another word size or byte order too, and the machine says more.
    const std::uint16_t machine = std::uint16_t(h[5] == 2 ? h[18] << 8 | h[19] : Le16(&h[18]));
    if (machine != machine_) return "built for another machine (" + MachineName(machine, 0) + ")";
    if (h[4] != 2) return h[4] == 1 ? "a 32-bit ELF file" : "an ELF file of unknown class";
    if (h[5] != 1) return "an ELF file of unknown byte order";
    if (Le16(&h[16]) != 3) return Le16(&h[16]) == 2 ? "an executable, not a shared object" : "not a shared object";
    if (Le16(&h[54]) != 56) return "program header entries of " + std::to_string(Le16(&h[54])) + " bytes, not 56";
    if (Problem p = reader_.fetch("the program header table", Le64(&h[32]), phdrs, 56 * Le16(&h[56]))) return p;
    // What a file cut short loses first: the section headers end it.
    if (Le64(&h[40]) != 0) {
      if (Problem p = reader_.pastEnd("the section header table", Le64(&h[40]), 64 * Le16(&h[60]))) return p;
    }
    std::vector<Span> inside;  // PT_PHDR, PT_GNU_RELRO: the loader reads or protects them in the image
    for (std::size_t at = 0; at < phdrs.size(); at += 56) {
      const unsigned char *p = &phdrs[at];
      const Span s{Le64(p + 16), Le64(p + 40), Le64(p + 8), Le64(p + 32), Le32(p + 4)};
      if (Problem problem = reader_.pastEnd("segment " + std::to_string(at / 56), s.offset, s.fileSize)) return problem;
      // PT_LOAD: the loader places each after the first, and asserts they follow in order.
      if (Le32(p) == 1) {
        if (!Within(s.address, s.size, 0, UINT64_MAX) ||
            (!loads_.empty() && s.address < loads_.back().address + loads_.back().size))
          return "the loadable segments overlap or are out of order (at segment " + std::to_string(at / 56) + ")";
        loads_.push_back(s);
      }
      if (Le32(p) == 2) dynamic_ = s;  // PT_DYNAMIC: the last, as the loader takes it
      if (Le32(p) == 6 || Le32(p) == 0x6474e552) inside.push_back(s);
    }
    for (const Span &s : inside)
      if (!Holding(loads_, s.address, s.size))
        return "a segment at " + Hex(s.address) + " (" + std::to_string(s.size) + " bytes) lies outside the image";
    return dynamic_.size == 0 ? std::nullopt : dynamic();
  }

 private:
  std::uint64_t value(std::int64_t tag) const {
    for (std::size_t at = 0; at + 16 <= entries_.size() && Le64(&entries_[at]) != 0; at += 16)
      if (std::int64_t(Le64(&entries_[at])) == tag) return Le64(&entries_[at + 8]);
    return 0;
  }
  Problem fetch(const std::string &what, std::uint64_t address, std::vector<unsigned char> &out, std::uint64_t length) {
    return reader_.fetch(loads_, what, address, out, length);
  }
  Problem string(const std::string &what, std::uint64_t index) const {
    if (index < value(kDtStrSz)) return std::nullopt;
    return what + " names string " + std::to_string(index) + ", past the string table's " +
           std::to_string(value(kDtStrSz)) + " bytes";
  }

  Problem dynamic() {
    if (Problem p = fetch("the dynamic segment", dynamic_.address, entries_, dynamic_.size / 16 * 16)) return p;
    if (!value(kDtStrTab) || !value(kDtSymTab)) return std::string("no string or symbol table (DT_STRTAB, DT_SYMTAB)");
    // Asserted by the loader, or read as if they were there.
    if ((value(kDtPltRel) || value(kDtJmpRel)) && value(kDtPltRel) != kDtRela)
      return std::string("DT_PLTREL is not DT_RELA");
    if (value(kDtRela) && value(kDtRelaEnt) != 24) return std::string("DT_RELAENT is not 24");
    if (value(kDtRelr) && value(kDtRelrEnt) != 8) return std::string("DT_RELRENT is not 8");
    // clang-format off
    const std::pair<std::int64_t, std::uint64_t> tables[] = {
        {kDtStrTab, value(kDtStrSz)}, {kDtSymTab, 24}, {kDtGnuHash, 16}, {kDtHash, 8}, {kDtRela, value(kDtRelaSz)},
        {kDtJmpRel, value(kDtPltRelSz)}, {kDtInitArray, value(kDtInitArraySz)}, {kDtInit, 1}, {kDtVerSym, 2},
        {kDtVerNeed, 16}, {kDtVerDef, 20}};
    // clang-format on
    for (const auto &[tag, length] : tables) {
      const Span *s = Holding(loads_, value(tag), length);
      if (value(tag) && (!s || (tag == kDtInit && !(s->flags & 1))))  // DT_INIT runs: PF_X
        return "dynamic entry " + Hex(std::uint64_t(tag)) + " points outside the image (address " + Hex(value(tag)) +
               ", " + std::to_string(length) + " bytes)";
    }
    for (std::size_t at = 0; at < entries_.size() && Le64(&entries_[at]) != 0; at += 16)
      if (const std::uint64_t tag = Le64(&entries_[at]);
          tag == kDtNeeded || tag == kDtSoName || tag == kDtRPath || tag == kDtRunPath)
        if (Problem p = string("dynamic entry " + Hex(tag), Le64(&entries_[at + 8]))) return p;
    // The loader reads the hash table's buckets as it sets it up.
    std::vector<unsigned char> h;
    const std::uint64_t hash = value(kDtGnuHash) ? value(kDtGnuHash) : value(kDtHash);
    if (hash && fetch("the hash table", hash, h, 16)) return std::string("the hash table lies outside the image");
    const std::uint64_t words = value(kDtGnuHash) ? Le32(&h[8]) : 0, buckets = hash ? Le32(&h[0]) : 0;
    if (value(kDtGnuHash) && (words == 0 || (words & (words - 1)) != 0))
      return "the hash table's filter has " + std::to_string(words) + " words, not a power of two";
    if (hash &&
        !Holding(loads_, hash, value(kDtGnuHash) ? 16 + words * 8 + buckets * 4 : 8 + (buckets + Le32(&h[4])) * 4))
      return std::string("the hash table's buckets reach outside the image");
    if (Problem p = relocations(value(kDtRela), value(kDtRelaSz), value(kDtRelaCount))) return p;
    if (Problem p = relocations(value(kDtJmpRel), value(kDtPltRelSz), 0)) return p;
    if (value(kDtVerNeed)) {
      if (Problem p = list("DT_VERNEED", value(kDtVerNeed), kVersionsNeeded)) return p;
    }
    return value(kDtVerDef) ? list("DT_VERDEF", value(kDtVerDef), kVersionsDefined) : std::nullopt;
  }

  // Each relocation writes into a writable segment and names a symbol the
  // image holds, whose name is in the string table; the first `relative` are
  // relative ones (the loader asserts it).
  Problem relocations(std::uint64_t at, std::uint64_t size, std::uint64_t relative) {
    std::vector<unsigned char> chunk, symbol;
    for (std::uint64_t done = 0; done < size / 24 * 24; done += chunk.size()) {
      if (Problem p = fetch("the relocations", at + done, chunk, std::min<std::uint64_t>(size / 24 * 24 - done, 1536)))
        return p;
      for (std::size_t k = 0; k < chunk.size(); k += 24) {
        const std::uint64_t where = Le64(&chunk[k]), type = Le32(&chunk[k + 8]), index = Le32(&chunk[k + 12]);
        const std::string which = "relocation " + std::to_string((done + k) / 24);
        const Span *s = Holding(loads_, where, 8);
        if (!s || !(s->flags & 2)) return which + " writes outside the image's writable data (" + Hex(where) + ")";
        if ((done + k) / 24 < relative && type != (machine_ == kElfMachineX86_64 ? 8u : 1027u))
          return which + " is not relative, where DT_RELACOUNT says it is";
        if (index == 0) continue;
        if (Problem p = fetch(which + "'s symbol", value(kDtSymTab) + index * 24, symbol, 24)) return p;
        if (Problem p = string(which + "'s symbol", Le32(&symbol[0]))) return p;
      }
    }
    return std::nullopt;
  }

  Problem list(const std::string &what, std::uint64_t at, const Shape &shape) {
    std::vector<unsigned char> e;
    for (;; at += Le32(&e[shape.next])) {
      if (Problem p = fetch(what, at, e, shape.next + 4)) return p;
      if (shape.name != kNone) {
        if (Problem p = string(what, Le32(&e[shape.name]))) return p;
      }
      if (shape.of) {
        if (Problem p = list(what, at + Le32(&e[shape.inner]), *shape.of)) return p;
      }
      if (Le32(&e[shape.next]) == 0) return std::nullopt;
    }
  }

  Reader reader_;
  const std::uint16_t machine_;
  std::vector<Span> loads_;  // in address order
  Span dynamic_;
  std::vector<unsigned char> entries_;  // the dynamic segment
};

}  // namespace

std::optional<std::string> ElfProblem(const File &file, std::uint16_t machine) { return ElfCheck(file, machine).run(); }

}  // namespace numvella::image
