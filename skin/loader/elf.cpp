// The ELF check: a 64-bit little-endian shared object for one machine, whose
// every header, segment and dynamic entry the dynamic loader will follow lies
// where it can follow it.  The loader trusts all of these: an address outside
// the image, a hash table without buckets or segments that overlap end in a
// crash or an assertion inside it, before it can report anything.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "skin/loader/image_check.h"
#include "skin/loader/image_reader.h"

namespace numvella::image {

namespace {

// Sane caps for counts the headers give.  A real library has about a dozen
// segments, a few dozen dynamic entries and sections, and a skin library a
// few thousand dynamic symbols at most.
constexpr std::uint64_t kMaxSegments = 256;
constexpr std::uint64_t kMaxDynamicEntries = 1024;
constexpr std::uint64_t kMaxSections = 4096;
constexpr std::uint64_t kMaxVersionEntries = 256;
// The most memory the loaded image may take.
constexpr std::uint64_t kMaxImageSpan = std::uint64_t(1) << 30;

constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kSegmentSize = 56;
constexpr std::size_t kSectionSize = 64;
constexpr std::size_t kDynamicSize = 16;
constexpr std::size_t kSymbolSize = 24;

enum : std::uint32_t {
  kPtLoad = 1,
  kPtDynamic = 2,
  kPtInterp = 3,
  kPtNote = 4,
  kPtPhdr = 6,
  kPtTls = 7,
  kPtGnuEhFrame = 0x6474e550,
  kPtGnuRelro = 0x6474e552,
  kPtGnuProperty = 0x6474e553,
};
constexpr std::uint32_t kPfExecute = 1;
constexpr std::uint32_t kShtNobits = 8;

enum : std::int64_t {
  kDtNull = 0,
  kDtNeeded = 1,
  kDtPltRelSz = 2,
  kDtPltGot = 3,
  kDtHash = 4,
  kDtStrTab = 5,
  kDtSymTab = 6,
  kDtRela = 7,
  kDtRelaSz = 8,
  kDtRelaEnt = 9,
  kDtStrSz = 10,
  kDtSymEnt = 11,
  kDtInit = 12,
  kDtFini = 13,
  kDtSoName = 14,
  kDtRPath = 15,
  kDtRel = 17,
  kDtRelSz = 18,
  kDtRelEnt = 19,
  kDtPltRel = 20,
  kDtJmpRel = 23,
  kDtInitArray = 25,
  kDtFiniArray = 26,
  kDtInitArraySz = 27,
  kDtFiniArraySz = 28,
  kDtRunPath = 29,
  kDtPreinitArray = 32,
  kDtPreinitArraySz = 33,
  kDtRelrSz = 35,
  kDtRelr = 36,
  kDtGnuHash = 0x6ffffef5,
  kDtVerSym = 0x6ffffff0,
  kDtVerDef = 0x6ffffffc,
  kDtVerDefNum = 0x6ffffffd,
  kDtVerNeed = 0x6ffffffe,
  kDtVerNeedNum = 0x6fffffff,
};

std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case 3: return "i386";
    case 8: return "MIPS";
    case 20: return "PowerPC";
    case 21: return "64-bit PowerPC";
    case 22: return "S/390";
    case 40: return "ARM";
    case 62: return "x86-64";
    case 183: return "aarch64";
    case 243: return "RISC-V";
    case 258: return "LoongArch";
    default: return "machine number " + std::to_string(machine);
  }
}

struct Segment {
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint64_t offset = 0;
  std::uint64_t vaddr = 0;
  std::uint64_t filesz = 0;
  std::uint64_t memsz = 0;
  std::uint64_t align = 0;
};

std::string SegmentName(std::uint32_t type) {
  switch (type) {
    case kPtLoad: return "loadable segment";
    case kPtDynamic: return "dynamic segment";
    case kPtInterp: return "interpreter segment";
    case kPtNote: return "note segment";
    case kPtPhdr: return "program header segment";
    case kPtTls: return "thread-local segment";
    case kPtGnuEhFrame: return "exception frame segment";
    case kPtGnuRelro: return "read-only-after-relocation (GNU_RELRO) segment";
    case kPtGnuProperty: return "property segment";
    default: return "segment of type " + Hex(type);
  }
}

