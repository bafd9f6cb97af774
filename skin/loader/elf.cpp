// The ELF check: a 64-bit little-endian shared object for one machine whose
// headers and segments lie in the file, and whose every table the dynamic
// loader follows lies in the loaded image.  The loader refuses much on its
// own; what is checked here is what it does not, where a damaged copy of the
// skin library ends in a fault or an assertion inside it (which ends the
// whole process), and the file's kind, class and machine, said more plainly
// than it says them.
#include <algorithm>
#include <cstring>

#include "skin/loader/image_check.h"
#include "skin/loader/image_reader.h"

namespace numvella::image {

namespace {

enum : std::uint32_t { kPtLoad = 1, kPtDynamic = 2, kPtPhdr = 6, kPtGnuRelro = 0x6474e552, kPfExecute = 1, kPfWrite = 2 };
enum : std::int64_t {
  kDtNull, kDtNeeded, kDtPltRelSz, kDtHash = 4, kDtStrTab, kDtSymTab, kDtRela, kDtRelaSz, kDtRelaEnt, kDtStrSz,
  kDtInit = 12, kDtSoName = 14, kDtRPath, kDtPltRel = 20, kDtJmpRel = 23, kDtInitArray = 25, kDtInitArraySz = 27,
  kDtRunPath = 29, kDtRelrSz = 35, kDtRelr, kDtRelrEnt, kDtGnuHash = 0x6ffffef5, kDtVerSym = 0x6ffffff0,
  kDtRelaCount = 0x6ffffff9, kDtVerDef = 0x6ffffffc, kDtVerNeed = 0x6ffffffe,
};
constexpr std::uint64_t kRelative = 8;  // R_X86_64_RELATIVE

// Where a list entry keeps the offset to the next entry, the string it names
// and the list it starts, if any.
constexpr std::size_t kNone = SIZE_MAX;
struct Shape {
  std::size_t next, name, sublist;
  const struct Shape *inner;
};
// Needed versions: the files, each with the versions it must provide;
// defined ones: each with its names.
constexpr Shape kNeededVersion{12, 8, kNone, nullptr}, kVersionsNeeded{12, 4, 8, &kNeededVersion};
constexpr Shape kVersionName{4, 0, kNone, nullptr}, kVersionsDefined{16, kNone, 12, &kVersionName};

class ElfCheck {
 public:
  ElfCheck(const File &file, std::uint16_t machine) : reader_(file), machine_(machine) {}

  Problem run() {
    if (Problem p = header()) return p;
    if (Problem p = segments()) return p;
    return dynamic();
  }

 private:
  Problem header() {
    std::vector<unsigned char> h;
    if (reader_.size() < 4 || reader_.fetch("the ELF header", 0, h, 4) || std::memcmp(h.data(), "\x7f" "ELF", 4) != 0)
      return "not an ELF file";
    if (reader_.fetch("the ELF header", 0, h, 64)) return "too short for an ELF header";
    // The machine first: a library for another machine is most often of
    // another word size or byte order too, and the machine says more.
    const std::uint16_t machine = h[5] == 2 ? std::uint16_t(h[18] << 8 | h[19]) : Le16(&h[18]);
    if (machine != machine_) return "built for another machine (" + MachineName(machine, 0) + ")";
    if (h[4] != 2) return h[4] == 1 ? "a 32-bit ELF file" : "an ELF file of unknown class";
    if (h[5] != 1) return "an ELF file of unknown byte order";
    if (const std::uint16_t type = Le16(&h[16]); type != 3)
      return type == 2 ? "an executable, not a shared object" : "an ELF file of type " + std::to_string(type);
    if (Le16(&h[54]) != 56) return "program header entries of " + std::to_string(Le16(&h[54])) + " bytes, not 56";
    if (Problem p = reader_.fetch("the program header table", Le64(&h[32]), phdrs_, 56 * std::uint64_t(Le16(&h[56]))))
      return p;
    // What a file cut short loses first: the section headers end it.
    if (Le64(&h[40]) != 0) return reader_.pastEnd("the section header table", Le64(&h[40]), 64 * Le16(&h[60]));
    return std::nullopt;
  }

