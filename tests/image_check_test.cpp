// The library image checks on crafted images and on damaged copies of the
// built skin library.  Each ELF image is also loaded by the system's loader
// in a child process: the check must refuse every one that would end there
// in a fault, an assertion or a hang, and say plainly what kind of file it
// is; what the loader refuses cleanly itself is left to it.  Whole images
// pass (crafted ones, the built skin library, every library this test has
// loaded, the MinGW-w64 DLLs), and no image makes a check read more than its
// bound.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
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

// What the system's loader makes of an image, tried in a child process so
// that a crash or a hang ends only the child: it loads the file as the game
// does, and looks up the game's two operations.
struct Loaded {
  enum Kind { kLoaded, kRefused, kCrashed, kHung } kind;
  std::string text;  // the loader's reason, or how the child ended
  bool clean() const { return kind == kLoaded || kind == kRefused; }
};

Loaded LoadInChild(const Bytes &bytes) {
  char path[] = "/tmp/numvella-image-XXXXXX";
  const int fd = ::mkstemp(path);
  const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  if (fd >= 0) ::close(fd);
  // What the loader says on standard error when it ends the process itself.
  FILE *errors = std::tmpfile();
  int out[2];
  if (!written || !errors || ::pipe(out) != 0) {
    ADD_FAILURE() << "cannot set up the child";
    return {Loaded::kCrashed, "not tried"};
  }
  const int err = ::fileno(errors);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    ::dup2(err, 2);
    // A fault ends the child by its signal, whatever the sanitizers catch.
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) ::signal(s, SIG_DFL);
    void *library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    std::string said = library ? "L" : std::string("R") + ::dlerror();
    if (library) {
      ::dlsym(library, "SkinH_SetAero");
      ::dlsym(library, "SkinH_AttachRes");
    }
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  bool hung = true;
  for (int waited = 0; waited < 100; ++waited) {  // 10 s
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[512];
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) {
      hung = false;
      break;
    }
    said.append(chunk, std::size_t(n));
  }
  ::close(out[0]);
  if (hung) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::unlink(path);
  char line[300] = "";
  std::rewind(errors);
  (void)!std::fgets(line, sizeof line, errors);
  std::fclose(errors);
  if (char *end = std::strchr(line, '\n')) *end = 0;
  if (hung) return {Loaded::kHung, "hung"};
  if (WIFSIGNALED(status)) return {Loaded::kCrashed, std::string("crashed: ") + sigabbrev_np(WTERMSIG(status))};
  if (said.empty() || WEXITSTATUS(status) != 0)
    return {Loaded::kCrashed, "ended: status " + std::to_string(WEXITSTATUS(status)) + " (" + line + ")"};
  if (said[0] == 'L') return {Loaded::kLoaded, "loaded"};
  return {Loaded::kRefused, "refused: " + said.substr(1)};
}

// What the check says of an image, and whether the system's loader refused
// it where it could be tried here.
struct Verdict {
  std::optional<std::string> problem;
  std::optional<bool> loaderRefused;
};

// Checks `bytes`, then loads them whatever the check said, and says both:
// the check must refuse every image the loader cannot load without a crash
// or a hang.
Verdict CheckedAndLoaded(const std::string &name, const Bytes &bytes) {
  const std::optional<std::string> problem = Elf64(bytes);
  const Loaded loaded = LoadInChild(bytes);
  std::cout << "[ image    ] " << name << ": check " << (problem ? "\"" + *problem + "\"" : "passes") << "; loader "
            << loaded.text << "\n";
  EXPECT_TRUE(problem || loaded.clean()) << name << ": the check lets through an image that " << loaded.text;
  return {problem, loaded.kind == Loaded::kRefused};
}

struct Defect {
  const char *name;
  std::function<void(Bytes &)> mutate;
  const char *reason;  // a part of the message; none where the system's loader refuses it cleanly itself
};

using Check = std::function<Verdict(const std::string &name, const Bytes &)>;