// One dynamic entry's name for a message.
std::string Tag(std::int64_t tag) {
  switch (tag) {
    case kDtNeeded: return "DT_NEEDED";
    case kDtPltGot: return "DT_PLTGOT";
    case kDtHash: return "DT_HASH";
    case kDtStrTab: return "DT_STRTAB";
    case kDtSymTab: return "DT_SYMTAB";
    case kDtRela: return "DT_RELA";
    case kDtInit: return "DT_INIT";
    case kDtFini: return "DT_FINI";
    case kDtSoName: return "DT_SONAME";
    case kDtRPath: return "DT_RPATH";
    case kDtRel: return "DT_REL";
    case kDtJmpRel: return "DT_JMPREL";
    case kDtInitArray: return "DT_INIT_ARRAY";
    case kDtFiniArray: return "DT_FINI_ARRAY";
    case kDtRunPath: return "DT_RUNPATH";
    case kDtPreinitArray: return "DT_PREINIT_ARRAY";
    case kDtRelr: return "DT_RELR";
    case kDtGnuHash: return "DT_GNU_HASH";
    case kDtVerSym: return "DT_VERSYM";
    case kDtVerDef: return "DT_VERDEF";
    case kDtVerNeed: return "DT_VERNEED";
    default: return "dynamic entry " + Hex(std::uint64_t(tag));
  }
}

class ElfCheck {
 public:
  ElfCheck(const File &file, std::uint16_t machine) : reader_(file), machine_(machine) {}

  Problem run() {
    if (Problem p = header()) return p;
    if (Problem p = segments()) return p;
    if (Problem p = sections()) return p;
    return dynamic();
  }

 private:
  // The loadable segment whose memory holds [address, address + length).
  const Segment *loadHolding(std::uint64_t address, std::uint64_t length) const {
    for (const Segment &load : loads_)
      if (WithinRange(address, length, load.vaddr, load.memsz)) return &load;
    return nullptr;
  }

  // Reads what the image holds at [address, address + length) once loaded:
  // bytes a loadable segment brings from the file.
  Problem fetchLoaded(const std::string &what, std::uint64_t address, void *out, std::size_t length) {
    for (const Segment &load : loads_)
      if (WithinRange(address, length, load.vaddr, load.filesz))
        return reader_.fetch(what, load.offset + (address - load.vaddr), out, length);
    return what + " (address " + Hex(address) + ", " + std::to_string(length) +
           " bytes) lies outside the bytes the image loads from the file";
  }

  Problem header() {
    unsigned char h[kHeaderSize] = {};
    const std::size_t have = std::size_t(std::min<std::uint64_t>(reader_.size(), kHeaderSize));
    if (have < 4 || !reader_.read(0, h, have)) return "not an ELF file (too short)";
    if (std::memcmp(h,
                    "\x7f"
                    "ELF",
                    4) != 0)
      return "not an ELF file";
    if (have < kHeaderSize) return "too short for an ELF header (" + std::to_string(reader_.size()) + " bytes)";
    // The machine comes first: a library for another machine is most often
    // of another word size or byte order too, and the machine says more.
    const std::uint16_t machine = h[5] == 2 ? std::uint16_t(h[18] << 8 | h[19]) : Le16(h + 18);
    if (machine != machine_) return "built for another machine (" + MachineName(machine) + ")";
    if (h[4] != 2) return h[4] == 1 ? "a 32-bit ELF file" : "an ELF file of unknown class " + std::to_string(h[4]);
    if (h[5] != 1) return h[5] == 2 ? "a big-endian ELF file" : "an ELF file of unknown byte order";
    if (h[6] != 1 || Le32(h + 20) != 1) return "an ELF file of unknown version";
    switch (Le16(h + 16)) {
      case 3: break;
      case 1: return "an object file, not a shared object";
      case 2: return "an executable, not a shared object";
      case 4: return "a core dump, not a shared object";
      default: return "an ELF file of type " + std::to_string(Le16(h + 16)) + ", not a shared object";
    }
    phoff_ = Le64(h + 32);
    shoff_ = Le64(h + 40);
    if (const std::uint16_t size = Le16(h + 54); size != kSegmentSize)
      return "program header entries of " + std::to_string(size) + " bytes, not " + std::to_string(kSegmentSize);
    phnum_ = Le16(h + 56);
    if (phnum_ == 0) return "no program headers";
    shentsize_ = Le16(h + 58);
    shnum_ = Le16(h + 60);
    shstrndx_ = Le16(h + 62);
    return std::nullopt;
  }

