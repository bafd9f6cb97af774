// What finding, checking and loading the skin library needs from the
// operating system.  The loader's policy (loader.cpp) is written once against
// these functions; linux/system.cpp and win32/system.cpp implement them, and
// the build picks one.  A function that can fail for a reason worth telling
// gives it in words, in `error`, for the one line that goes to standard
// error; the others say only whether they succeeded.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace numvella::library_system {

// The per-user data folder, or empty when there is none.
QString PerUserFolder();

// What a path names, found without opening it: opening a FIFO waits for a
// writer, opening a device can do things.
enum class Entry { Missing, EmptyFile, File, Other };
Entry Inspect(const QString &path);

// Closes what Open returned.
void Close(std::intptr_t handle);

// A file held open from its checks to its load, so that the file checked is
// the file loaded, whatever happens to its path meanwhile.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(std::intptr_t handle, QString path) : handle_(handle), path_(std::move(path)) {}
  OpenFile(OpenFile &&other) noexcept : handle_(other.release()), path_(std::move(other.path_)) {}
  OpenFile &operator=(OpenFile &&other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
      path_ = std::move(other.path_);
    }
    return *this;
  }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  ~OpenFile() { reset(); }

  bool isOpen() const { return handle_ != kNone; }
  std::intptr_t handle() const { return handle_; }
  const QString &path() const { return path_; }
  // Gives the handle up without closing it.
  std::intptr_t release() { return std::exchange(handle_, kNone); }
  void reset() {
    if (handle_ != kNone) Close(handle_);
    handle_ = kNone;
  }

  static constexpr std::intptr_t kNone = -1;

 private:
  std::intptr_t handle_ = kNone;
  QString path_;
};

// Opens path for reading without blocking, following a last link only when
// told to.  While it is open nobody can write the file, or (where the system
// allows it) rename or delete it.
OpenFile Open(const QString &path, bool followLink, QString &error);

// The whole content of an open regular file of at most `atMost` bytes;
// nothing for anything else.
std::optional<QByteArray> ReadWhole(const OpenFile &file, qint64 atMost);

// Why the open file, reached through its path, could have been put there or
// changed by someone other than the player (or the system's administrator);
// empty when it could not.  Covers the file, a link that led to it, and every
// folder on the way to either.
QString Untrusted(const OpenFile &file);

// The same for a file that would be written into dir.
QString UntrustedFolder(const QString &dir);

// Why the open file is not a whole library image for this machine, in this
// system's format; empty when it is one.
QString ImageProblem(const OpenFile &file);

// Whether dir (or, while it does not exist, the nearest folder above it) can
// never hold a library the system would load (a file system mounted noexec).
bool CannotHoldLibraries(const QString &dir);

// What writing a file may take away to make room: only an empty file (what a
// crash may leave), or anything that is not a folder with something in it.
enum class Replace { EmptyFileOnly, Anything };

// Writes bytes into dir under name so that no reader ever meets half a file
// and a start killed at any moment leaves no name behind, replacing what
// `replace` allows.  Whatever is at the name when the bytes are ready to be
// named is left there when `keep` says so (asked again if naming fails, as
// another start may have got there first), or (with EmptyFileOnly) when it
// is any other file; either counts as success.  A file size limit makes the
// write fail, never ends the program.  beforeNaming (tests) runs once the
// bytes are written, before the name.
bool WriteFileAtomically(const QString &dir, const QString &name, const QByteArray &bytes, Replace replace,
                         const std::function<bool()> &keep, const std::function<void()> &beforeNaming, QString &error);

// Creates dir and the folders above it that are missing, private to the
// player; lists what it created, deepest last, so a failure can take it away.
bool MakeFolders(const QString &dir, QStringList &created, QString &error);
void RemoveFolders(const QStringList &created);

// Loads the library from the open file itself, never again by its path.
// Null on failure, with the system's reason.
void *Load(OpenFile &file, QString &error);

// Loads a library from bytes without a file of the player's; null where the
// system cannot, with the reason.
void *LoadFromMemory(const QByteArray &bytes, QString &error);

// The address of the named operation in a loaded library, or null.
void *Symbol(void *library, const char *name);

// Containing a fault of the library's.  The loader decides what a fault is
// at each moment (FaultState) and what is said; the system catches a fault
// (a bad access, an illegal instruction, a trap, an abort, an exception
// nobody handles), writes, and starts the program again.
//
// What the system's handler does with a fault, on any thread:
//  - while `active` (a load or an operation runs): the fault is the
//    library's, whatever code it lies in: the Operation restart;
//  - else, once `loaded`, a fault whose instruction lies in [codeBegin,
//    codeEnd) or that a call from there led to (an abort) is the library's
//    (a thread of its own): the Library restart, or after the game has ended
//    (`atExit`) the AfterTheGame line and the end of the process with
//    `exitStatus`;
//  - any other fault is not the library's and is left alone.
struct FaultState {
  bool active = false;
  bool loaded = false;
  std::uintptr_t codeBegin = 0, codeEnd = 0;
  bool atExit = false;
  int exitStatus = 0;

  bool inCode(std::uintptr_t at) const { return at >= codeBegin && at < codeEnd; }
};

// A restart: `line` and the fault's name go to standard error, and the
// program is started again with `marker` (NAME=VALUE) in its environment,
// to show its error box and end with status 1.  AfterTheGame is only said:
// the game has ended, and nothing is started again.
enum class Whose { Operation, Library, AfterTheGame };

// Makes everything a restart takes beforehand: a fault's handler builds
// nothing.  Prepared before the state that uses it says so.
void PrepareRestart(Whose whose, const QByteArray &line, const QByteArray &marker);

// From now on every fault goes to the handler, which reads `state` (never
// destroyed) at the moment of the fault.  With savePrevious, what handled
// faults before is kept for RestoreHandlers.
void CatchFaults(const FaultState &state, bool savePrevious);
void RestoreHandlers();

// From any thread: does now what a fault would do, with `why` in place of
// the fault's name.  For a stretch that has not ended in time.
[[noreturn]] void StartAgain(Whose whose, const char *why);

// Where the loaded library's code lies, as mapped; begin >= end where that
// cannot be known.
std::pair<std::uintptr_t, std::uintptr_t> CodeOf(void *library);

}  // namespace numvella::library_system