void ExpectRefused(const Bytes &whole, const std::vector<Defect> &defects, const Check &check) {
  for (const Defect &d : defects) {
    SCOPED_TRACE(d.name);
    Bytes b = whole;
    d.mutate(b);
    const auto [problem, loaderRefused] = check(d.name, b);
    if (!d.reason) {
      EXPECT_TRUE(problem || loaderRefused.value_or(true)) << "neither the check nor the loader refuses it";
      continue;
    }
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
      {"aarch64", [](Bytes &b) { Put16(b, 18, 183); }, "built for another machine (ARM64)"},
      {"32-bit", [](Bytes &b) { b[4] = 1; }, "32-bit"},
      {"executable", [](Bytes &b) { Put16(b, 16, 2); }, "an executable, not a shared object"},
      {"no program headers", [](Bytes &b) { Put16(b, 56, 0); }, nullptr},
      {"too many program headers", [](Bytes &b) { Put16(b, 56, 0xffff); },
       "the program header table at bytes 64 to 3670023 lies past the end"},
      {"program headers past the end", [](Bytes &b) { Put64(b, 32, 0x10000); }, "past the end of the file"},
      {"program headers at the top of the address space", [](Bytes &b) { Put64(b, 32, ~std::uint64_t(0) - 10); },
       "224 bytes from byte 18446744073709551605"},
      {"segment past the end", [&](Bytes &b) { Put64(b, phdr(1, 32), 0x1000), Put64(b, phdr(1, 40), 0x1000); },
       "past the end of the file"},
      {"segment at the top of the file offsets", [&](Bytes &b) { Put64(b, phdr(1, 8), ~std::uint64_t(0)); },
       "from byte 18446744073709551615"},
      {"larger in the file than in memory", [&](Bytes &b) { Put64(b, phdr(1, 40), 8); }, nullptr},
      {"loadable segments overlap", [&](Bytes &b) { Put64(b, phdr(1, 16), Elf::kData - 8); },
       "overlap or are out of order"},
      {"loadable segments unsorted",
       [&](Bytes &b) {
         Bytes first(b.begin() + Elf::Phdr(0), b.begin() + Elf::Phdr(1));
         std::copy(b.begin() + Elf::Phdr(1), b.begin() + Elf::Phdr(2), b.begin() + Elf::Phdr(0));
         std::copy(first.begin(), first.end(), b.begin() + Elf::Phdr(1));
       },
       "overlap or are out of order"},
      {"misaligned", [&](Bytes &b) { Put64(b, phdr(1, 16), Elf::kData + 0x1004); }, nullptr},
      {"an image of a terabyte", [&](Bytes &b) { Put64(b, phdr(1, 16), std::uint64_t(1) << 40); }, nullptr},
      {"no dynamic segment", [&](Bytes &b) { Put32(b, phdr(2, 0), 0); }, nullptr},
      {"dynamic segment outside the image", [&](Bytes &b) { Put64(b, phdr(2, 16), 0x100000); },
       "the dynamic segment (address 0x100000, 176 bytes) lies outside"},
      {"huge GNU_RELRO", [&](Bytes &b) { Put64(b, phdr(3, 40), std::uint64_t(1) << 40); },
       "a segment at 0x1b8 (1099511627776 bytes) lies outside the image"},
      {"no end to the dynamic entries", [](Bytes &b) { Put64(b, Elf::Dyn(Elf::kNull), 21); }, nullptr},
      {"DT_STRTAB outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kStrTab), 0x7000000); },
       "dynamic entry 0x5 points outside the image"},
      {"DT_STRSZ past the image", [&](Bytes &b) { Put64(b, dynValue(Elf::kStrSz), 0x100000); },
       "dynamic entry 0x5 points outside the image"},
      {"DT_SYMTAB outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kSymTab), 0x7000000); },
       "dynamic entry 0x6 points outside"},
      {"DT_GNU_HASH outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kGnuHash), ~std::uint64_t(0)); },
       "dynamic entry 0x6ffffef5 points outside"},
      {"no hash table", [](Bytes &b) { Put64(b, Elf::Dyn(Elf::kGnuHash), 21); }, nullptr},
      {"hash table without buckets", [](Bytes &b) { Put32(b, Elf::kHash, 0); }, nullptr},
      {"hash bucket past the image", [](Bytes &b) { Put32(b, Elf::kHash + 24, 0x100000); }, nullptr},
      {"DT_RELA outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kRela_), 0x7000000); },
       "dynamic entry 0x7 points outside"},
      {"relocation writes outside", [](Bytes &b) { Put64(b, Elf::kRela, 0x7000000); },
       "writes outside the image's writable data"},
      {"relocation names a symbol past the table", [](Bytes &b) { Put64(b, Elf::kRela + 8, 9ull << 32 | 1); }, nullptr},
      {"DT_INIT outside", [&](Bytes &b) { Put64(b, dynValue(Elf::kInit), 0x7000000); },
       "dynamic entry 0xc points outside"},
      {"DT_INIT into data", [&](Bytes &b) { Put64(b, dynValue(Elf::kInit), Elf::kWord); },
       "dynamic entry 0xc points outside"},
      {"DT_NEEDED past the strings", [&](Bytes &b) { Put64(b, dynValue(Elf::kNeeded), 25); },
       "dynamic entry 0x1 names string 25"},
      {"string without an end", [](Bytes &b) { b[Elf::kStrings + Elf::kStringsSize - 1] = 'x'; }, nullptr},
      {"symbol name past the strings", [](Bytes &b) { Put32(b, Elf::kSymbols + 24, 1000); }, nullptr},
      {"section headers of another size", [](Bytes &b) { Put16(b, 58, 40); }, nullptr},
      {"a billion sections", [](Bytes &b) { Put16(b, 60, 0), Put64(b, Elf::kSections + 32, 1000000000); }, nullptr},
      {"section past the end", [](Bytes &b) { Put64(b, Elf::kSections + 64 + 32, 0x10000); }, nullptr},
  };
  ExpectRefused(samples::MakeElf().bytes, defects, CheckedAndLoaded);
}