  Problem segments() {
    std::vector<Span> inside;  // what the loader reads or protects in the image
    for (std::size_t at = 0; at < phdrs_.size(); at += 56) {
      const unsigned char *p = &phdrs_[at];
      const Span s{Le64(p + 16), Le64(p + 40), Le64(p + 8), Le64(p + 32), Le32(p + 4)};
      const std::string name = "segment " + std::to_string(at / 56);
      if (Problem problem = reader_.pastEnd(name, s.offset, s.fileSize)) return problem;
      if (Le32(p) == kPtLoad) {
        // The loader maps the first segment and places the rest from it,
        // asserting they follow one another.
        if (!Within(s.address, s.size, 0, UINT64_MAX) ||
            (!loads_.empty() && s.address < loads_.back().address + loads_.back().size))
          return "the loadable segments overlap or are out of order (at " + name + ")";
        loads_.push_back(s);
      } else if (Le32(p) == kPtDynamic) {
        dynamic_ = s;  // the last one, as the loader takes it
      } else if (Le32(p) == kPtGnuRelro || Le32(p) == kPtPhdr) {
        inside.push_back(s);
      }
    }
    for (const Span &s : inside)
      if (!Holding(loads_, s.address, s.size))
        return "a segment at " + Hex(s.address) + " (" + std::to_string(s.size) + " bytes) lies outside the image";
    return std::nullopt;
  }

  std::uint64_t value(std::int64_t tag) const {
    for (const auto &[t, v] : entries_)
      if (t == tag) return v;
    return 0;
  }
  bool has(std::int64_t tag) const { return value(tag) != 0; }
  bool writable(std::uint64_t address) const {
    const Span *s = Holding(loads_, address, 8);
    return s && (s->flags & kPfWrite);
  }

  // Reads `length` bytes the image holds at `address` once loaded.
  Problem fetch(const std::string &what, std::uint64_t address, std::vector<unsigned char> &out, std::uint64_t length) {
    return reader_.fetchLoaded(loads_, what, address, out, length);
  }

  Problem string(const std::string &what, std::uint64_t index) const {
    if (index < value(kDtStrSz)) return std::nullopt;
    return what + " names string " + std::to_string(index) + ", past the string table's " +
           std::to_string(value(kDtStrSz)) + " bytes";
  }

  Problem dynamic() {
    std::vector<unsigned char> table;
    if (!dynamic_) return std::nullopt;  // the loader refuses it
    if (Problem p = fetch("the dynamic segment", dynamic_->address, table, dynamic_->size / 16 * 16)) return p;
    for (std::size_t at = 0; at < table.size() && Le64(&table[at]) != kDtNull; at += 16)
      entries_.emplace_back(std::int64_t(Le64(&table[at])), Le64(&table[at + 8]));

    if (!has(kDtStrTab) || !has(kDtSymTab)) return std::string("no string or symbol table (DT_STRTAB, DT_SYMTAB)");
    // The loader asserts these, ending the process.
    if (has(kDtPltRel) && value(kDtPltRel) != kDtRela) return std::string("DT_PLTREL is not DT_RELA");
    if (has(kDtRela) && value(kDtRelaEnt) != 24) return std::string("DT_RELAENT is not 24");
    if (has(kDtRelr) && value(kDtRelrEnt) != 8) return std::string("DT_RELRENT is not 8");
    // Where the loader reads, and how much.
    const std::pair<std::int64_t, std::uint64_t> tables[] = {
        {kDtStrTab, value(kDtStrSz)},  {kDtSymTab, 24},   {kDtGnuHash, 16}, {kDtHash, 8},
        {kDtRela, value(kDtRelaSz)},   {kDtJmpRel, value(kDtPltRelSz)},     {kDtRelr, value(kDtRelrSz)},
        {kDtInitArray, value(kDtInitArraySz)}, {kDtInit, 1}, {kDtVerSym, 2}, {kDtVerNeed, 16}, {kDtVerDef, 20}};
    for (const auto &[tag, length] : tables) {
      const Span *s = Holding(loads_, value(tag), length);
      if (has(tag) && (!s || (tag == kDtInit && !(s->flags & kPfExecute))))
        return "dynamic entry " + Hex(std::uint64_t(tag)) + " points outside the image (address " + Hex(value(tag)) +
               ", " + std::to_string(length) + " bytes)";
    }
    for (const auto &[tag, index] : entries_)
      if (tag == kDtNeeded || tag == kDtSoName || tag == kDtRPath || tag == kDtRunPath)
        if (Problem p = string("dynamic entry " + Hex(std::uint64_t(tag)), index)) return p;
    if (Problem p = hashTable()) return p;
    if (Problem p = relocations(value(kDtRela), value(kDtRelaSz), value(kDtRelaCount))) return p;
    if (Problem p = relocations(value(kDtJmpRel), value(kDtPltRelSz), 0)) return p;
    if (Problem p = relativeRelocations()) return p;
    if (has(kDtVerNeed)) {
      if (Problem p = list("DT_VERNEED", value(kDtVerNeed), kVersionsNeeded)) return p;
    }
    if (has(kDtVerDef)) return list("DT_VERDEF", value(kDtVerDef), kVersionsDefined);
    return std::nullopt;
  }

