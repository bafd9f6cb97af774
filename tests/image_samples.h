// The smallest whole library images the image checks accept, built byte by
// byte, with the places of their parts, so a test can break one part at a
// time.  Used by the checks' test and to make the fuzzers' seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace numvella::samples {

using Bytes = std::vector<unsigned char>;

inline void Put(Bytes &b, std::size_t at, std::uint64_t value, int size) {
  if (b.size() < at + size) b.resize(at + size);
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<unsigned char>(value >> (8 * i));
}
inline void Put16(Bytes &b, std::size_t at, std::uint64_t v) { Put(b, at, v, 2); }
inline void Put32(Bytes &b, std::size_t at, std::uint64_t v) { Put(b, at, v, 4); }
inline void Put64(Bytes &b, std::size_t at, std::uint64_t v) { Put(b, at, v, 8); }
inline void PutText(Bytes &b, std::size_t at, const std::string &text) {
  if (b.size() < at + text.size() + 1) b.resize(at + text.size() + 1);
  std::memcpy(b.data() + at, text.c_str(), text.size() + 1);
}

// A shared object of two loadable segments (code, then data) whose virtual
// addresses equal their file offsets:
//   code: headers, string table, two symbols, a GNU hash table, one
//         relocation and one instruction;
//   data: the dynamic entries (under GNU_RELRO) and the word the
//         relocation writes;
// then two section headers.
struct Elf {
  Bytes bytes;
  // Where each part starts, in the file and in memory alike.
  static constexpr std::size_t kPhdrs = 64;       // LOAD code, LOAD data, DYNAMIC, GNU_RELRO
  static constexpr std::size_t kStrings = 0x120;  // "\0libc.so.6\0SkinH_SetAero\0"
  static constexpr std::size_t kStringsSize = 25;
  static constexpr std::size_t kSymbols = 0x140;
  static constexpr std::size_t kHash = 0x170;
  static constexpr std::size_t kRela = 0x198;
  static constexpr std::size_t kCode = 0x1b0;
  static constexpr std::size_t kData = 0x1b8;     // second segment
  static constexpr std::size_t kDynamic = 0x1b8;  // 11 entries of 16 bytes
  static constexpr std::size_t kWord = 0x268;
  static constexpr std::size_t kSections = 0x270;

  static std::size_t Phdr(int i) { return kPhdrs + 56 * std::size_t(i); }
  static std::size_t Dyn(int i) { return kDynamic + 16 * std::size_t(i); }
  // The dynamic entries, in order.
  enum Entry { kNeeded, kStrTab, kStrSz, kSymTab, kSymEnt, kGnuHash, kRela_, kRelaSz, kRelaEnt, kInit, kNull };
};

inline Elf MakeElf(std::uint16_t machine = 62) {
  Elf e;
  Bytes &b = e.bytes;
  b.assign(Elf::kSections + 2 * 64, 0);
  std::memcpy(b.data(),
              "\x7f"
              "ELF\x02\x01\x01",
              7);
  Put16(b, 16, 3);  // ET_DYN
  Put16(b, 18, machine);
  Put32(b, 20, 1);
  Put64(b, 32, Elf::kPhdrs);
  Put64(b, 40, Elf::kSections);
  Put16(b, 52, 64);
  Put16(b, 54, 56);
  Put16(b, 56, 4);
  Put16(b, 58, 64);
  Put16(b, 60, 2);
  Put16(b, 62, 0);
  auto phdr = [&](int i, std::uint32_t type, std::uint32_t flags, std::uint64_t at, std::uint64_t size,
                  std::uint64_t align) {
    const std::size_t p = Elf::Phdr(i);
    Put32(b, p, type);
    Put32(b, p + 4, flags);
    Put64(b, p + 8, at);
    Put64(b, p + 16, at);
    Put64(b, p + 24, at);
    Put64(b, p + 32, size);
    Put64(b, p + 40, size);
    Put64(b, p + 48, align);
  };
  phdr(0, 1, 5, 0, Elf::kData, 8);                            // code: read, execute
  phdr(1, 1, 6, Elf::kData, Elf::kSections - Elf::kData, 8);  // data: read, write
  phdr(2, 2, 6, Elf::kDynamic, 11 * 16, 8);
  phdr(3, 0x6474e552, 4, Elf::kDynamic, 11 * 16, 1);

  std::memcpy(b.data() + Elf::kStrings, "\0libc.so.6\0SkinH_SetAero", Elf::kStringsSize);
  // Symbol 1: SkinH_SetAero, a global function at the code.
  Put32(b, Elf::kSymbols + 24, 11);
  b[Elf::kSymbols + 24 + 4] = 0x12;
  Put16(b, Elf::kSymbols + 24 + 6, 1);
  Put64(b, Elf::kSymbols + 24 + 8, Elf::kCode);
  Put64(b, Elf::kSymbols + 24 + 16, 1);
  // GNU hash: one bucket, symbols from 1, one filter word that lets all through.
  Put32(b, Elf::kHash, 1);
  Put32(b, Elf::kHash + 4, 1);
  Put32(b, Elf::kHash + 8, 1);
  Put32(b, Elf::kHash + 12, 6);
  Put64(b, Elf::kHash + 16, ~std::uint64_t(0));
  Put32(b, Elf::kHash + 24, 1);               // bucket 0 -> symbol 1
  Put32(b, Elf::kHash + 28, 0x1f2b6b4e | 1);  // its chain ends there
  Put64(b, Elf::kRela, Elf::kWord);           // R_X86_64_RELATIVE at the word
  Put64(b, Elf::kRela + 8, 8);
  Put64(b, Elf::kRela + 16, Elf::kCode);
  b[Elf::kCode] = 0xc3;  // ret

  const std::uint64_t entries[][2] = {{1, 1},
                                      {5, Elf::kStrings},
                                      {10, Elf::kStringsSize},
                                      {6, Elf::kSymbols},
                                      {11, 24},
                                      {0x6ffffef5, Elf::kHash},
                                      {7, Elf::kRela},
                                      {8, 24},
                                      {9, 24},
                                      {12, Elf::kCode},
                                      {0, 0}};
  for (int i = 0; i <= Elf::kNull; ++i) {
    Put64(b, Elf::Dyn(i), entries[i][0]);
    Put64(b, Elf::Dyn(i) + 8, entries[i][1]);
  }
  // Section 1 holds the string table.
  const std::size_t s1 = Elf::kSections + 64;
  Put32(b, s1 + 4, 3);  // SHT_STRTAB
  Put64(b, s1 + 16, Elf::kStrings);
  Put64(b, s1 + 24, Elf::kStrings);
  Put64(b, s1 + 32, Elf::kStringsSize);
  return e;
}

