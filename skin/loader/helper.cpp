// The helper's side: nothing but the library's load and its two operations.
// Plain C++ and the system's calls only: in a process forked from a running
// program nothing of Qt is started.
#include "skin/loader/helper.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "skin/library/skinh_look.h"
#include "skinh_export.h"

namespace numvella::skin_helper {

namespace {

// A thread of the library's may hand a look over while the helper answers.
std::mutex &writing() {
  static std::mutex &mutex = *new std::mutex;
  return mutex;
}

bool send(Type type, const void *payload = nullptr, std::size_t length = 0) {
  const std::lock_guard lock(writing());
  const Header header{kMagic, type, std::uint32_t(length)};
  return Write(&header, sizeof header) && (length == 0 || Write(payload, length));
}

template <typename T>
T take(const std::vector<char> &payload, std::size_t &at) {
  T value{};
  if (at + sizeof value <= payload.size()) std::memcpy(&value, payload.data() + at, sizeof value);
  at += sizeof value;
  return value;
}

// Says which operation is about to be entered, calls it, and says it has
// returned: whatever ends the helper in between is that operation's.
template <typename Operation, typename... Arguments>
void call(void *library, const char *name, Arguments... arguments) {
  // Sent ahead of a load that failed: the game asks again after the next.
  if (!library) return;
  auto *operation = reinterpret_cast<Operation *>(Symbol(library, name));
  if (!operation) {
    if (!send(kMissing)) End();
    return;
  }
  if (!send(kEntering)) End();
  operation(arguments...);
  if (!send(kReturned)) End();
}

}  // namespace

void Serve() noexcept {
  void *library = nullptr;
  for (;;) {
    Header header;
    std::intptr_t file = -1;
    if (!ReadHeader(header, file) || header.magic != kMagic || header.length > kMaxPayload) End();
    std::vector<char> payload(header.length);
    if (header.length > 0 && !Read(payload.data(), payload.size())) End();
    char why[512] = "";
    std::size_t at = 0;
    switch (header.type) {
      case kLoadFile:
      case kLoadMemory:
        if (library) End();  // one library per helper
        library = header.type == kLoadFile ? LoadFile(file, payload.data(), payload.size(), why)
                                           : LoadMemory(payload.data(), payload.size(), why);
        if (!(library ? send(kLoaded) : send(kLoadFailed, why, std::strlen(why)))) End();
        break;
      case kSetAero: call<int(int)>(library, kSetAeroName, take<std::int32_t>(payload, at)); break;
      case kAttachRes: {
        const auto a = take<std::int32_t>(payload, at), b = take<std::int32_t>(payload, at),
                   c = take<std::int32_t>(payload, at);
        const auto passwordLength = take<std::uint32_t>(payload, at);
        if (at > payload.size() || passwordLength > payload.size() - at) End();
        const std::string password(payload.data() + at, passwordLength);
        at += passwordLength;
        call<int(const unsigned char *, int, const char *, int, int, int)>(
            library, kAttachResName, reinterpret_cast<const unsigned char *>(payload.data() + at),
            int(payload.size() - at), password.c_str(), a, b, c);
        break;
      }
      case kDone:
        // Gone as soon as its work is done, the helper is gone by the time
        // the game looks, and takes nothing of the game's time.  After a
        // failed load the game has more to ask.
        if (library) End();
        break;
      default: End();
    }
  }
}

}  // namespace numvella::skin_helper

// What the library calls with its look, found by name in the executable that
// loaded it: here, the helper.  The look goes to the game, which draws it.
// Only the fields this program knows are sent, whatever size a newer library
// gives.
SKINH_EXPORT int NumvellaSkinHost_Apply(const SkinhLook *look) {
  if (look == nullptr || look->size < sizeof(SkinhLook)) return 1;
  SkinhLook known;
  std::memcpy(&known, look, sizeof known);
  known.size = sizeof known;
  if (!SkinhLookReadable(&known)) return 1;
  return numvella::skin_helper::send(numvella::skin_helper::kLook, &known, sizeof known) ? 0 : 1;
}
