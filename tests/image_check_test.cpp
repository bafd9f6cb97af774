// The library image checks on crafted images: each defect a loader would
// trip over is refused with its reason; whole images pass (crafted ones, the
// built skin library, every library this test has loaded, the MinGW-w64
// DLLs); and no image makes a check read more than its bound.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/image_check_fuzz.h"
#include "image_samples.h"
#include "skin/loader/image_check.h"

namespace numvella {
namespace {

using image::File;
using samples::Bytes;
using samples::Elf;
using samples::Pe;
using samples::Put16;
using samples::Put32;
using samples::Put64;

// Runs a check over `file` and fails the test if it read past its bound.
std::optional<std::string> Checked(const std::function<std::optional<std::string>(const File &)> &check,
                                   const File &file) {
  std::uint64_t read = 0;
  std::optional<std::string> problem = check(image::Counting(file, read));
  EXPECT_LE(read, image::kMaxImageCheckRead);
  return problem;
}

std::optional<std::string> Elf64(const Bytes &b) {
  return Checked([](const File &f) { return image::ElfProblem(f, image::kElfMachineX86_64); },
                 image::FileFromBytes(b.data(), b.size()));
}

std::optional<std::string> Pe64(const Bytes &b) {
  return Checked([](const File &f) { return image::PeProblem(f, image::kPeMachineAmd64); },
                 image::FileFromBytes(b.data(), b.size()));
}

struct Defect {
  const char *name;
  std::function<void(Bytes &)> mutate;
  const char *reason;  // a part of the message
};

void ExpectRefused(const Bytes &whole, const std::vector<Defect> &defects,
                   std::optional<std::string> (*check)(const Bytes &)) {
  for (const Defect &d : defects) {
    SCOPED_TRACE(d.name);
    Bytes b = whole;
    d.mutate(b);
    const std::optional<std::string> problem = check(b);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(d.reason), std::string::npos) << *problem;
    // No range in a message may have wrapped round.
    EXPECT_EQ(problem->find("to 1844674407370955"), std::string::npos) << *problem;
  }
}

TEST(ElfCheck, AWholeSharedObjectPasses) { EXPECT_EQ(Elf64(samples::MakeElf().bytes), std::nullopt); }

TEST(ElfCheck, RefusesWhatALoaderWouldTripOver) {
  auto phdr = [](int i, int field) { return Elf::Phdr(i) + std::size_t(field); };
  auto dynValue = [](int entry) { return Elf::Dyn(entry) + 8; };
  const std::vector<Defect> defects = {
      {"cut short", [](Bytes &b) { b.resize(40); }, "too short"},
      {"no magic", [](Bytes &b) { b[1] = 'X'; }, "not an ELF file"},
      {"aarch64", [](Bytes &b) { Put16(b, 18, 183); }, "built for another machine (aarch64)"},
      {"32-bit", [](Bytes &b) { b[4] = 1; }, "32-bit"},
      {"executable", [](Bytes &b) { Put16(b, 16, 2); }, "an executable, not a shared object"},
      {"no program headers", [](Bytes &b) { Put16(b, 56, 0); }, "no program headers"},
      {"too many program headers", [](Bytes &b) { Put16(b, 56, 0xffff); }, "65535 program headers, more than"},
      {"program headers past the end", [](Bytes &b) { Put64(b, 32, 0x10000); }, "past the end of the file"},
      {"program headers at the top of the address space", [](Bytes &b) { Put64(b, 32, ~std::uint64_t(0) - 10); },
       "224 bytes from byte 18446744073709551605"},
      {"segment past the end", [&](Bytes &b) { Put64(b, phdr(1, 32), 0x1000), Put64(b, phdr(1, 40), 0x1000); },
       "past the end of the file"},
      {"segment at the top of the file offsets", [&](Bytes &b) { Put64(b, phdr(1, 8), ~std::uint64_t(0)); },
       "from byte 18446744073709551615"},
      {"larger in the file than in memory", [&](Bytes &b) { Put64(b, phdr(1, 40), 8); }, "larger in the file"},
      {"loadable segments overlap", [&](Bytes &b) { Put64(b, phdr(1, 16), Elf::kData - 8); }, "overlap"},
      {"loadable segments unsorted",
       [&](Bytes &b) {
         Bytes first(b.begin() + Elf::Phdr(0), b.begin() + Elf::Phdr(1));
         std::copy(b.begin() + Elf::Phdr(1), b.begin() + Elf::Phdr(2), b.begin() + Elf::Phdr(0));
         std::copy(first.begin(), first.end(), b.begin() + Elf::Phdr(1));
       },
       "not in address order"},
      {"misaligned", [&](Bytes &b) { Put64(b, phdr(1, 16), Elf::kData + 0x1004); }, "not aligned"},
      {"an image of a terabyte", [&](Bytes &b) { Put64(b, phdr(1, 16), std::uint64_t(1) << 40); },
       "bytes of memory, more than"},
      {"no dynamic segment", [&](Bytes &b) { Put32(b, phdr(2, 0), 0); }, "no dynamic segment"},
      {"dynamic segment outside the image", [&](Bytes &b) { Put64(b, phdr(2, 16), 0x100000); },
       "dynamic segment 2 (address 0x100000, 176 bytes) lies outside every loadable segment"},
      {"huge GNU_RELRO", [&](Bytes &b) { Put64(b, phdr(3, 40), std::uint64_t(1) << 40); }, "(GNU_RELRO) segment 3"},
      {"no end to the dynamic entries", [](Bytes &b) { Put64(b, Elf::Dyn(Elf::kNull), 21); }, "no end marker"},
      {"DT_STRTAB outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kStrTab), 0x7000000); },
       "DT_STRTAB points outside the loaded image"},
      {"DT_STRSZ past the image", [&](Bytes &b) { Put64(b, dynValue(Elf::kStrSz), 0x100000); },
       "DT_STRTAB points outside the loaded image"},
      {"DT_SYMTAB outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kSymTab), 0x7000000); }, "DT_SYMTAB points outside"},
      {"DT_GNU_HASH outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kGnuHash), ~std::uint64_t(0)); },
       "DT_GNU_HASH points outside"},
      {"no hash table", [](Bytes &b) { Put64(b, Elf::Dyn(Elf::kGnuHash), 21); }, "no symbol hash table"},
      {"hash table without buckets", [](Bytes &b) { Put32(b, Elf::kHash, 0); }, "no buckets"},
      {"hash bucket past the image", [](Bytes &b) { Put32(b, Elf::kHash + 24, 0x100000); }, "hash chains"},
      {"DT_RELA outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kRela_), 0x7000000); }, "DT_RELA points outside"},
      {"relocation writes outside", [](Bytes &b) { Put64(b, Elf::kRela, 0x7000000); }, "writes outside"},
      {"relocation names a symbol past the table", [](Bytes &b) { Put64(b, Elf::kRela + 8, 9ull << 32 | 1); },
       "names symbol 9"},
      {"DT_INIT outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kInit), 0x7000000); }, "DT_INIT points outside"},
      {"DT_INIT into data", [&](Bytes &b) { Put64(b, dynValue(Elf::kInit), Elf::kWord); }, "not executable"},
      {"DT_NEEDED past the strings", [&](Bytes &b) { Put64(b, dynValue(Elf::kNeeded), 25); },
       "DT_NEEDED names string 25"},
      {"string without an end", [](Bytes &b) { b[Elf::kStrings + Elf::kStringsSize - 1] = 'x'; },
       "does not end inside the string table"},
      {"symbol name past the strings", [](Bytes &b) { Put32(b, Elf::kSymbols + 24, 1000); }, "symbol 1 names"},
      {"section headers of another size", [](Bytes &b) { Put16(b, 58, 40); }, "section header entries of 40"},
      {"a billion sections", [](Bytes &b) { Put16(b, 60, 0), Put64(b, Elf::kSections + 32, 1000000000); },
       "1000000000 section headers, more than"},
      {"section past the end", [](Bytes &b) { Put64(b, Elf::kSections + 64 + 32, 0x10000); },
       "section 1 at bytes 288 to 65823 lies past the end"},
  };
  ExpectRefused(samples::MakeElf().bytes, defects, Elf64);
}

// The count that once made the check allocate it all: e_shnum 0 and section 0
// saying 10^9 sections, in a file of 100 GiB of which only the headers exist.
TEST(ElfCheck, ABillionSectionsInAHugeSparseFileAreRefusedWithoutReadingThem) {
  Bytes b = samples::MakeElf().bytes;
  const std::uint64_t size = std::uint64_t(100) << 30;
  const std::uint64_t sections = size - 4096;
  Put64(b, 40, sections);
  Put16(b, 60, 0);
  Bytes first(64, 0);
  Put64(first, 32, 1000000000);
  const File sparse{size, [&](std::uint64_t offset, void *out, std::size_t length) {
                      if (offset > size || length > size - offset) return false;
                      auto *o = static_cast<unsigned char *>(out);
                      for (std::size_t i = 0; i < length; ++i) {
                        const std::uint64_t at = offset + i;
                        o[i] = at < b.size() ? b[at] : at >= sections && at < sections + 64 ? first[at - sections] : 0;
                      }
                      return true;
                    }};
  const auto problem = Checked([](const File &f) { return image::ElfProblem(f, image::kElfMachineX86_64); }, sparse);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("1000000000 section headers"), std::string::npos) << *problem;
}

// A File over a file on disk, read only where a check asks.
File FileAt(std::ifstream &in) {
  in.seekg(0, std::ios::end);
  const auto size = std::uint64_t(in.tellg());
  return File{size, [&in](std::uint64_t offset, void *out, std::size_t length) {
                in.clear();
                in.seekg(std::streamoff(offset));
                in.read(static_cast<char *>(out), std::streamsize(length));
                return in.gcount() == std::streamsize(length);
              }};
}

TEST(ElfCheck, RealLibrariesPass) {
  std::vector<std::string> paths = {NUMVELLA_SKIN_LIBRARY};
  // Every shared object this test runs with: the C and C++ libraries, Qt,
  // the sanitizers' runtimes, the loader itself.
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *list) {
        if (info->dlpi_name && info->dlpi_name[0] == '/')
          static_cast<std::vector<std::string> *>(list)->push_back(info->dlpi_name);
        return 0;
      },
      &paths);
  ASSERT_GT(paths.size(), 3u);
  std::size_t whole = 0;
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.is_open());
    const File file = FileAt(in);
    // A library as large as Qt's holds more symbols than the bound lets a
    // check read; the skin library must pass whole.
    const std::optional<std::string> problem =
        Checked([](const File &f) { return image::ElfProblem(f, image::kElfMachineX86_64); }, file);
    if (path == NUMVELLA_SKIN_LIBRARY)
      EXPECT_EQ(problem, std::nullopt);
    else if (problem)
      EXPECT_NE(problem->find("would read more than"), std::string::npos) << *problem;
    else
      ++whole;
    // The same file for another machine is refused for that reason.
    EXPECT_EQ(image::ElfProblem(file, 183), std::optional<std::string>("built for another machine (x86-64)"));
  }
  EXPECT_GE(whole, 3u);  // the C library, the loader, the sanitizers' runtimes at least
}

