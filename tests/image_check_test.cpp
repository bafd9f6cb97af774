// Crafted library images and damaged copies of the built skin library, each
// put beside the program as its library and loaded the way the game loads
// it: by the helper, in a process of its own.  Whatever the image does to
// the system's loader (a refusal, a fault, an assertion, a hang), the test
// process goes on, and the game ends in its error box, naming the operation
// that could not be served, within its time limit; the whole library serves
// both.  What the header check can tell (the format, class, machine, kind)
// is said plainly.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "image_samples.h"
#include "skin/loader/skin_library.h"

namespace numvella {
namespace {

using samples::Bytes;
using samples::Elf;
using samples::Pe;
using samples::Put16;
using samples::Put32;
using samples::Put64;

// How a start with `bytes` as its library went.
struct Outcome {
  // ExpectBox requires this to equal the missing-operation message for SkinH_SetAero; the
  // damaged-copy test also accepts the one for SkinH_AttachRes.
  QString box;    // the error box, or empty when both operations were served
  // Filled by the `explain` callback, and only the last cause given is kept. ExpectBox requires it
  // to be non-empty and, where a reason is given, to contain that reason.
  QString cause;  // what went to standard error
  // Counted by the `applyLook` callback. The whole skin library must hand over exactly one look.
  int looks = 0;  // looks handed over
};

// A time limit short enough for a table of images: a hang is a hang at any
// length.
constexpr int kTimeLimitMs = 2000;

// Writes `bytes` under the library's file name into a fresh temporary directory and points a
// SkinLibrary at that directory as the program's. It then asks for SetAero and, only if that is
// served, AttachRes, and records through the three callbacks what happened. It also times the
// whole start, teardown included, and prints one line per image.
Outcome StartWith(const std::string &name, const Bytes &bytes) {
  // Declared before the library so it outlives it: the inner block below destroys the SkinLibrary
  // before the directory and its file are removed.
  QTemporaryDir dir;
  // The file gets the library's own name, so the library finds it in programDir as its library.
  QFile file(dir.filePath(QString::fromLatin1(kSkinLibraryName)));
  // EXPECT rather than ASSERT: a failed or short write is reported, but the start is still tried
  // with whatever landed on disk.
  EXPECT_TRUE(file.open(QIODevice::WriteOnly) &&
              file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size()));
  // Closing flushes every byte to disk before the library reads the file.
  file.close();
  // The callbacks below write into this by reference, so it must outlive the SkinLibrary; the
  // block ends before it is returned.
  Outcome outcome;
  QElapsedTimer took;
  // Started before construction, so the time covers loading, both operations and the library's
  // destruction at the end of the block.
  took.start();
  {
    // The callbacks capture `outcome` by reference. timeLimitMs bounds each wait, so a hanging
    // image must still end in the box within it.
    SkinLibrary library(SkinLibrary::Config{
        .programDir = dir.path(),
        .fail = [&](const QString &message) { outcome.box = message; },
        .explain = [&](const QString &cause) { outcome.cause = cause; },
        .applyLook = [&](const SkinhLook &) { ++outcome.looks; },
        .timeLimitMs = kTimeLimitMs,
    });
    // The skin file comes from the Qt resource system and is the same for every image, so only the
    // library bytes vary between starts.
    QFile skin(QStringLiteral(":/skin/skins/skin02.she"));
    EXPECT_TRUE(skin.open(QIODevice::ReadOnly));
    // AttachRes is tried only when SetAero succeeded. An image that fails at the first operation
    // therefore leaves the box naming SkinH_SetAero.
    if (library.SetAero(1)) library.AttachRes(skin.readAll(), "", 0, 0, 0);
  }
  // The limit plus two seconds of slack, so at most 4000 ms with kTimeLimitMs at 2000. Because the
  // block above has ended, teardown is counted too.
  EXPECT_LT(took.elapsed(), kTimeLimitMs + 2000) << name;
  // One line per image, whether or not it passed, so the run's output shows what each image did
  // and why.
  std::cout << "[ image    ] " << name << ": " << (outcome.box.isEmpty() ? "served" : "box") << "; "
            << outcome.cause.toStdString() << "\n";
  return outcome;
}

// The image ends in the box at the first operation, and where the header
// check can tell why, it says so.
void ExpectBox(const std::string &name, const Bytes &bytes, const char *reason = nullptr) {
  // Tags every failure in this scope with the image's name, including expectations raised inside
  // StartWith.
  SCOPED_TRACE(name);
  const Outcome outcome = StartWith(name, bytes);
  // Each crafted image must fail at the first operation, so nothing from it is ever served.
  EXPECT_EQ(outcome.box, SkinLibrary::missingOperationMessage("SkinH_SetAero"));
  // A cause is required even where no reason is checked, that is, where the system's loader rather
  // than the header check refuses.
  EXPECT_FALSE(outcome.cause.isEmpty());
  // A substring check, so the cause may carry more text around the reason. A null reason skips it.
  if (reason) { EXPECT_TRUE(outcome.cause.contains(QLatin1String(reason))) << outcome.cause.toStdString(); }
}

// One way to break an image: a name for the trace and output, and an edit made in place on a copy.
struct Defect {
  const char *name;
  // Takes the bytes by reference and may change their size, as "cut short" does.
  std::function<void(Bytes &)> mutate;
  const char *reason;  // what the header check says; none where the system's loader says it
};

// `reason`, where given, in place of each defect's own.
void ExpectEachInTheBox(const Bytes &whole, const std::vector<Defect> &defects, const char *reason = nullptr) {
  // Each defect starts from its own copy of `whole`, so no defect is seen together with another.
  for (const Defect &d : defects) {
    Bytes b = whole;
    d.mutate(b);
    // A non-null `reason` overrides each defect's own. The PE test uses this to demand the ELF
    // check's verdict in place of the PE-specific texts.
    ExpectBox(d.name, b, reason ? reason : d.reason);
  }
}

// Works from the small sample ELF library. The first five defects break fields the header check
// reads (ELF header offsets 16 e_type, 18 e_machine, identity bytes 1 and 4); the rest are left
// for the loader to refuse.
TEST(CraftedImage, EachEndsInTheErrorBox) {
  // Byte offset of a field inside program header `i`, using ELF64 phdr offsets: 8 p_offset, 16
  // p_vaddr, 32 p_filesz, 40 p_memsz. For example, phdr(1, 40) is the second header's memory size.
  auto phdr = [](int i, int field) { return Elf::Phdr(i) + std::size_t(field); };
  // An ELF64 dynamic entry is an 8-byte tag followed by an 8-byte value, so this addresses the
  // value of entry `entry`.
  auto dynValue = [](int entry) { return Elf::Dyn(entry) + 8; };
  // ELF header fields edited below are 32 e_phoff, 56 e_phnum, 58 e_shentsize and 60 e_shnum. A
  // zero e_shnum sends a reader to section header 0's size field, which "a billion sections" sets.
  const std::vector<Defect> defects = {
      {"cut short", [](Bytes &b) { b.resize(40); }, "not an ELF image"},
      {"no magic", [](Bytes &b) { b[1] = 'X'; }, "not an ELF image"},
      {"aarch64", [](Bytes &b) { Put16(b, 18, 183); }, "built for machine 183, not x86-64"},
      {"32-bit", [](Bytes &b) { b[4] = 1; }, "not a 64-bit little-endian image"},
      {"executable", [](Bytes &b) { Put16(b, 16, 2); }, "not a shared library"},
      {"no program headers", [](Bytes &b) { Put16(b, 56, 0); }, nullptr},
      {"too many program headers", [](Bytes &b) { Put16(b, 56, 0xffff); }, nullptr},
      {"program headers past the end", [](Bytes &b) { Put64(b, 32, 0x10000); }, nullptr},
      {"program headers at the top of the address space", [](Bytes &b) { Put64(b, 32, ~std::uint64_t(0) - 10); },
       nullptr},
      {"segment past the end", [&](Bytes &b) { Put64(b, phdr(1, 32), 0x1000), Put64(b, phdr(1, 40), 0x1000); },
       nullptr},
      {"segment at the top of the file offsets", [&](Bytes &b) { Put64(b, phdr(1, 8), ~std::uint64_t(0)); }, nullptr},
      {"larger in the file than in memory", [&](Bytes &b) { Put64(b, phdr(1, 40), 8); }, nullptr},
      {"loadable segments overlap", [&](Bytes &b) { Put64(b, phdr(1, 16), Elf::kData - 8); }, nullptr},
      {"loadable segments unsorted",
       [&](Bytes &b) {
         // Swaps program headers 0 and 1. Header 0 is saved first, because copying header 1 over
         // slot 0 destroys it; the saved copy is then written into slot 1.
         Bytes first(b.begin() + Elf::Phdr(0), b.begin() + Elf::Phdr(1));
         std::copy(b.begin() + Elf::Phdr(1), b.begin() + Elf::Phdr(2), b.begin() + Elf::Phdr(0));
         std::copy(first.begin(), first.end(), b.begin() + Elf::Phdr(1));
       },
       nullptr},
      {"misaligned", [&](Bytes &b) { Put64(b, phdr(1, 16), Elf::kData + 0x1004); }, nullptr},
      {"an image of a terabyte", [&](Bytes &b) { Put64(b, phdr(1, 16), std::uint64_t(1) << 40); }, nullptr},
      {"no dynamic segment", [&](Bytes &b) { Put32(b, phdr(2, 0), 0); }, nullptr},
      {"dynamic segment outside the image", [&](Bytes &b) { Put64(b, phdr(2, 16), 0x100000); }, nullptr},
      {"huge GNU_RELRO", [&](Bytes &b) { Put64(b, phdr(3, 40), std::uint64_t(1) << 40); }, nullptr},
      {"no end to the dynamic entries", [](Bytes &b) { Put64(b, Elf::Dyn(Elf::kNull), 21); }, nullptr},
      {"DT_STRTAB outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kStrTab), 0x7000000); }, nullptr},
      {"DT_STRSZ past the image", [&](Bytes &b) { Put64(b, dynValue(Elf::kStrSz), 0x100000); }, nullptr},
      {"DT_SYMTAB outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kSymTab), 0x7000000); }, nullptr},
      {"DT_GNU_HASH outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kGnuHash), ~std::uint64_t(0)); }, nullptr},
      {"no hash table", [](Bytes &b) { Put64(b, Elf::Dyn(Elf::kGnuHash), 21); }, nullptr},
      {"hash table without buckets", [](Bytes &b) { Put32(b, Elf::kHash, 0); }, nullptr},
      {"hash bucket past the image", [](Bytes &b) { Put32(b, Elf::kHash + 24, 0x100000); }, nullptr},
      {"DT_RELA outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kRela_), 0x7000000); }, nullptr},
      {"relocation writes outside", [](Bytes &b) { Put64(b, Elf::kRela, 0x7000000); }, nullptr},
      {"relocation names a symbol past the table", [](Bytes &b) { Put64(b, Elf::kRela + 8, 9ull << 32 | 1); }, nullptr},
      {"DT_INIT outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kInit), 0x7000000); }, nullptr},
      {"DT_INIT into data", [&](Bytes &b) { Put64(b, dynValue(Elf::kInit), Elf::kWord); }, nullptr},
      {"DT_NEEDED past the strings", [&](Bytes &b) { Put64(b, dynValue(Elf::kNeeded), 25); }, nullptr},
      {"string without an end", [](Bytes &b) { b[Elf::kStrings + Elf::kStringsSize - 1] = 'x'; }, nullptr},
      {"symbol name past the strings", [](Bytes &b) { Put32(b, Elf::kSymbols + 24, 1000); }, nullptr},
      {"section headers of another size", [](Bytes &b) { Put16(b, 58, 40); }, nullptr},
      {"a billion sections", [](Bytes &b) { Put16(b, 60, 0), Put64(b, Elf::kSections + 32, 1000000000); }, nullptr},
      {"section past the end", [](Bytes &b) { Put64(b, Elf::kSections + 64 + 32, 0x10000); }, nullptr},
  };
  // No override, so each defect's own reason, where it has one, must appear in the cause.
  ExpectEachInTheBox(samples::MakeElf().bytes, defects);
}

// A valid PE DLL and damaged copies of it must all be refused as not ELF. Their PE-specific
// reasons are kept in the table but are not checked here, because the override replaces them.
TEST(CraftedImage, AWindowsImageIsNotAnElfImage) {
  // Offset of the PE optional header. Fields used below, per PE32+: 16 entry point, 56 image size,
  // 108 directory count, 112 and 116 the export directory's address and size.
  const std::size_t o = Pe::kOptional;
  const std::vector<Defect> defects = {
      {"no MZ", [](Bytes &b) { b[0] = 'Z'; }, "no MZ header"},
      {"cut in the DOS header", [](Bytes &b) { b.resize(40); }, "the DOS header at bytes 0 to 63"},
      {"PE header past the end", [](Bytes &b) { Put32(b, 0x3c, 0xffffffff); },
       "the PE header at bytes 4294967295 to 4294967318 lies past the end"},
      {"no PE signature", [](Bytes &b) { b[0x41] = 'X'; }, "no PE signature"},
      {"ARM64", [](Bytes &b) { Put16(b, Pe::kCoff, 0xaa64); }, "built for another machine (ARM64)"},
      {"i386", [](Bytes &b) { Put16(b, Pe::kCoff, 0x14c); }, "built for another machine (i386)"},
      {"a program", [](Bytes &b) { Put16(b, Pe::kCoff + 18, 0x0022); }, "a program, not a DLL"},
      {"PE32", [](Bytes &b) { Put16(b, Pe::kOptional, 0x10b); }, "32-bit (PE32)"},
      {"optional header too short", [](Bytes &b) { Put16(b, Pe::kCoff + 16, 100); }, "too short for PE32+"},
      {"too many directories", [&](Bytes &b) { Put32(b, o + 108, 1000); }, nullptr},
      {"no sections", [](Bytes &b) { Put16(b, Pe::kCoff + 2, 0); }, nullptr},
      {"too many sections", [](Bytes &b) { Put16(b, Pe::kCoff + 2, 0xffff); },
       "the section table at bytes 328 to 2621727 lies past the end"},
      {"section table past the headers", [](Bytes &b) { Put16(b, Pe::kCoff + 2, 20); }, "lies over the headers"},
      {"section past the end", [](Bytes &b) { Put32(b, Pe::Section(1) + 20, 0xfffffff0); },
       "section 1 at bytes 4294967280 to 4294967791 lies past the end"},
      {"sections overlap", [](Bytes &b) { Put32(b, Pe::Section(1) + 12, 0x1080); }, nullptr},
      {"sections unsorted", [](Bytes &b) { Put32(b, Pe::Section(1) + 12, 0x800); }, nullptr},
      {"section past the image", [&](Bytes &b) { Put32(b, o + 56, 0x2080); }, nullptr},
      {"entry point outside", [&](Bytes &b) { Put32(b, o + 16, 0x2800); }, nullptr},
      {"no export directory", [&](Bytes &b) { Put32(b, o + 112, 0), Put32(b, o + 116, 0); }, nullptr},
      {"export directory outside the image", [&](Bytes &b) { Put32(b, o + 112, 0xfffffff0); }, "data directory 0"},
      {"export directory outside the sections", [&](Bytes &b) { Put32(b, o + 112, 0x2800); },
       "the export directory (address 0x2800, 40 bytes) lies outside"},
      {"library name outside", [](Bytes &b) { Put32(b, Pe::kExportData + 12, 0x9000); }, nullptr},
      {"too many exports", [](Bytes &b) { Put32(b, Pe::kExportData + 20, 0x7fffffff); }, "tables lie outside"},
      {"address table outside", [](Bytes &b) { Put32(b, Pe::kExportData + 28, 0x20fc); }, "tables lie outside"},
      {"name table outside", [](Bytes &b) { Put32(b, Pe::kExportData + 32, 0xfffffffe); }, "exported names"},
      {"export outside", [](Bytes &b) { Put32(b, Pe::AtExport(Pe::kFunctions) + 4, 0x2f00); }, nullptr},
      {"name outside", [](Bytes &b) { Put32(b, Pe::AtExport(Pe::kNames) + 4, 0x2fff); }, "exported name 1"},
      {"ordinal past the exports", [](Bytes &b) { Put16(b, Pe::AtExport(Pe::kOrdinals) + 2, 2); }, nullptr},
      {"name without an end",
       [](Bytes &b) { std::fill(b.begin() + Pe::AtExport(0x2070), b.begin() + Pe::AtExport(0x2100), 'A'); },
       "does not end inside its section"},
  };
  // Even an intact DLL must end in the box, since it is not an ELF image.
  ExpectBox("a whole DLL", samples::MakePe().bytes, "not an ELF image");
  ExpectEachInTheBox(samples::MakePe().bytes, defects, "not an ELF image");
}

// The built skin library, with its parts found from its own headers, so a
// test can break one of them the way a damaged or crafted copy would.
struct Library {
  // The whole file image; the helpers below find their offsets in it on each call, so edits to
  // headers change what later lookups return.
  Bytes b;
  // Little-endian read of `size` bytes at `at`, highest byte first into the shift. For example,
  // bytes 34 12 give 0x1234. The use of `b.at` makes a read past the end throw std::out_of_range
  // rather than read stray memory.
  std::uint64_t U(std::size_t at, int size) const {
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | b.at(at + std::size_t(i));
    return v;
  }
  // e_phoff plus 56 bytes per header, the ELF64 program header size. It ignores e_phentsize, so
  // the variant that changes that field still edits the real headers.
  std::size_t Phdr(int i) const { return std::size_t(U(32, 8)) + 56 * std::size_t(i); }
  // e_phnum, the 2-byte count at ELF header offset 56.
  int Segments() const { return int(U(56, 2)); }
  // The first program header of `type`, or -1.
  int Segment(std::uint32_t type) const {
    // Linear scan in table order, so a type that appears twice yields its first header. Types used
    // are 1 PT_LOAD, 2 PT_DYNAMIC and 4 PT_NOTE, plus the GNU ones by number.
    for (int i = 0; i < Segments(); ++i)
      if (U(Phdr(i), 4) == type) return i;
    return -1;
  }
  // The file offset of the loaded address `vaddr`.
  std::size_t At(std::uint64_t vaddr) const {
    // Only PT_LOAD headers (type 1) are searched, and only over [p_vaddr, p_vaddr + p_filesz). An
    // address in a segment's memory-only tail is therefore not found.
    for (int i = 0; i < Segments(); ++i) {
      const std::size_t p = Phdr(i);
      // Offset is p_offset + (vaddr − p_vaddr). For example, p_offset 0x2000, p_vaddr 0x3000 and
      // vaddr 0x3010 give 0x2010.
      if (U(p, 4) == 1 && vaddr >= U(p + 16, 8) && vaddr < U(p + 16, 8) + U(p + 32, 8))
        return std::size_t(U(p + 8, 8) + vaddr - U(p + 16, 8));
    }
    // Thrown out of the mutation lambda itself, so a variant whose lookup fails does not reach
    // StartWith.
    throw std::out_of_range("address outside the file");
  }
  // The file offset of the first dynamic entry of `tag`.
  std::size_t Dyn(std::int64_t tag) const {
    // Takes the dynamic segment's file offset from its header directly rather than through At.
    const std::size_t dynamic = std::size_t(U(Phdr(Segment(2)) + 8, 8));
    // Steps over 16-byte entries with no bound of its own. A table without DT_NULL runs until
    // `b.at` throws.
    for (std::size_t at = dynamic;; at += 16) {
      // The tag is compared before the DT_NULL test, so Dyn(0) returns the terminating entry
      // itself.
      if (std::int64_t(U(at, 8)) == tag) return at;
      if (U(at, 8) == 0) throw std::out_of_range("no dynamic entry " + std::to_string(tag));
    }
  }
  std::uint64_t Value(std::int64_t tag) const { return U(Dyn(tag) + 8, 8); }
  // Changes only the first entry of `tag`; a later duplicate keeps its old value.
  void SetValue(std::int64_t tag, std::uint64_t v) { Put64(b, Dyn(tag) + 8, v); }
};

// Reads the whole file as raw bytes, binary mode keeping line ends as they are.
Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Damaged and crafted copies of the real library: the whole one serves both
// operations; every other ends in the box or, where the damage is in what no
// loader reads, is served all the same.  Never a crash or a hang of the game.
TEST(CraftedImage, DamagedCopiesOfTheSkinLibraryNeverTakeTheGameDown) {
  // The built library, from the path the build defines; each variant edits a copy of it.
  Library whole{ReadFile(NUMVELLA_SKIN_LIBRARY)};
  // The library must be larger than a page, so "cut to its headers" at 1024 bytes and "cut in
  // half" really remove parts of it.
  ASSERT_GT(whole.b.size(), 4096u);
  // The header right after the first PT_LOAD; the next line checks that it is loadable too before
  // any variant relies on that.
  const int code = whole.Segment(1) + 1;  // the second loadable segment
  ASSERT_EQ(whole.U(whole.Phdr(code), 4), 1u);
  // The value used below as an address or size that the variants name "outside" or "huge".
  const std::uint64_t far = 0x70000000;
  // Dynamic tags from the ELF standard. Others are used by number: 4 DT_HASH, 9 DT_RELAENT, 26
  // DT_FINI_ARRAY, 35–37 DT_RELRSZ, DT_RELR, DT_RELRENT, 0x6ffffff0 DT_VERSYM, 0x6ffffff9
  // DT_RELACOUNT, 0x6ffffffc–d DT_VERDEF and DT_VERDEFNUM.
  enum : std::int64_t {
    kNeeded = 1,
    kPltRelSz = 2,
    kStrTab = 5,
    kSymTab = 6,
    kRela = 7,
    kRelaSz = 8,
    kStrSz = 10,
    kSymEnt = 11,
    kInit = 12,
    kPltRel = 20,
    kJmpRel = 23,
    kInitArray = 25,
    kInitArraySz = 27,
    kGnuHash = 0x6ffffef5,
    kVerNeed = 0x6ffffffe,
    kVerNeedNum = 0x6fffffff
  };
  // Where a variant retags an entry to 0x60000001, it removes that entry's tag from the table
  // while keeping the table's length.
  const std::vector<std::pair<const char *, std::function<void(Library &)>>> variants = {
      {"whole", [](Library &) {}},
      {"cut to its headers", [](Library &l) { l.b.resize(1024); }},
      {"cut in half", [](Library &l) { l.b.resize(l.b.size() / 2); }},
      {"for aarch64", [](Library &l) { Put16(l.b, 18, 183); }},
      {"32-bit", [](Library &l) { l.b[4] = 1; }},
      {"big-endian", [](Library &l) { l.b[5] = 2; }},
      {"an executable", [](Library &l) { Put16(l.b, 16, 2); }},
      {"an ELF file of unknown version", [](Library &l) { l.b[6] = 0, Put32(l.b, 20, 0); }},
      {"program headers of 40 bytes", [](Library &l) { Put16(l.b, 54, 40); }},
      {"65535 program headers", [](Library &l) { Put16(l.b, 56, 0xffff); }},
      {"program headers past the end", [](Library &l) { Put64(l.b, 32, l.b.size() + 4096); }},
      {"program headers outside the loaded segments",
       [](Library &l) {
         // Moves the program header table: it copies the table, points e_phoff at the old file
         // end, and appends the copy there. The headers then sit at offsets no segment of the
         // original file covered.
         const std::size_t table = std::size_t(l.U(32, 8)), size = 56 * std::size_t(l.Segments());
         Bytes copy(l.b.begin() + std::ptrdiff_t(table), l.b.begin() + std::ptrdiff_t(table + size));
         Put64(l.b, 32, l.b.size());
         l.b.insert(l.b.end(), copy.begin(), copy.end());
       }},
      {"PT_PHDR outside the loaded segments",
       [](Library &l) {
         // Turns the PT_NOTE header into PT_PHDR (6) and gives it an address of 0x7000000.
         const int note = l.Segment(4);
         Put32(l.b, l.Phdr(note), 6);
         Put64(l.b, l.Phdr(note) + 16, 0x7000000);
       }},
      {"segment past the end", [&](Library &l) { Put64(l.b, l.Phdr(code) + 32, l.b.size()); }},
      {"segment at a huge offset", [&](Library &l) { Put64(l.b, l.Phdr(code) + 8, ~std::uint64_t(0) - 4095); }},
      {"larger in the file than in memory", [&](Library &l) { Put64(l.b, l.Phdr(code) + 40, 16); }},
      {"loadable segments overlap", [&](Library &l) { Put64(l.b, l.Phdr(code) + 16, 0x1000), Put64(l.b, l.Phdr(code) + 24, 0x1000); }},
      {"loadable segments overlap, offset kept aligned", [&](Library &l) { Put64(l.b, l.Phdr(code) + 16, l.U(l.Phdr(code) + 8, 8) - 0x1000); }},
      {"loadable segments unsorted",
       [&](Library &l) {
         // Swaps header 0 with the second loadable one, saving header 0 first for the same reason
         // as in the crafted-image swap.
         Bytes first(l.b.begin() + std::ptrdiff_t(l.Phdr(0)), l.b.begin() + std::ptrdiff_t(l.Phdr(1)));
         std::copy(l.b.begin() + std::ptrdiff_t(l.Phdr(code)), l.b.begin() + std::ptrdiff_t(l.Phdr(code) + 56),
                   l.b.begin() + std::ptrdiff_t(l.Phdr(0)));
         std::copy(first.begin(), first.end(), l.b.begin() + std::ptrdiff_t(l.Phdr(code)));
       }},
      {"misaligned segment", [&](Library &l) { Put64(l.b, l.Phdr(code) + 16, l.U(l.Phdr(code) + 16, 8) + 4); }},
      {"alignment not a power of two", [&](Library &l) { Put64(l.b, l.Phdr(code) + 48, 0x1800); }},
      {"an image of a terabyte",
       [](Library &l) {
         // Finds the last PT_LOAD header, so the terabyte memory size grows the image's end.
         int last = 0;
         for (int i = 0; i < l.Segments(); ++i)
           if (l.U(l.Phdr(i), 4) == 1) last = i;
         Put64(l.b, l.Phdr(last) + 40, std::uint64_t(1) << 40);
       }},
      {"segment at the top of the address space", [&](Library &l) { Put64(l.b, l.Phdr(code) + 16, ~std::uint64_t(0) - 0xfff); }},
      {"no dynamic segment", [](Library &l) { Put32(l.b, l.Phdr(l.Segment(2)), 0x60000000); }},
      {"dynamic segment outside the image", [](Library &l) { Put64(l.b, l.Phdr(l.Segment(2)) + 16, 0x7000000); }},
      {"dynamic segment past the end of the file", [](Library &l) { Put64(l.b, l.Phdr(l.Segment(2)) + 8, l.b.size() + 64); }},
      {"huge PT_GNU_RELRO", [](Library &l) { Put64(l.b, l.Phdr(l.Segment(0x6474e552)) + 40, std::uint64_t(1) << 40); }},
      {"PT_GNU_RELRO outside the image", [](Library &l) { Put64(l.b, l.Phdr(l.Segment(0x6474e552)) + 16, 0x7000000); }},
      {"PT_GNU_RELRO below the image",
       [](Library &l) {
         // Reads the old p_vaddr before zeroing it. The segment then starts at 0 and reaches
         // 0x10000 past its old start, covering everything below the image.
         const std::size_t p = l.Phdr(l.Segment(0x6474e552));
         Put64(l.b, p + 40, l.U(p + 16, 8) + 0x10000);
         Put64(l.b, p + 16, 0);
       }},
      {"huge PT_GNU_EH_FRAME", [](Library &l) { Put64(l.b, l.Phdr(l.Segment(0x6474e550)) + 40, std::uint64_t(1) << 40); }},
      {"PT_NOTE outside the image", [](Library &l) { Put64(l.b, l.Phdr(l.Segment(4)) + 16, 0x7000000); }},
      {"PT_TLS outside the image",
       [](Library &l) {
         // Reuses the PT_NOTE header as PT_TLS (7) at 0x7000000 with alignment 8.
         const std::size_t p = l.Phdr(l.Segment(4));
         Put32(l.b, p, 7);
         Put64(l.b, p + 16, 0x7000000);
         Put64(l.b, p + 48, 8);
       }},
      {"no DT_NULL",
       [](Library &l) {
         // Retags every zero tag within the dynamic segment's file bytes as DT_DEBUG, so no
         // DT_NULL is left inside the segment.
         const std::size_t dynamic = std::size_t(l.U(l.Phdr(l.Segment(2)) + 8, 8));
         const std::size_t end = dynamic + std::size_t(l.U(l.Phdr(l.Segment(2)) + 32, 8));
         for (std::size_t at = dynamic; at < end; at += 16)
           if (l.U(at, 8) == 0) Put64(l.b, at, 21);  // DT_DEBUG
       }},
      {"DT_STRTAB outside", [&](Library &l) { l.SetValue(kStrTab, far); }},
      {"DT_STRSZ huge", [&](Library &l) { l.SetValue(kStrSz, far); }},
      {"DT_STRSZ short of the names", [&](Library &l) { l.SetValue(kStrSz, 4); }},
      {"DT_SYMTAB outside", [&](Library &l) { l.SetValue(kSymTab, far); }},
      {"DT_SYMENT 16", [&](Library &l) { l.SetValue(kSymEnt, 16); }},
      {"DT_GNU_HASH outside", [&](Library &l) { l.SetValue(kGnuHash, far); }},
      {"DT_GNU_HASH at the top of the address space", [&](Library &l) { l.SetValue(kGnuHash, ~std::uint64_t(0) - 7); }},
      {"hash table without buckets", [&](Library &l) { Put32(l.b, l.At(l.Value(kGnuHash)), 0); }},
      {"hash filter of 3 words", [&](Library &l) { Put32(l.b, l.At(l.Value(kGnuHash)) + 8, 3); }},
      {"hash filter of no words", [&](Library &l) { Put32(l.b, l.At(l.Value(kGnuHash)) + 8, 0); }},
      {"a billion hash buckets", [&](Library &l) { Put32(l.b, l.At(l.Value(kGnuHash)), 1000000000); }},
      {"hash bucket past the symbols",
       [&](Library &l) {
         // GNU hash layout: nbuckets at +0, bloom word count at +8, 8-byte bloom words from +16,
         // then the 4-byte buckets. Every bucket is pointed at symbol 0x100000.
         const std::size_t h = l.At(l.Value(kGnuHash));
         const std::size_t buckets = h + 16 + 8 * std::size_t(l.U(h + 8, 4));
         for (std::size_t i = 0; i < l.U(h, 4); ++i) Put32(l.b, buckets + 4 * i, 0x100000);
       }},
      {"hash chains without an end",
       [&](Library &l) {
         // Chains follow the buckets. Clearing bit 0 of every chain word up to the symbol table
         // removes each chain's end marker, assuming the chains run up to where the symbols begin.
         const std::size_t h = l.At(l.Value(kGnuHash));
         const std::size_t chains = h + 16 + 8 * std::size_t(l.U(h + 8, 4)) + 4 * std::size_t(l.U(h, 4));
         for (std::size_t at = chains; at < std::size_t(l.At(l.Value(kSymTab))); at += 4)
           Put32(l.b, at, l.U(at, 4) & ~1u);
       }},
      {"symbol name past the strings", [&](Library &l) { Put32(l.b, l.At(l.Value(kSymTab)) + 24, 0x7fffffff); }},
      {"every symbol name past the strings",
       [&](Library &l) {
         // Skips symbol 0 and sets st_name of each later 24-byte ELF64 symbol, up to where the
         // string table begins.
         for (std::size_t at = l.At(l.Value(kSymTab)) + 24; at < l.At(l.Value(kStrTab)); at += 24)
           Put32(l.b, at, 0x7fffffff);
       }},
      {"string table without a NUL", [&](Library &l) { std::fill_n(l.b.begin() + std::ptrdiff_t(l.At(l.Value(kStrTab))), l.Value(kStrSz), 'x'); }},
      {"DT_NEEDED past the strings", [&](Library &l) { l.SetValue(kNeeded, 0x7fffffff); }},
      {"DT_RELA outside", [&](Library &l) { l.SetValue(kRela, far); }},
      {"DT_RELASZ huge", [&](Library &l) { l.SetValue(kRelaSz, far); }},
      {"DT_RELASZ not whole", [&](Library &l) { l.SetValue(kRelaSz, l.Value(kRelaSz) - 5); }},
      {"relocation writes outside", [&](Library &l) { Put64(l.b, l.At(l.Value(kRela)), far); }},
      {"relocation writes far outside", [&](Library &l) { Put64(l.b, l.At(l.Value(kRela)), 0x7fff00000000); }},
      {"relocation writes into code", [&](Library &l) { Put64(l.b, l.At(l.Value(kRela)), l.Value(kInit)); }},
      {"relocation names a symbol past the table",
       [&](Library &l) { Put64(l.b, l.At(l.Value(kJmpRel)) + 8, 0x7fffffull << 32 | 7); }},
      {"relocation of an unknown type", [&](Library &l) { Put64(l.b, l.At(l.Value(kRela)) + 8, 0xff); }},
      {"DT_JMPREL outside", [&](Library &l) { l.SetValue(kJmpRel, far); }},
      {"DT_PLTRELSZ huge", [&](Library &l) { l.SetValue(kPltRelSz, far); }},
      {"DT_PLTREL unknown", [&](Library &l) { l.SetValue(kPltRel, 3); }},
      {"no DT_PLTREL", [&](Library &l) { Put64(l.b, l.Dyn(kPltRel), 0x60000001); }},
      {"DT_INIT outside", [&](Library &l) { l.SetValue(kInit, far); }},
      {"DT_INIT into data", [&](Library &l) { l.SetValue(kInit, l.Value(kInitArray)); }},
      {"DT_INIT_ARRAY outside", [&](Library &l) { l.SetValue(kInitArray, far); }},
      {"DT_INIT_ARRAYSZ huge", [&](Library &l) { l.SetValue(kInitArraySz, far); }},
      {"DT_INIT_ARRAYSZ not whole", [&](Library &l) { l.SetValue(kInitArraySz, l.Value(kInitArraySz) + 3); }},
      {"DT_VERNEED outside", [&](Library &l) { l.SetValue(kVerNeed, far); }},
      {"DT_VERNEEDNUM huge", [&](Library &l) { l.SetValue(kVerNeedNum, 100000); }},
      {"needed version's next outside",
       [&](Library &l) {
         // Verneed layout: vn_file at +4, vn_aux at +8, vn_next at +12, all relative to the entry.
         const std::size_t v = l.At(l.Value(kVerNeed));
         Put32(l.b, v + 12, 0x7000000);
       }},
      {"needed version's file name past the strings",
       [&](Library &l) { Put32(l.b, l.At(l.Value(kVerNeed)) + 4, 0x7fffffff); }},
      {"needed version's aux outside", [&](Library &l) { Put32(l.b, l.At(l.Value(kVerNeed)) + 8, 0x7000000); }},
      {"needed version's aux next outside",
       [&](Library &l) {
         const std::size_t v = l.At(l.Value(kVerNeed));
         // vn_aux is relative to the verneed entry; in the aux entry, +8 is vna_name and +12 is
         // vna_next.
         const std::size_t aux = v + std::size_t(l.U(v + 8, 4));
         Put32(l.b, aux + 12, 0x7000000);
       }},
      {"needed version's name past the strings",
       [&](Library &l) {
         const std::size_t v = l.At(l.Value(kVerNeed));
         Put32(l.b, v + std::size_t(l.U(v + 8, 4)) + 8, 0x7fffffff);
       }},
      {"relocation of an unknown type after the relative ones",
       [&](Library &l) { Put64(l.b, l.At(l.Value(kRela)) + l.Value(kRelaSz) - 16, 0xff); }},
      {"DT_RELACOUNT past the relative ones", [&](Library &l) { l.SetValue(0x6ffffff9, l.Value(kRelaSz) / 24); }},
      {"lazy relocation of an unknown type", [&](Library &l) { Put64(l.b, l.At(l.Value(kJmpRel)) + 8, 0x1000000ffull); }},
      {"relocation's symbol name past the strings",
       [&](Library &l) {
         // r_info is at +8 and its symbol index is the high 32 bits, read here at +12. That
         // symbol's st_name, at offset 0 of its 24-byte entry, is then pushed past the strings.
         const std::uint64_t symbol = l.U(l.At(l.Value(kJmpRel)) + 12, 4);
         Put32(l.b, l.At(l.Value(kSymTab)) + 24 * symbol, 0x7fffffff);
       }},
      {"DT_VERNEED read as DT_VERDEF",
       [&](Library &l) { Put64(l.b, l.Dyn(kVerNeed), 0x6ffffffc), Put64(l.b, l.Dyn(kVerNeedNum), 0x6ffffffd); }},
      {"DT_VERDEF outside",
       [&](Library &l) { Put64(l.b, l.Dyn(kVerNeed), 0x6ffffffc), l.SetValue(0x6ffffffc, far); }},
      {"DT_VERSYM outside", [&](Library &l) { l.SetValue(0x6ffffff0, far); }},
      {"DT_HASH of the GNU table", [&](Library &l) { Put64(l.b, l.Dyn(kGnuHash), 4); }},
      {"DT_HASH outside", [&](Library &l) { Put64(l.b, l.Dyn(kGnuHash), 4), l.SetValue(4, far); }},
      {"DT_HASH with a billion buckets",
       [&](Library &l) { Put64(l.b, l.Dyn(kGnuHash), 4), Put32(l.b, l.At(l.Value(4)), 1000000000); }},
      {"no hash table", [&](Library &l) { Put64(l.b, l.Dyn(kGnuHash), 0x60000001); }},
      // The relocations' table read as packed relative ones.
      {"DT_RELR of the relocations",
       [&](Library &l) {
         // Retags DT_RELA, DT_RELASZ and DT_RELAENT as DT_RELR, DT_RELRSZ and DT_RELRENT with an
         // entry size of 8, so the RELA table is read as packed relative words.
         Put64(l.b, l.Dyn(kRela), 36), Put64(l.b, l.Dyn(kRelaSz), 35), Put64(l.b, l.Dyn(9), 37), l.SetValue(37, 8);
       }},
      {"DT_RELR outside",
       [&](Library &l) {
         Put64(l.b, l.Dyn(kRela), 36), Put64(l.b, l.Dyn(kRelaSz), 35), Put64(l.b, l.Dyn(9), 37), l.SetValue(37, 8);
         l.SetValue(36, far);
       }},
      {"DT_RELR writes outside",
       [&](Library &l) {
         Put64(l.b, l.Dyn(kRela), 36), Put64(l.b, l.Dyn(kRelaSz), 35), Put64(l.b, l.Dyn(9), 37), l.SetValue(37, 8);
         // One 8-byte word, which is even and so is read as an address; it is set to `far`.
         l.SetValue(35, 8);
         Put64(l.b, l.At(l.Value(36)), far);
       }},
      {"DT_RELR without DT_RELRENT", [&](Library &l) { Put64(l.b, l.Dyn(kRela), 36), Put64(l.b, l.Dyn(kRelaSz), 35); }},
      {"DT_RELAENT 16", [&](Library &l) { l.SetValue(9, 16); }},
      {"no DT_RELAENT", [&](Library &l) { Put64(l.b, l.Dyn(9), 0x60000001); }},
      {"no DT_SYMTAB", [&](Library &l) { Put64(l.b, l.Dyn(kSymTab), 0x60000001); }},
      {"no DT_STRTAB", [&](Library &l) { Put64(l.b, l.Dyn(kStrTab), 0x60000001); }},
      {"DT_FINI_ARRAY outside", [&](Library &l) { l.SetValue(26, far); }},
      {"section headers past the end", [](Library &l) { Put64(l.b, 40, l.b.size() + 4096); }},
      {"a billion sections", [](Library &l) { Put16(l.b, 60, 0); Put64(l.b, std::size_t(l.U(40, 8)) + 32, 1000000000); }},
  };
  // Counts damaged copies that ended in the box. The rest were served.
  int boxes = 0;
  for (const auto &[name, mutate] : variants) {
    Library copy = whole;
    mutate(copy);
    const Outcome outcome = StartWith(name, copy.b);
    // Only the intact library must be served, with exactly one look handed over.
    if (std::string(name) == "whole") {
      EXPECT_TRUE(outcome.box.isEmpty()) << outcome.cause.toStdString();
      EXPECT_EQ(outcome.looks, 1);
    } else if (!outcome.box.isEmpty()) {
      ++boxes;
      // A damaged copy may fail at either operation, since some damage only shows when AttachRes
      // runs.
      EXPECT_TRUE(outcome.box == SkinLibrary::missingOperationMessage("SkinH_SetAero") ||
                  outcome.box == SkinLibrary::missingOperationMessage("SkinH_AttachRes"))
          << name;
    }
  }
  // More than half of the variants must end in the box, so a loader that serves nearly everything
  // fails the test.
  EXPECT_GT(boxes, int(variants.size()) / 2);
}

// The old fuzzers' seeds, as the game meets them.
TEST(CraftedImage, SeedsEndInTheBoxOrServe) {
  // Every file in the seeds directory, in directory order. No outcome is required; only
  // StartWith's own expectations apply, such as the time limit and the write.
  for (const auto &entry : std::filesystem::directory_iterator(NUMVELLA_ELF_SEEDS))
    StartWith("seed " + entry.path().filename().string(), ReadFile(entry.path().string()));
}

}  // namespace
}  // namespace numvella
