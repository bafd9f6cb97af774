// The helper: this very program in a process of its own, which loads the
// skin library, calls its operations and hands the look back.  The game's
// process never maps the library; whatever the library does (a crash, a
// hang, an exit, a thread that faults later) happens to the helper, and the
// game sees only what arrives on the channel, or that nothing does.
//
// The channel carries messages: a header (kMagic, a type, the payload's
// length) and the payload.  The game asks, in order: load a file or bytes,
// then call an operation; the helper answers each.  When the game closes its
// end, or has said that nothing more comes and the library has served, the
// helper ends at once, without running the library's destructors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace numvella::skin_helper {

inline constexpr std::uint32_t kMagic = 0x4e565348;  // "NVSH"

// The library's two operations, by the names it exports.
inline constexpr char kSetAeroName[] = "SkinH_SetAero";
inline constexpr char kAttachResName[] = "SkinH_AttachRes";

enum Type : std::uint32_t {
  // From the game.
  kLoadFile = 1,    // the open file comes with it (a descriptor, or its path)
  kLoadMemory = 2,  // payload: the library's bytes
  kSetAero = 3,     // payload: int32 on
  kAttachRes = 4,   // payload: int32 a, b, c; uint32 password length; password; data
  kDone = 5,        // nothing more comes: once a library has served, the helper ends
  // From the helper.
  kLoaded = 10,
  kLoadFailed = 11,  // payload: the reason, UTF-8
  kMissing = 12,     // the library has no such operation
  kEntering = 13,    // the operation is about to be called
  kLook = 14,        // payload: one SkinhLook
  kReturned = 15,
};

struct Header {
  std::uint32_t magic = kMagic;
  std::uint32_t type = 0;
  std::uint32_t length = 0;
};

// The most either side takes in one payload: a library or a skin file.
inline constexpr std::uint32_t kMaxPayload = 64u << 20;

// The helper's side of the channel, as the system gives it.
bool Read(void *out, std::size_t length);
bool Write(const void *data, std::size_t length);
// Reads a message's header, and the file that came with it if any (-1 when
// none).
bool ReadHeader(Header &header, std::intptr_t &file);

// Loads the library from the file that came with a kLoadFile message (its
// payload, a path where the system passes one), or from bytes; null with
// the system's reason.
void *LoadFile(std::intptr_t file, const char *payload, std::size_t length, char (&why)[512]);
void *LoadMemory(const char *bytes, std::size_t length, char (&why)[512]);
void *Symbol(void *library, const char *name);

// Ends the helper at once: no destructor, no library detach code.
[[noreturn]] void End();

// The helper's work, once the system has set up its channel.  Nothing
// unwinds out of it: an exception the library lets escape ends the helper
// (std::terminate), never runs on into the code that started it.
[[noreturn]] void Serve() noexcept;

}  // namespace numvella::skin_helper