  Problem segments() {
    std::vector<unsigned char> table;
    if (Problem p = reader_.fetchTable("program header", phoff_, phnum_, kSegmentSize, kMaxSegments, table)) return p;
    std::uint64_t dynamics = 0;
    for (std::uint64_t i = 0; i < phnum_; ++i) {
      const unsigned char *p = table.data() + i * kSegmentSize;
      Segment s{Le32(p), Le32(p + 4), Le64(p + 8), Le64(p + 16), Le64(p + 32), Le64(p + 40), Le64(p + 48)};
      segments_.push_back(s);
      const std::string name = SegmentName(s.type) + " " + std::to_string(i);
      if (s.filesz > 0) {
        if (Problem p = reader_.pastEnd("the " + name, s.offset, s.filesz)) return p;
      }
      if (s.type == kPtDynamic) ++dynamics;
      if (s.type != kPtLoad) continue;
      if (s.filesz > s.memsz) return "the " + name + " is larger in the file than in memory";
      if (!Within(s.vaddr, s.memsz, UINT64_MAX)) return "the " + name + " reaches past the end of the address space";
      if (s.align > 1 && ((s.align & (s.align - 1)) != 0 || (s.vaddr - s.offset) % s.align != 0))
        return "the " + name + " is not aligned as it claims (address " + Hex(s.vaddr) + ", file offset " +
               Hex(s.offset) + ", alignment " + Hex(s.align) + ")";
      if (!loads_.empty()) {
        const Segment &previous = loads_.back();
        if (s.vaddr < previous.vaddr) return "the loadable segments are not in address order";
        if (s.vaddr < previous.vaddr + previous.memsz)
          return "loadable segments overlap (at address " + Hex(s.vaddr) + ")";
      }
      loads_.push_back(s);
    }
    if (loads_.empty()) return "no loadable segment";
    const std::uint64_t span = loads_.back().vaddr + loads_.back().memsz - loads_.front().vaddr;
    if (span > kMaxImageSpan)
      return "the image would take " + std::to_string(span) + " bytes of memory, more than " +
             std::to_string(kMaxImageSpan);
    if (dynamics != 1) return dynamics == 0 ? "no dynamic segment" : "more than one dynamic segment";

    // What the loader reads or protects in the loaded image must be in it.
    for (std::uint64_t i = 0; i < segments_.size(); ++i) {
      const Segment &s = segments_[i];
      std::uint64_t length = s.memsz;
      switch (s.type) {
        case kPtTls: length = s.filesz; break;  // the rest is made in memory
        case kPtDynamic:
        case kPtInterp:
        case kPtNote:
        case kPtPhdr:
        case kPtGnuEhFrame:
        case kPtGnuRelro:
        case kPtGnuProperty: break;
        default: continue;
      }
      if (length > 0 && !loadHolding(s.vaddr, length))
        return "the " + SegmentName(s.type) + " " + std::to_string(i) + " (address " + Hex(s.vaddr) + ", " +
               std::to_string(length) + " bytes) lies outside every loadable segment";
      if (s.type == kPtDynamic) dynamic_ = s;
    }
    return std::nullopt;
  }

  // A loader does not read the sections, but a file cut short loses them
  // first: they are what a whole file ends with.
  Problem sections() {
    if (shoff_ == 0) return std::nullopt;
    if (shentsize_ != kSectionSize)
      return "section header entries of " + std::to_string(shentsize_) + " bytes, not " + std::to_string(kSectionSize);
    std::uint64_t count = shnum_;
    std::uint64_t names = shstrndx_;
    if (count == 0 || names == 0xffff) {  // too many for the field: kept in section 0
      unsigned char first[kSectionSize];
      if (Problem p = reader_.fetch("the section header table", shoff_, first, sizeof first)) return p;
      if (count == 0) count = Le64(first + 32);
      if (names == 0xffff) names = Le32(first + 40);
    }
    std::vector<unsigned char> table;
    if (Problem p = reader_.fetchTable("section header", shoff_, count, kSectionSize, kMaxSections, table)) return p;
    for (std::uint64_t i = 0; i < count; ++i) {
      const unsigned char *s = table.data() + i * kSectionSize;
      const std::uint64_t offset = Le64(s + 24), size = Le64(s + 32);
      if (Le32(s + 4) != kShtNobits && size > 0) {
        if (Problem p = reader_.pastEnd("section " + std::to_string(i), offset, size)) return p;
      }
    }
    if (names != 0 && names >= count)
      return "the section names are in section " + std::to_string(names) + ", of " + std::to_string(count);
    return std::nullopt;
  }