  // Walks a list of versions from `at`: entries linked by the offset from
  // each to the next, 0 at the end, as the loader walks it.
  Problem list(const std::string &what, std::uint64_t at, const Shape &shape) {
    std::vector<unsigned char> e;
    for (;;) {
      if (Problem p = fetch(what, at, e, shape.next + 4)) return p;
      if (shape.name != kNone) {
        if (Problem p = string(what, Le32(&e[shape.name]))) return p;
      }
      if (shape.inner) {
        if (Problem p = list(what, at + Le32(&e[shape.sublist]), *shape.inner)) return p;
      }
      if (Le32(&e[shape.next]) == 0) return std::nullopt;
      at += Le32(&e[shape.next]);
    }
  }

  // The loader reads the hash table's buckets as it sets it up.
  Problem hashTable() {
    std::vector<unsigned char> h;
    if (has(kDtGnuHash)) {
      if (Problem p = fetch("the hash table", value(kDtGnuHash), h, 16)) return p;
      const std::uint32_t words = Le32(&h[8]);
      if (words == 0 || (words & (words - 1)) != 0)
        return "the hash table's filter has " + std::to_string(words) + " words, not a power of two";
      if (!Holding(loads_, value(kDtGnuHash) + 16, std::uint64_t(words) * 8 + std::uint64_t(Le32(&h[0])) * 4))
        return std::string("the hash table's buckets reach outside the image");
    } else if (has(kDtHash)) {
      if (Problem p = fetch("the hash table", value(kDtHash), h, 8)) return p;
      if (!Holding(loads_, value(kDtHash) + 8, (std::uint64_t(Le32(&h[0])) + Le32(&h[4])) * 4))
        return std::string("the hash table's buckets reach outside the image");
    }
    return std::nullopt;
  }

  // Each relocation writes inside a writable segment and names a symbol the
  // image holds, whose name is in the string table; the first `relative` of
  // them are relative ones, as the loader asserts.
  Problem relocations(std::uint64_t at, std::uint64_t size, std::uint64_t relative) {
    std::vector<unsigned char> chunk, symbol;
    for (std::uint64_t done = 0; done < size / 24 * 24; done += chunk.size()) {
      if (Problem p = fetch("the relocations", at + done, chunk, std::min<std::uint64_t>(size / 24 * 24 - done, 24 * 64)))
        return p;
      for (std::size_t k = 0; k < chunk.size(); k += 24) {
        const std::uint64_t where = Le64(&chunk[k]), info = Le64(&chunk[k + 8]), index = info >> 32;
        const std::string which = "relocation " + std::to_string((done + k) / 24);
        if (!writable(where)) return which + " writes outside the image's writable data (" + Hex(where) + ")";
        if ((done + k) / 24 < relative && (info & 0xffffffff) != kRelative)
          return which + " is not relative, where DT_RELACOUNT says it is";
        if (index == 0) continue;
        if (Problem p = fetch(which + "'s symbol", value(kDtSymTab) + index * 24, symbol, 24)) return p;
        if (Problem p = string(which + "'s symbol", Le32(&symbol[0]))) return p;
        if (has(kDtVerSym) && !Holding(loads_, value(kDtVerSym) + index * 2, 2))
          return which + "'s symbol has no version entry";
      }
    }
    return std::nullopt;
  }

  // Relative relocations packed: an address, then bitmaps of the 63 words
  // after it.
  Problem relativeRelocations() {
    std::vector<unsigned char> words;
    if (Problem p = fetch("the relocations", value(kDtRelr), words, value(kDtRelrSz) / 8 * 8)) return p;
    for (std::uint64_t k = 0, base = 0; k < words.size(); k += 8) {
      const std::uint64_t word = Le64(&words[k]);
      bool inside = (word & 1) || writable(word);
      for (std::uint64_t bit = 1; bit < 64 && (word & 1); ++bit)
        if (word >> bit & 1) inside = inside && writable(base + (bit - 1) * 8);
      if (!inside) return std::string("a packed relocation writes outside the image's writable data");
      base = (word & 1) ? base + 63 * 8 : word + 8;
    }
    return std::nullopt;
  }

  Reader reader_;
  const std::uint16_t machine_;
  std::vector<unsigned char> phdrs_;
  std::vector<Span> loads_;  // in address order
  std::optional<Span> dynamic_;
  std::vector<std::pair<std::int64_t, std::uint64_t>> entries_;
};

}  // namespace

std::optional<std::string> ElfProblem(const File &file, std::uint16_t machine) { return ElfCheck(file, machine).run(); }

}  // namespace numvella::image