// The count that once made the check allocate it all: e_shnum 0 and section 0
// saying 10^9 sections, in a file of 100 GiB of which only the headers exist.
// No loader reads the sections: the check passes the file within its bound.
TEST(ElfCheck, ABillionSectionsInAHugeSparseFileAreNotRead) {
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
  EXPECT_EQ(Checked([](const File &f) { return image::ElfProblem(f, image::kElfMachineX86_64); }, sparse),
            std::nullopt);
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

// The built skin library, with its parts found from its own headers, so a
// test can break one of them the way a damaged or crafted copy would.
struct Library {
  Bytes b;
  std::uint64_t U(std::size_t at, int size) const {
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | b.at(at + std::size_t(i));
    return v;
  }
  std::size_t Phdr(int i) const { return std::size_t(U(32, 8)) + 56 * std::size_t(i); }
  int Segments() const { return int(U(56, 2)); }
  // The first program header of `type`, or -1.
  int Segment(std::uint32_t type) const {
    for (int i = 0; i < Segments(); ++i)
      if (U(Phdr(i), 4) == type) return i;
    return -1;
  }
  // The file offset of the loaded address `vaddr`.
  std::size_t At(std::uint64_t vaddr) const {
    for (int i = 0; i < Segments(); ++i) {
      const std::size_t p = Phdr(i);
      if (U(p, 4) == 1 && vaddr >= U(p + 16, 8) && vaddr < U(p + 16, 8) + U(p + 32, 8))
        return std::size_t(U(p + 8, 8) + vaddr - U(p + 16, 8));
    }
    throw std::out_of_range("address outside the file");
  }
  // The file offset of the first dynamic entry of `tag`.
  std::size_t Dyn(std::int64_t tag) const {
    const std::size_t dynamic = std::size_t(U(Phdr(Segment(2)) + 8, 8));
    for (std::size_t at = dynamic;; at += 16) {
      if (std::int64_t(U(at, 8)) == tag) return at;
      if (U(at, 8) == 0) throw std::out_of_range("no dynamic entry " + std::to_string(tag));
    }
  }
  std::uint64_t Value(std::int64_t tag) const { return U(Dyn(tag) + 8, 8); }
  void SetValue(std::int64_t tag, std::uint64_t v) { Put64(b, Dyn(tag) + 8, v); }
};

Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Damaged and crafted copies of the real library, each ending in a refusal
// (the check's or the system loader's) and never in a crash or a hang.
TEST(ElfCheck, DamagedCopiesOfTheSkinLibraryAreRefusedCleanly) {
  Library whole{ReadFile(NUMVELLA_SKIN_LIBRARY)};
  ASSERT_GT(whole.b.size(), 4096u);
  const int code = whole.Segment(1) + 1;  // the second loadable segment
  ASSERT_EQ(whole.U(whole.Phdr(code), 4), 1u);
  const std::uint64_t far = 0x70000000;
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
         const std::size_t table = std::size_t(l.U(32, 8)), size = 56 * std::size_t(l.Segments());
         Bytes copy(l.b.begin() + std::ptrdiff_t(table), l.b.begin() + std::ptrdiff_t(table + size));
         Put64(l.b, 32, l.b.size());
         l.b.insert(l.b.end(), copy.begin(), copy.end());
       }},
      {"PT_PHDR outside the loaded segments",
       [](Library &l) {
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
         Bytes first(l.b.begin() + std::ptrdiff_t(l.Phdr(0)), l.b.begin() + std::ptrdiff_t(l.Phdr(1)));
         std::copy(l.b.begin() + std::ptrdiff_t(l.Phdr(code)), l.b.begin() + std::ptrdiff_t(l.Phdr(code) + 56),
                   l.b.begin() + std::ptrdiff_t(l.Phdr(0)));
         std::copy(first.begin(), first.end(), l.b.begin() + std::ptrdiff_t(l.Phdr(code)));
       }},
      {"misaligned segment", [&](Library &l) { Put64(l.b, l.Phdr(code) + 16, l.U(l.Phdr(code) + 16, 8) + 4); }},
      {"alignment not a power of two", [&](Library &l) { Put64(l.b, l.Phdr(code) + 48, 0x1800); }},
      {"an image of a terabyte",
       [](Library &l) {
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
         const std::size_t p = l.Phdr(l.Segment(0x6474e552));
         Put64(l.b, p + 40, l.U(p + 16, 8) + 0x10000);
         Put64(l.b, p + 16, 0);
       }},
      {"huge PT_GNU_EH_FRAME", [](Library &l) { Put64(l.b, l.Phdr(l.Segment(0x6474e550)) + 40, std::uint64_t(1) << 40); }},
      {"PT_NOTE outside the image", [](Library &l) { Put64(l.b, l.Phdr(l.Segment(4)) + 16, 0x7000000); }},
      {"PT_TLS outside the image",
       [](Library &l) {
         const std::size_t p = l.Phdr(l.Segment(4));
         Put32(l.b, p, 7);
         Put64(l.b, p + 16, 0x7000000);
         Put64(l.b, p + 48, 8);
       }},
      {"no DT_NULL",
       [](Library &l) {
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
         const std::size_t h = l.At(l.Value(kGnuHash));
         const std::size_t buckets = h + 16 + 8 * std::size_t(l.U(h + 8, 4));
         for (std::size_t i = 0; i < l.U(h, 4); ++i) Put32(l.b, buckets + 4 * i, 0x100000);
       }},
      {"hash chains without an end",
       [&](Library &l) {
         const std::size_t h = l.At(l.Value(kGnuHash));
         const std::size_t chains = h + 16 + 8 * std::size_t(l.U(h + 8, 4)) + 4 * std::size_t(l.U(h, 4));
         for (std::size_t at = chains; at < std::size_t(l.At(l.Value(kSymTab))); at += 4)
           Put32(l.b, at, l.U(at, 4) & ~1u);
       }},
      {"symbol name past the strings", [&](Library &l) { Put32(l.b, l.At(l.Value(kSymTab)) + 24, 0x7fffffff); }},
      {"every symbol name past the strings",
       [&](Library &l) {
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
         const std::size_t v = l.At(l.Value(kVerNeed));
         Put32(l.b, v + 12, 0x7000000);
       }},
      {"needed version's file name past the strings",
       [&](Library &l) { Put32(l.b, l.At(l.Value(kVerNeed)) + 4, 0x7fffffff); }},
      {"needed version's aux outside", [&](Library &l) { Put32(l.b, l.At(l.Value(kVerNeed)) + 8, 0x7000000); }},
      {"needed version's aux next outside",
       [&](Library &l) {
         const std::size_t v = l.At(l.Value(kVerNeed));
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
  for (const auto &[name, mutate] : variants) {
    SCOPED_TRACE(name);
    Library copy = whole;
    mutate(copy);
    const std::optional<std::string> problem = CheckedAndLoaded(name, copy.b).problem;
    if (std::string(name) == "whole") { EXPECT_EQ(problem, std::nullopt); }
  }
}

// The fuzzers' seeds, as the system's loader meets them.
TEST(ElfCheck, FuzzSeedsAreLoadedOrRefusedCleanly) {
  for (const auto &entry : std::filesystem::directory_iterator(NUMVELLA_ELF_SEEDS))
    CheckedAndLoaded("seed " + entry.path().filename().string(), ReadFile(entry.path().string()));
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
  ExpectRefused(samples::MakePe().bytes, defects, [](const std::string &, const Bytes &b) {
    return Verdict{Pe64(b), std::nullopt};
  });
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