  std::uint64_t value(std::int64_t tag) const {
    for (const auto &[t, v] : entries_)
      if (t == tag) return v;
    return 0;
  }
  bool has(std::int64_t tag) const {
    return std::any_of(entries_.begin(), entries_.end(), [tag](const auto &e) { return e.first == tag; });
  }

  // A C string the loader reads at `index` of the string table.
  Problem string(const std::string &what, std::uint64_t index) const {
    if (index >= strings_.size())
      return what + " names string " + std::to_string(index) + ", past the string table's " +
             std::to_string(strings_.size()) + " bytes";
    // A string ends inside the table when a NUL follows where it starts.
    if (lastNul_ == std::string::npos || index > lastNul_)
      return what + " names a string that does not end inside the string table";
    return std::nullopt;
  }

  Problem dynamic() {
    const std::uint64_t room = dynamic_.memsz / kDynamicSize;
    const std::uint64_t count = std::min(room, kMaxDynamicEntries);
    std::vector<unsigned char> table(std::size_t(count) * kDynamicSize);
    if (Problem p = fetchLoaded("the dynamic segment", dynamic_.vaddr, table.data(), table.size())) return p;
    bool ended = false;
    for (std::uint64_t i = 0; i < count && !ended; ++i) {
      const auto tag = std::int64_t(Le64(table.data() + i * kDynamicSize));
      const std::uint64_t v = Le64(table.data() + i * kDynamicSize + 8);
      if (tag == kDtNull)
        ended = true;
      else
        entries_.emplace_back(tag, v);
    }
    if (!ended)
      return room > kMaxDynamicEntries ? "more than " + std::to_string(kMaxDynamicEntries) + " dynamic entries"
                                       : std::string("the dynamic entries have no end marker");

    if (!has(kDtStrTab) || !has(kDtStrSz)) return std::string("no string table (DT_STRTAB, DT_STRSZ)");
    if (!has(kDtSymTab)) return std::string("no symbol table (DT_SYMTAB)");
    if (!has(kDtGnuHash) && !has(kDtHash)) return std::string("no symbol hash table (DT_GNU_HASH or DT_HASH)");
    if (has(kDtSymEnt) && value(kDtSymEnt) != kSymbolSize) return std::string("symbols of an unknown size (DT_SYMENT)");
    if (has(kDtRelaEnt) && value(kDtRelaEnt) != 24) return std::string("relocations of an unknown size (DT_RELAENT)");
    if (has(kDtRelEnt) && value(kDtRelEnt) != 16) return std::string("relocations of an unknown size (DT_RELENT)");

    // Addresses the loader follows, with the size of what it reads there.
    for (const auto &[tag, address] : entries_) {
      std::uint64_t length = 0;
      switch (tag) {
        case kDtSymTab: length = kSymbolSize; break;
        case kDtHash: length = 8; break;
        case kDtGnuHash: length = 16; break;
        case kDtPltGot:
        case kDtVerSym:
        case kDtVerDef:
        case kDtVerNeed: length = 1; break;
        case kDtStrTab: length = value(kDtStrSz); break;
        case kDtRela: length = value(kDtRelaSz); break;
        case kDtRel: length = value(kDtRelSz); break;
        case kDtJmpRel: length = value(kDtPltRelSz); break;
        case kDtRelr: length = value(kDtRelrSz); break;
        case kDtInitArray: length = value(kDtInitArraySz); break;
        case kDtFiniArray: length = value(kDtFiniArraySz); break;
        case kDtPreinitArray: length = value(kDtPreinitArraySz); break;
        case kDtInit:
        case kDtFini: {
          const Segment *load = loadHolding(address, 1);
          if (!load) return Tag(tag) + " points outside the loaded image (address " + Hex(address) + ")";
          if (!(load->flags & kPfExecute))
            return Tag(tag) + " points into a segment that is not executable (address " + Hex(address) + ")";
          continue;
        }
        default: continue;
      }
      if (!loadHolding(address, std::max<std::uint64_t>(length, 1)))
        return Tag(tag) + " points outside the loaded image (address " + Hex(address) + ", " + std::to_string(length) +
               " bytes)";
    }
    for (const auto &[arrayTag, sizeTag] : {std::pair{kDtInitArray, kDtInitArraySz},
                                            {kDtFiniArray, kDtFiniArraySz},
                                            {kDtPreinitArray, kDtPreinitArraySz},
                                            {kDtRelr, kDtRelrSz}})
      if (has(arrayTag) && value(sizeTag) % 8 != 0) return Tag(arrayTag) + "'s size is not a whole number of entries";

    strings_.resize(std::size_t(std::min<std::uint64_t>(value(kDtStrSz), kMaxImageCheckRead + 1)));
    if (Problem p = fetchLoaded("the string table (DT_STRTAB)", value(kDtStrTab), strings_.data(), strings_.size()))
      return p;
    lastNul_ = strings_.rfind('\0');
    for (const auto &[tag, index] : entries_)
      if (tag == kDtNeeded || tag == kDtSoName || tag == kDtRPath || tag == kDtRunPath)
        if (Problem p = string(Tag(tag), index)) return p;

    if (Problem p = symbols()) return p;
    if (has(kDtRela)) {
      if (Problem p = relocations("DT_RELA", value(kDtRela), value(kDtRelaSz), 24)) return p;
    }
    if (has(kDtRel)) {
      if (Problem p = relocations("DT_REL", value(kDtRel), value(kDtRelSz), 16)) return p;
    }
    if (has(kDtJmpRel)) {
      const std::uint64_t kind = has(kDtPltRel) ? value(kDtPltRel) : 0;
      if (kind != kDtRela && kind != kDtRel)
        return std::string("DT_JMPREL without a known relocation kind (DT_PLTREL)");
      if (Problem p = relocations("DT_JMPREL", value(kDtJmpRel), value(kDtPltRelSz), kind == kDtRela ? 24 : 16))
        return p;
    }
    if (has(kDtRelr)) {
      if (Problem p = relativeRelocations()) return p;
    }
    if (has(kDtVerSym) && !loadHolding(value(kDtVerSym), symbolCount_ * 2))
      return "DT_VERSYM's " + std::to_string(symbolCount_) + " entries reach outside the loaded image";
    if (has(kDtVerNeed)) {
      if (Problem p = versionsNeeded()) return p;
    }
    if (has(kDtVerDef)) {
      if (Problem p = versionsDefined()) return p;
    }
    return std::nullopt;
  }

