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
// told to.  On Windows, while it is open nobody can write the file, rename
// or delete it; on Linux the descriptor keeps the very file that was opened.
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

// Why the open file, as far as its headers tell, is not a library for this
// machine in this system's format (its format, class, machine, kind): a
// plainer reason than the system's loader gives.  Empty when it may be one;
// the loader, in the helper, says the rest.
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

// The helper process (helper.h), seen from the game.  The game's first one
// is started as early as the program can (before any thread of its own), so
// that it is ready when the first operation is called.
struct Helper {
  std::intptr_t process = -1;   // the process id, or a handle to it
  std::intptr_t channel = -1;   // what the game writes to and reads from
  std::intptr_t input = -1;     // where the system reads on a channel of its own
  std::intptr_t job = -1;       // what ends it with the game, where needed
  std::intptr_t watcher = -1;   // where the game is its debugger: the thread that is
  std::intptr_t starting = -1;  // where it is started in the background: until Started
  bool running() const { return process != -1 || starting != -1; }
};

// Whether the helper can load a library from bytes, with no file of the
// player's.
bool CanLoadFromMemory();

// Starts one; false with the system's reason when it cannot be started.
// Where starting a process is slow, it is started in the background and
// can be sent messages at once; Started then waits for it and says whether
// it could be started, with the system's reason when not.
bool StartHelper(Helper &helper, QString &error);
bool Started(Helper &helper, QString &error);

// Sends a whole message, with the open file to be loaded where one is given.
bool Send(Helper &helper, const QByteArray &message, const OpenFile *file);

// Waits at most `milliseconds` for something to read: true when there is
// (or the helper has ended, which the next read shows).
bool Readable(Helper &helper, int milliseconds);
// Reads what is there, at most `length` bytes; 0 once the helper has ended
// or closed its end, -1 on a read error.
qint64 Read(Helper &helper, char *out, qint64 length);

// Ends the helper if it is still running and, when asked how it ended,
// waits for it and says: by a fault ("SIGSEGV (Segmentation fault)",
// "access violation (0xC0000005)"), or with a status ("status 3").  Either
// way the helper is gone, or going and beyond reach.
struct Ending {
  bool crashed = false;
  QString how;
};
Ending End(Helper &helper, bool askHow = true);

// Run first in main: in a process started as the helper, serves the game
// and never returns.  Anywhere else (the program started by anyone, with
// any arguments) it returns at once.
void ServeIfHelper();

}  // namespace numvella::library_system