// A PE32+ DLL: headers, a code section and a section holding the export
// directory with two named exports.
struct Pe {
  Bytes bytes;
  static constexpr std::size_t kCoff = 0x44;  // after "PE\0\0" at 0x40
  static constexpr std::size_t kOptional = 0x58;
  static constexpr std::size_t kSectionTable = 0x148;  // two of 40 bytes
  static constexpr std::size_t kText = 0x200;          // file offset; address 0x1000
  static constexpr std::size_t kExportData = 0x400;    // file offset; address 0x2000
  static std::size_t Section(int i) { return kSectionTable + 40 * std::size_t(i); }
  // File offset of an address in the export section.
  static std::size_t AtExport(std::uint32_t rva) { return kExportData + (rva - 0x2000); }
  // The export directory's address tables.
  static constexpr std::uint32_t kFunctions = 0x2028, kNames = 0x2030, kOrdinals = 0x2038;
};

inline Pe MakePe(std::uint16_t machine = 0x8664) {
  Pe p;
  Bytes &b = p.bytes;
  b.assign(0x600, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3c, 0x40);
  std::memcpy(b.data() + 0x40, "PE\0\0", 4);
  Put16(b, Pe::kCoff, machine);
  Put16(b, Pe::kCoff + 2, 2);        // sections
  Put16(b, Pe::kCoff + 16, 240);     // optional header size
  Put16(b, Pe::kCoff + 18, 0x2022);  // executable image, large addresses, DLL
  const std::size_t o = Pe::kOptional;
  Put16(b, o, 0x20b);
  Put32(b, o + 16, 0x1000);  // entry point
  Put64(b, o + 24, 0x180000000);
  Put32(b, o + 32, 0x1000);
  Put32(b, o + 36, 0x200);
  Put32(b, o + 56, 0x3000);  // image size
  Put32(b, o + 60, 0x200);   // headers size
  Put16(b, o + 68, 3);       // console subsystem
  Put32(b, o + 108, 16);
  Put32(b, o + 112, 0x2000);  // export directory
  Put32(b, o + 116, 0x100);
  auto section = [&](int i, const char *name, std::uint32_t rva, std::uint32_t at, std::uint32_t flags) {
    const std::size_t s = Pe::Section(i);
    std::memcpy(b.data() + s, name, std::strlen(name));
    Put32(b, s + 8, 0x100);
    Put32(b, s + 12, rva);
    Put32(b, s + 16, 0x200);
    Put32(b, s + 20, at);
    Put32(b, s + 36, flags);
  };
  section(0, ".text", 0x1000, Pe::kText, 0x60000020);
  section(1, ".edata", 0x2000, Pe::kExportData, 0x40000040);
  b[Pe::kText] = 0xc3;
  b[Pe::kText + 1] = 0xc3;
  const std::size_t d = Pe::kExportData;
  Put32(b, d + 12, 0x2050);  // the library's name
  Put32(b, d + 16, 1);       // ordinal base
  Put32(b, d + 20, 2);
  Put32(b, d + 24, 2);
  Put32(b, d + 28, Pe::kFunctions);
  Put32(b, d + 32, Pe::kNames);
  Put32(b, d + 36, Pe::kOrdinals);
  Put32(b, Pe::AtExport(Pe::kFunctions), 0x1000);
  Put32(b, Pe::AtExport(Pe::kFunctions) + 4, 0x1001);
  Put32(b, Pe::AtExport(Pe::kNames), 0x2060);
  Put32(b, Pe::AtExport(Pe::kNames) + 4, 0x2070);
  Put16(b, Pe::AtExport(Pe::kOrdinals), 0);
  Put16(b, Pe::AtExport(Pe::kOrdinals) + 2, 1);
  PutText(b, Pe::AtExport(0x2050), "SkinH_EL.dll");
  PutText(b, Pe::AtExport(0x2060), "SkinH_AttachRes");
  PutText(b, Pe::AtExport(0x2070), "SkinH_SetAero");
  return p;
}

}  // namespace numvella::samples