TEST(PeCheck, AWholeDllPasses) { EXPECT_EQ(Pe64(samples::MakePe().bytes), std::nullopt); }

TEST(PeCheck, RefusesWhatALoaderWouldTripOver) {
  const std::size_t o = Pe::kOptional;
  const std::vector<Defect> defects = {
      {"empty", [](Bytes &b) { b.clear(); }, "no MZ header"},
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
      {"too many directories", [&](Bytes &b) { Put32(b, o + 108, 1000); }, "1000 data directories"},
      {"no sections", [](Bytes &b) { Put16(b, Pe::kCoff + 2, 0); }, "no sections"},
      {"too many sections", [](Bytes &b) { Put16(b, Pe::kCoff + 2, 0xffff); }, "65535 sections, more than 96"},
      {"section table past the headers", [](Bytes &b) { Put16(b, Pe::kCoff + 2, 20); }, "headers' size"},
      {"section past the end", [](Bytes &b) { Put32(b, Pe::Section(1) + 20, 0xfffffff0); },
       "section 1 at bytes 4294967280 to 4294967791 lies past the end"},
      {"sections overlap", [](Bytes &b) { Put32(b, Pe::Section(1) + 12, 0x1080); }, "overlap"},
      {"sections unsorted", [](Bytes &b) { Put32(b, Pe::Section(1) + 12, 0x800); }, "not in address order"},
      {"section past the image", [&](Bytes &b) { Put32(b, o + 56, 0x2080); }, "reaches past the image's size"},
      {"entry point outside", [&](Bytes &b) { Put32(b, o + 16, 0x2800); }, "entry point"},
      {"no export directory", [&](Bytes &b) { Put32(b, o + 112, 0), Put32(b, o + 116, 0); }, "no export directory"},
      {"export directory outside the image", [&](Bytes &b) { Put32(b, o + 112, 0xfffffff0); }, "data directory 0"},
      {"export directory outside the sections", [&](Bytes &b) { Put32(b, o + 112, 0x2800); },
       "the export directory (address 0x2800, 40 bytes) lies outside"},
      {"library name outside", [](Bytes &b) { Put32(b, Pe::kExportData + 12, 0x9000); }, "library's name"},
      {"too many exports", [](Bytes &b) { Put32(b, Pe::kExportData + 20, 0x7fffffff); }, "more than 65536 exports"},
      {"address table outside", [](Bytes &b) { Put32(b, Pe::kExportData + 28, 0x20fc); }, "exported addresses"},
      {"name table outside", [](Bytes &b) { Put32(b, Pe::kExportData + 32, 0xfffffffe); }, "exported names"},
      {"export outside", [](Bytes &b) { Put32(b, Pe::AtExport(Pe::kFunctions) + 4, 0x2f00); }, "export 1"},
      {"name outside", [](Bytes &b) { Put32(b, Pe::AtExport(Pe::kNames) + 4, 0x2fff); }, "exported name 1"},
      {"ordinal past the exports", [](Bytes &b) { Put16(b, Pe::AtExport(Pe::kOrdinals) + 2, 2); }, "ordinal 2"},
      {"name without an end",
       [](Bytes &b) { std::fill(b.begin() + Pe::AtExport(0x2070), b.begin() + Pe::AtExport(0x2100), 'A'); },
       "does not end inside its section"},
  };
  ExpectRefused(samples::MakePe().bytes, defects, Pe64);
}

// The DLLs the MinGW-w64 tool chain builds the Windows game with, where this
// machine has them.
TEST(PeCheck, RealDllsPass) {
  std::vector<std::string> paths;
  for (const char *folder : {"/usr/x86_64-w64-mingw32/lib", "/usr/lib/gcc/x86_64-w64-mingw32"}) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
      if (it->path().extension() == ".dll") paths.push_back(it->path().string());
  }
  if (paths.empty()) GTEST_SKIP() << "no MinGW-w64 DLLs here";
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    const File file = FileAt(in);
    EXPECT_EQ(Checked([](const File &f) { return image::PeProblem(f, image::kPeMachineAmd64); }, file), std::nullopt);
  }
}

}  // namespace
}  // namespace numvella