  // The number of symbols the hash table reaches, and every symbol's name.
  Problem symbols() {
    if (has(kDtGnuHash)) {
      if (Problem p = gnuHash()) return p;
    } else if (Problem p = sysvHash()) {
      return p;
    }
    if (symbolCount_ > kMaxImageCheckRead / kSymbolSize)
      return std::to_string(symbolCount_) + " dynamic symbols, more than can be checked";
    std::vector<unsigned char> table(std::size_t(symbolCount_) * kSymbolSize);
    if (Problem p = fetchLoaded("the symbol table (DT_SYMTAB)", value(kDtSymTab), table.data(), table.size())) return p;
    for (std::uint64_t i = 0; i < symbolCount_; ++i)
      if (Problem p = string("symbol " + std::to_string(i), Le32(table.data() + i * kSymbolSize))) return p;
    return std::nullopt;
  }

  Problem gnuHash() {
    const std::uint64_t at = value(kDtGnuHash);
    unsigned char h[16];
    if (Problem p = fetchLoaded("the hash table (DT_GNU_HASH)", at, h, sizeof h)) return p;
    const std::uint32_t buckets = Le32(h), first = Le32(h + 4), words = Le32(h + 8);
    if (buckets == 0) return std::string("the hash table (DT_GNU_HASH) has no buckets");
    if (words == 0 || (words & (words - 1)) != 0)
      return "the hash table (DT_GNU_HASH) has a filter of " + std::to_string(words) + " words, not a power of two";
    const std::uint64_t bucketsAt = at + 16 + std::uint64_t(words) * 8;
    if (std::uint64_t(buckets) * 4 > kMaxImageCheckRead)
      return "the hash table (DT_GNU_HASH) has " + std::to_string(buckets) + " buckets, more than can be checked";
    std::vector<unsigned char> table(std::size_t(buckets) * 4);
    if (Problem p = fetchLoaded("the hash table's buckets (DT_GNU_HASH)", bucketsAt, table.data(), table.size()))
      return p;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < buckets; ++i) {
      const std::uint32_t b = Le32(table.data() + std::size_t(i) * 4);
      if (b != 0 && b < first) return std::string("a hash bucket (DT_GNU_HASH) points below its first symbol");
      last = std::max(last, b);
    }
    symbolCount_ = first;
    if (last == 0) return std::nullopt;
    // Every chain runs upwards to an entry marked as its end; the one from
    // the highest bucket ends last, and there the symbols end.
    const std::uint64_t chainsAt = bucketsAt + std::uint64_t(buckets) * 4;
    std::uint64_t index = last - first;
    for (;;) {
      unsigned char chunk[4 * 64];
      const Segment *load = loadHolding(chainsAt + index * 4, 4);
      std::uint64_t n = 64;
      if (load) n = std::min<std::uint64_t>(n, (load->vaddr + load->filesz - (chainsAt + index * 4)) / 4);
      if (n == 0) n = 1;
      if (Problem p = fetchLoaded("the hash chains (DT_GNU_HASH)", chainsAt + index * 4, chunk, std::size_t(n) * 4))
        return p;
      for (std::uint64_t k = 0; k < n; ++k, ++index)
        if (Le32(chunk + k * 4) & 1) {
          symbolCount_ = first + index + 1;
          return std::nullopt;
        }
    }
  }

  Problem sysvHash() {
    const std::uint64_t at = value(kDtHash);
    unsigned char h[8];
    if (Problem p = fetchLoaded("the hash table (DT_HASH)", at, h, sizeof h)) return p;
    const std::uint64_t buckets = Le32(h), chains = Le32(h + 4);
    if (buckets == 0) return std::string("the hash table (DT_HASH) has no buckets");
    if ((buckets + chains) * 4 > kMaxImageCheckRead)
      return "the hash table (DT_HASH) has more entries than can be checked";
    std::vector<unsigned char> table(std::size_t(buckets + chains) * 4);
    if (Problem p = fetchLoaded("the hash table (DT_HASH)", at + 8, table.data(), table.size())) return p;
    for (std::uint64_t i = 0; i < buckets + chains; ++i)
      if (Le32(table.data() + i * 4) >= chains)
        return "the hash table (DT_HASH) names a symbol past its " + std::to_string(chains);
    symbolCount_ = chains;
    return std::nullopt;
  }

  // Every relocation writes inside the image and names a symbol that exists.
  Problem relocations(const std::string &what, std::uint64_t at, std::uint64_t size, std::size_t entry) {
    if (size % entry != 0) return what + "'s size is not a whole number of relocations";
    for (std::uint64_t done = 0; done < size;) {
      unsigned char chunk[24 * 64];
      const std::size_t n = std::size_t(std::min<std::uint64_t>(size - done, sizeof chunk / entry * entry));
      if (Problem p = fetchLoaded("the relocations (" + what + ")", at + done, chunk, n)) return p;
      for (std::size_t k = 0; k < n; k += entry) {
        const std::uint64_t where = Le64(chunk + k), symbol = Le64(chunk + k + 8) >> 32;
        const std::string which = "relocation " + std::to_string((done + k) / entry) + " of " + what;
        if (!loadHolding(where, 8)) return which + " writes outside the loaded image (address " + Hex(where) + ")";
        if (symbol >= symbolCount_ && symbol != 0)
          return which + " names symbol " + std::to_string(symbol) + ", past the " + std::to_string(symbolCount_) +
                 " the hash table holds";
      }
      done += n;
    }
    return std::nullopt;
  }

  // Relative relocations in the packed form: an address, then bitmaps of
  // the 63 words after it.
  Problem relativeRelocations() {
    const std::uint64_t at = value(kDtRelr), size = value(kDtRelrSz);
    std::uint64_t base = 0;
    for (std::uint64_t done = 0; done < size;) {
      unsigned char chunk[8 * 64];
      const std::size_t n = std::size_t(std::min<std::uint64_t>(size - done, sizeof chunk));
      if (Problem p = fetchLoaded("the relocations (DT_RELR)", at + done, chunk, n)) return p;
      for (std::size_t k = 0; k < n; k += 8) {
        const std::uint64_t word = Le64(chunk + k);
        std::uint64_t last = 0;
        if ((word & 1) == 0) {
          last = word;
          base = word + 8;
        } else {
          std::uint64_t bits = word >> 1;
          int highest = 0;
          for (int bit = 0; bits != 0; ++bit, bits >>= 1)
            if (bits & 1) highest = bit;
          last = base + std::uint64_t(highest) * 8;
          base += 63 * 8;
        }
        if (!loadHolding(last, 8)) return "a relocation of DT_RELR writes outside the loaded image";
      }
      done += n;
    }
    return std::nullopt;
  }

  // The versions needed from other libraries: a list of files, each with a
  // list of versions, linked by offsets.
  Problem versionsNeeded() {
    const std::uint64_t count = value(kDtVerNeedNum);
    if (count > kMaxVersionEntries) return std::string("too many needed versions (DT_VERNEEDNUM)");
    std::uint64_t at = value(kDtVerNeed);
    for (std::uint64_t i = 0; i < count; ++i) {
      unsigned char e[16];
      if (Problem p = fetchLoaded("a needed version (DT_VERNEED)", at, e, sizeof e)) return p;
      if (Problem p = string("a needed version's file (DT_VERNEED)", Le32(e + 4))) return p;
      const std::uint16_t versions = Le16(e + 2);
      if (versions > kMaxVersionEntries) return std::string("too many needed versions (DT_VERNEED)");
      std::uint64_t aux = at + Le32(e + 8);
      for (std::uint16_t k = 0; k < versions; ++k) {
        unsigned char a[16];
        if (Problem p = fetchLoaded("a needed version (DT_VERNEED)", aux, a, sizeof a)) return p;
        if (Problem p = string("a needed version (DT_VERNEED)", Le32(a + 8))) return p;
        aux += Le32(a + 12);
      }
      at += Le32(e + 12);
    }
    return std::nullopt;
  }

  Problem versionsDefined() {
    const std::uint64_t count = value(kDtVerDefNum);
    if (count > kMaxVersionEntries) return std::string("too many defined versions (DT_VERDEFNUM)");
    std::uint64_t at = value(kDtVerDef);
    for (std::uint64_t i = 0; i < count; ++i) {
      unsigned char e[20];
      if (Problem p = fetchLoaded("a defined version (DT_VERDEF)", at, e, sizeof e)) return p;
      const std::uint16_t names = Le16(e + 6);
      if (names > kMaxVersionEntries) return std::string("too many defined versions (DT_VERDEF)");
      std::uint64_t aux = at + Le32(e + 12);
      for (std::uint16_t k = 0; k < names; ++k) {
        unsigned char a[8];
        if (Problem p = fetchLoaded("a defined version (DT_VERDEF)", aux, a, sizeof a)) return p;
        if (Problem p = string("a defined version (DT_VERDEF)", Le32(a))) return p;
        aux += Le32(a + 4);
      }
      at += Le32(e + 16);
    }
    return std::nullopt;
  }

  BoundedReader reader_;
  const std::uint16_t machine_;
  std::uint64_t phoff_ = 0, shoff_ = 0, phnum_ = 0, shentsize_ = 0, shnum_ = 0, shstrndx_ = 0;
  std::vector<Segment> segments_;
  std::vector<Segment> loads_;  // in address order
  Segment dynamic_;
  std::vector<std::pair<std::int64_t, std::uint64_t>> entries_;
  std::string strings_;
  std::size_t lastNul_ = std::string::npos;
  std::uint64_t symbolCount_ = 0;
};

}  // namespace

std::optional<std::string> ElfProblem(const File &file, std::uint16_t machine) { return ElfCheck(file, machine).run(); }

}  // namespace numvella::image
