// The skin library's system on Linux: files through descriptors, libraries
// through dlopen on /proc/self/fd/N, so the loader maps the very file that
// was opened and checked, not whatever its path names a moment later.
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "skin/loader/image_check.h"
#include "skin/loader/system.h"

extern char **environ;

#ifndef MFD_EXEC  // Linux 6.3; older headers lack both
#define MFD_NOEXEC_SEAL 0x0008U
#define MFD_EXEC 0x0010U
#endif

namespace numvella::library_system {

namespace {

constexpr unsigned kMemfdExec = MFD_EXEC;
constexpr unsigned kMemfdNoExecSeal = MFD_NOEXEC_SEAL;

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

int fdOf(const OpenFile &file) { return int(file.handle()); }

// An open file descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd &&other) noexcept : fd_(other.release()) {}
  Fd &operator=(Fd &&other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Opens for reading without following a last link unless told to, and
// without blocking: a FIFO, a device or a socket answers at once (or fails).
Fd openForReading(int dirfd, const QByteArray &name, bool followLink) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!followLink) flags |= O_NOFOLLOW;
  return Fd(::openat(dirfd, name.constData(), flags));
}

// A write past the file size limit (ulimit -f) raises SIGXFSZ, which ends
// the program.  Ignored, the write fails with EFBIG instead, and the caller
// goes on as after any failed write.  The previous disposition comes back.
class FileSizeLimitSignalIgnored {
 public:
  FileSizeLimitSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    restore_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
  }
  ~FileSizeLimitSignalIgnored() {
    if (restore_) ::sigaction(SIGXFSZ, &previous_, nullptr);
  }
  FileSizeLimitSignalIgnored(const FileSizeLimitSignalIgnored &) = delete;
  FileSizeLimitSignalIgnored &operator=(const FileSizeLimitSignalIgnored &) = delete;

 private:
  struct sigaction previous_ {};
  bool restore_ = false;
};

bool writeAll(int fd, const QByteArray &bytes) {
  FileSizeLimitSignalIgnored writing;
  const char *p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

bool readAt(int fd, void *buffer, size_t size, off_t offset) {
  auto *out = static_cast<char *>(buffer);
  while (size > 0) {
    const ssize_t got = ::pread(fd, out, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    size -= size_t(got);
    offset += got;
  }
  return true;
}

// The machine this program runs on, as ELF numbers it: a library built for
// any other cannot be loaded into it.
constexpr std::uint16_t kThisMachine =
#if defined(__x86_64__)
    image::kElfMachineX86_64;
#elif defined(__aarch64__)
    183;  // EM_AARCH64
#elif defined(__riscv) && __riscv_xlen == 64
    243;  // EM_RISCV
#else
    0;  // no machine this game is built for: nothing passes
#endif

bool trustedOwner(uid_t uid) { return uid == geteuid() || uid == 0; }

QString owner(uid_t uid) { return QStringLiteral("user %1").arg(uid); }

// Why someone other than the player (or root) could change what the folders
// of an absolute path name: a folder owned by another user, a folder others
// may write that does not keep them from replacing entries (no sticky bit),
// or a link owned by another user.  Every folder from the root down to and
// including the one that holds the path's last name.
QString untrustedWay(const QString &absolutePath) {
  const QString folder = QFileInfo(absolutePath).path();
  QStringList steps = folder.split(u'/', Qt::SkipEmptyParts);
  QString at = QStringLiteral("/");
  for (int i = -1; i < steps.size(); ++i) {
    if (i >= 0) at = (at == QStringLiteral("/") ? at : at + u'/') + steps[i];
    struct stat st {};
    if (::lstat(nativePath(at).constData(), &st) != 0)
      return QStringLiteral("%1 cannot be examined (%2)").arg(at, errorText(errno));
    if (!trustedOwner(st.st_uid))
      return QStringLiteral("%1 %2 is owned by %3")
          .arg(S_ISLNK(st.st_mode) ? QStringLiteral("the link") : QStringLiteral("the folder"), at, owner(st.st_uid));
    if (S_ISDIR(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
      return QStringLiteral("others can write the folder %1").arg(at);
  }
  return {};
}

// The folders of the path as written, of the folders it leads to, and of
// the file that is really open (which may sit elsewhere by now).
QString untrustedFolders(const QString &path, const QString &realFile) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QString why = untrustedWay(absolute);
  if (why.isEmpty()) {
    const QString realFolder = QFileInfo(QFileInfo(absolute).path()).canonicalFilePath();
    if (!realFolder.isEmpty() && realFolder != QFileInfo(absolute).path())
      why = untrustedWay(realFolder + QStringLiteral("/x"));
  }
  if (why.isEmpty() && !realFile.isEmpty()) why = untrustedWay(realFile);
  return why;
}

// The file an open descriptor really refers to, wherever it is now.
QString realPathOf(int fd) {
  char buffer[4096];
  const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
  const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
  if (n <= 0 || size_t(n) >= sizeof buffer || buffer[0] != '/') return {};
  return QFile::decodeName(QByteArray(buffer, int(n)));
}

// Names of copies being written when no unnamed file can be made; what a
// killed start leaves of one is removed by a later start.
QString partPrefix(const QString &name) { return name + u'.'; }
const QString kPartSuffix = QStringLiteral(".part");

// Removes the copies that killed starts left half written in dir.  A start
// that is still writing one holds a lock on it, so only abandoned ones go.
void removeAbandonedParts(int dirfd, const QString &name) {
  const int listfd = ::dup(dirfd);
  if (listfd < 0) return;
  DIR *listing = ::fdopendir(listfd);
  if (!listing) {
    ::close(listfd);
    return;
  }
  QList<QByteArray> abandoned;
  while (const dirent *entry = ::readdir(listing)) {
    const QString found = QFile::decodeName(entry->d_name);
    if (!found.startsWith(partPrefix(name)) || !found.endsWith(kPartSuffix)) continue;
    Fd part = openForReading(dirfd, entry->d_name, false);
    struct stat st {};
    if (!part.valid() || ::fstat(part.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (::flock(part.get(), LOCK_EX | LOCK_NB) == 0) abandoned << QByteArray(entry->d_name);
  }
  ::closedir(listing);
  for (const QByteArray &part : abandoned) ::unlinkat(dirfd, part.constData(), 0);
}

enum class Cleared { Yes, Occupied, Failed };

Cleared clearName(int dirfd, const QByteArray &name, Replace replace, QString &error) {
  struct stat st {};
  if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Cleared::Yes;
    error = QStringLiteral("cannot examine what is there (%1)").arg(errorText(errno));
    return Cleared::Failed;
  }
  if (replace == Replace::EmptyFileOnly && !(S_ISREG(st.st_mode) && st.st_size == 0)) return Cleared::Occupied;
  if (::unlinkat(dirfd, name.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT)
    return Cleared::Yes;
  error = QStringLiteral("cannot remove what is in the way (%1)").arg(errorText(errno));
  return Cleared::Failed;
}

// What a contained fault says and the program is started again with, made
// beforehand: a signal handler may only call what is async-signal-safe, so it
// builds nothing.
struct Restart {
  QByteArray line;  // what the loader has to say, before the fault's name
  std::vector<QByteArray> keptEnvironment;
  std::vector<char *> environment;  // the process's own, with the marker

  void prepare(const QByteArray &what, const QByteArray &marker) {
    line = what;
    keptEnvironment.clear();
    environment.clear();
    const QByteArray markerPrefix = marker.left(marker.indexOf('=') + 1);
    for (char **entry = environ; entry && *entry; ++entry)
      if (!QByteArray(*entry).startsWith(markerPrefix)) keptEnvironment.emplace_back(*entry);
    keptEnvironment.push_back(marker);
    for (QByteArray &entry : keptEnvironment) environment.push_back(entry.data());
    environment.push_back(nullptr);
  }
};

struct FaultExit {
  Restart restarts[3];  // by Whose
  const FaultState *state = nullptr;
  QByteArray program;
  std::vector<char *> arguments;
  std::vector<char> alternateStack;  // a fault may be a stack overflow
  struct sigaction previous[8]{};
};

constexpr int kFaultSignals[8] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU};

// Never destroyed: the library's destructors run after the program's own
// static objects are gone, and a fault in them still needs all of this.
FaultExit &faultExit() {
  static FaultExit &exit = *new FaultExit;
  return exit;
}

void writeString(const char *text, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= size_t(n);
  }
}

void writeString(const char *text) { writeString(text, std::strlen(text)); }

const char *faultName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGABRT: return "SIGABRT (abort)";
    case SIGTRAP: return "SIGTRAP (breakpoint or trap)";
    case SIGSYS: return "SIGSYS (bad system call)";
    case SIGXCPU: return "SIGXCPU (CPU time limit)";
    default: return "a fatal signal";
  }
}

Restart &restartOf(Whose whose) { return faultExit().restarts[int(whose)]; }

void say(const Restart &restart, const char *why) {
  writeString(restart.line.constData(), size_t(restart.line.size()));
  writeString(why);
  writeString("\n");
}

[[noreturn]] void startAgain(Restart &restart) {
  FaultExit &exit = faultExit();
  // The new program starts with nothing blocked, whatever was blocked here.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve("/proc/self/exe", exit.arguments.data(), restart.environment.data());
  writeString("numvella: cannot start again to show the error box\n");
  ::_exit(1);
}

// Where the instruction that faulted lies.
std::uintptr_t faultingInstruction(void *context) {
  const auto *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
  return std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return std::uintptr_t(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// Whether the fault is the library's: its instruction lies in the library's
// code, or (an abort, a raise) a call on the way to it was made from there.
bool inLibrary(const FaultState &state, void *context) {
  if (state.inCode(faultingInstruction(context))) return true;
  void *frames[64];
  const int count = ::backtrace(frames, 64);
  for (int i = 0; i < count; ++i)
    if (state.inCode(reinterpret_cast<std::uintptr_t>(frames[i]))) return true;
  return false;
}

void onFault(int signal, siginfo_t *, void *context) {
  const FaultState &state = *faultExit().state;
  if (state.active) {
    say(restartOf(Whose::Operation), faultName(signal));
    startAgain(restartOf(Whose::Operation));
  }
  if (state.loaded && inLibrary(state, context)) {
    if (state.atExit) {
      say(restartOf(Whose::AfterTheGame), faultName(signal));
      ::_exit(state.exitStatus);
    }
    say(restartOf(Whose::Library), faultName(signal));
    startAgain(restartOf(Whose::Library));
  }
  // Not the library's: the signal's own action, as if nobody had looked.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  if (signal == SIGABRT || signal == SIGXCPU || signal == SIGSYS) ::raise(signal);  // not repeated by returning
}

// Room for the handler, whatever the system's own minimum.
size_t alternateStackSize() { return size_t(std::max<long>(::sysconf(_SC_SIGSTKSZ), 0)) + 65536; }

struct CodeRange {
  std::uintptr_t base, begin = UINTPTR_MAX, end = 0;
};

// A thread's own alternate signal stack, for as long as its start routine
// runs.  Without one a stack overflow on that thread cannot be caught (the
// handler would need the stack that has run out) and the kernel ends the
// process.  A thread that has one already (a sanitizer gives each its own)
// keeps it.
class ThreadAlternateStack {
 public:
  ThreadAlternateStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    stack_t mine{};
    mine.ss_size = alternateStackSize();
    mine.ss_sp = std::malloc(mine.ss_size);
    if (mine.ss_sp && ::sigaltstack(&mine, nullptr) == 0) memory_ = mine.ss_sp;
    else std::free(mine.ss_sp);
  }
  ~ThreadAlternateStack() {
    if (!memory_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    std::free(memory_);
  }
  ThreadAlternateStack(const ThreadAlternateStack &) = delete;
  ThreadAlternateStack &operator=(const ThreadAlternateStack &) = delete;

 private:
  void *memory_ = nullptr;
};

struct ThreadStart {
  void *(*routine)(void *);
  void *argument;
};

// Also left by pthread_exit and cancellation, which unwind through here.
void *startWithAlternateStack(void *started) {
  const ThreadStart start = *static_cast<ThreadStart *>(started);
  delete static_cast<ThreadStart *>(started);
  const ThreadAlternateStack stack;
  return start.routine(start.argument);
}

}  // namespace

QString PerUserFolder() {
  // Without a home folder the standard location is made up from the root of
  // the file system ("//.local/share/..."): the player has none then.
  if (qEnvironmentVariableIsEmpty("HOME") && !QDir::isAbsolutePath(qEnvironmentVariable("XDG_DATA_HOME"))) return {};
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

Entry Inspect(const QString &path) {
  struct stat st {};
  // Follows a link: a link the player put there is the player's choice (it
  // and its way are checked before anything is loaded).
  if (::stat(nativePath(path).constData(), &st) != 0) {
    struct stat link {};
    return ::lstat(nativePath(path).constData(), &link) == 0 ? Entry::Other : Entry::Missing;
  }
  if (!S_ISREG(st.st_mode)) return Entry::Other;
  return st.st_size == 0 ? Entry::EmptyFile : Entry::File;
}

void Close(std::intptr_t handle) { ::close(int(handle)); }

OpenFile Open(const QString &path, bool followLink, QString &error) {
  Fd fd = openForReading(AT_FDCWD, nativePath(path), followLink);
  if (!fd.valid()) {
    error = errorText(errno);
    return {};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = QStringLiteral("not a regular file");
    return {};
  }
  return OpenFile(fd.release(), path);
}

std::optional<QByteArray> ReadWhole(const OpenFile &file, qint64 atMost) {
  struct stat st {};
  if (::fstat(fdOf(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > atMost) return std::nullopt;
  QByteArray content(qsizetype(st.st_size), Qt::Uninitialized);
  if (!readAt(fdOf(file), content.data(), size_t(content.size()), 0)) return std::nullopt;
  return content;
}

QString Untrusted(const OpenFile &file) {
  struct stat st {};
  if (::fstat(fdOf(file), &st) != 0) return QStringLiteral("cannot be examined");
  if (!trustedOwner(st.st_uid)) return QStringLiteral("owned by %1").arg(owner(st.st_uid));
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("writable by others");
  struct stat link {};
  const QByteArray path = nativePath(file.path());
  if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode) && !trustedOwner(link.st_uid))
    return QStringLiteral("a link owned by %1").arg(owner(link.st_uid));
  return untrustedFolders(file.path(), realPathOf(fdOf(file)));
}

QString UntrustedFolder(const QString &dir) {
  return untrustedFolders(QDir(dir).absoluteFilePath(QStringLiteral("x")), QString());
}

QString ImageProblem(const OpenFile &file) {
  struct stat st {};
  if (::fstat(fdOf(file), &st) != 0 || !S_ISREG(st.st_mode)) return QStringLiteral("not a regular file");
  const int fd = fdOf(file);
  const image::File image{std::uint64_t(st.st_size), [fd](std::uint64_t offset, void *out, std::size_t length) {
                            return offset <= std::uint64_t(INT64_MAX) && readAt(fd, out, length, off_t(offset));
                          }};
  if (const std::optional<std::string> problem = image::ElfProblem(image, kThisMachine))
    return QString::fromStdString(*problem);
  return {};
}

bool CannotHoldLibraries(const QString &dir) {
  QString at = QDir::cleanPath(dir);
  struct statvfs fs {};
  while (::statvfs(nativePath(at).constData(), &fs) != 0) {
    if (errno != ENOENT || at == QFileInfo(at).path()) return false;
    at = QFileInfo(at).path();
  }
  return fs.f_flag & ST_NOEXEC;
}

// Never overwrites in place: another running copy of the program may have
// the old file mapped.  The bytes go into a file without a name, linked in
// once complete.  Where the file system has no unnamed files, they go under
// a locked name of its own, renamed once complete; what a killed start
// leaves of that, later writes remove.  Nothing is forced to disk: the file
// only caches what the program carries, and an empty file (what a crash may
// leave) counts as missing.
bool WriteFileAtomically(const QString &dir, const QString &name, const QByteArray &bytes, Replace replace,
                         const std::function<bool()> &keep, const std::function<void()> &beforeNaming, QString &error) {
  Fd dirfd(::open(nativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirfd.valid()) {
    error = QStringLiteral("cannot open the folder %1: %2").arg(dir, errorText(errno));
    return false;
  }
  removeAbandonedParts(dirfd.get(), name);
  const QByteArray nativeName = QFile::encodeName(name);
  QByteArray partName;
  Fd file(::openat(dirfd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
  if (!file.valid()) {
    partName = QFile::encodeName(partPrefix(name) + QString::number(getpid()) + kPartSuffix);
    ::unlinkat(dirfd.get(), partName.constData(), 0);  // left by an earlier start with this process id
    file = Fd(::openat(dirfd.get(), partName.constData(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.valid()) ::flock(file.get(), LOCK_EX);
  }
  const auto failed = [&](const QString &what) {
    error = QStringLiteral("cannot write %1/%2: %3").arg(dir, name, what);
    if (!partName.isEmpty()) ::unlinkat(dirfd.get(), partName.constData(), 0);
    return false;
  };
  if (!file.valid()) return failed(errorText(errno));
  // The mode the loader and the trust check expect, whatever the umask.
  if (!writeAll(file.get(), bytes) || ::fchmod(file.get(), 0644) != 0) return failed(errorText(errno));
  if (beforeNaming) beforeNaming();
  const auto keepWhatIsThere = [&] {
    if (!partName.isEmpty()) ::unlinkat(dirfd.get(), partName.constData(), 0);
    return true;
  };
  if (keep()) return keepWhatIsThere();
  switch (clearName(dirfd.get(), nativeName, replace, error)) {
    case Cleared::Yes: break;
    case Cleared::Occupied: return keepWhatIsThere();
    case Cleared::Failed: return failed(error);
  }
  if (partName.isEmpty()) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
    int linked = ::linkat(AT_FDCWD, self.constData(), dirfd.get(), nativeName.constData(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT)  // no /proc: root may link the descriptor itself
      linked = ::linkat(file.get(), "", dirfd.get(), nativeName.constData(), AT_EMPTY_PATH);
    // Another start got there first with the same complete copy.
    if (linked != 0 && errno != EEXIST) return failed(errorText(errno));
    return true;
  }
  if (::renameat(dirfd.get(), partName.constData(), dirfd.get(), nativeName.constData()) != 0)
    return failed(errorText(errno));
  return true;
}

bool MakeFolders(const QString &dir, QStringList &created, QString &error) {
  QStringList missing;
  QString at = QDir::cleanPath(dir);
  while (!at.isEmpty() && at != QStringLiteral("/")) {
    struct stat st {};
    if (::stat(nativePath(at).constData(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        error = QStringLiteral("%1 is not a folder").arg(at);
        return false;
      }
      break;
    }
    missing.prepend(at);
    at = QFileInfo(at).path();
  }
  for (const QString &folder : missing) {
    if (::mkdir(nativePath(folder).constData(), 0700) != 0 && errno != EEXIST) {
      error = QStringLiteral("cannot create %1: %2").arg(folder, errorText(errno));
      return false;
    }
    created << folder;
  }
  return true;
}

void RemoveFolders(const QStringList &created) {
  for (auto it = created.crbegin(); it != created.crend(); ++it) ::rmdir(nativePath(*it).constData());
}

// The descriptor's name is what the loader knows the library by.  It stays
// open for the rest of the process, as the library stays loaded: were the
// number used again for another file, the loader would hand back the library
// it already has under that name.
void *Load(OpenFile &file, QString &error) {
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fdOf(file));
  void *library = ::dlopen(self.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char *why = ::dlerror();
    error = why ? QString::fromLocal8Bit(why) : QStringLiteral("the loader refused it");
    return nullptr;
  }
  file.release();
  return library;
}

void *LoadFromMemory(const QByteArray &bytes, QString &error) {
  // Where the kernel makes memory files non-executable unless asked
  // (vm.memfd_noexec=1), it is asked; where it allows only sealed
  // non-executable ones (=2), one of those, which still maps as a library
  // (only exec() is refused); a kernel that predates the flags refuses both.
  Fd fd;
  for (const unsigned flags : {kMemfdExec, kMemfdNoExecSeal, 0u}) {
    fd = Fd(::memfd_create("SkinH_EL.dll", MFD_CLOEXEC | flags));
    if (fd.valid()) break;
  }
  if (!fd.valid() || !writeAll(fd.get(), bytes)) {
    error = QStringLiteral("cannot load it from memory: %1").arg(errorText(errno));
    return nullptr;
  }
  OpenFile file(fd.release(), QStringLiteral("memory"));
  void *library = Load(file, error);
  if (!library) error = QStringLiteral("cannot load it from memory: %1").arg(error);
  return library;
}

void *Symbol(void *library, const char *name) { return ::dlsym(library, name); }

void PrepareRestart(Whose whose, const QByteArray &line, const QByteArray &marker) {
  restartOf(whose).prepare(line, marker);
}

// Installs the handler for every fault signal, on the alternate stack (made
// once, and kept: a later fault may need it as much).
void CatchFaults(const FaultState &state, bool savePrevious) {
  FaultExit &exit = faultExit();
  exit.state = &state;
  if (exit.alternateStack.empty()) {
    exit.alternateStack.assign(alternateStackSize(), 0);
    stack_t stack{};
    stack.ss_sp = exit.alternateStack.data();
    stack.ss_size = exit.alternateStack.size();
    ::sigaltstack(&stack, nullptr);
    // The program reads no command line: its name alone, as it was started.
    exit.program = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    exit.arguments = {exit.program.data(), nullptr};
    // The unwinder (which tells whether a call came from the library) is
    // loaded on its first use, which a signal handler must not be: used once
    // here.
    void *frame[1];
    ::backtrace(frame, 1);
  }
  struct sigaction handler {};
  handler.sa_sigaction = onFault;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int i = 0; i < 8; ++i) ::sigaction(kFaultSignals[i], &handler, savePrevious ? &exit.previous[i] : nullptr);
}

void RestoreHandlers() {
  FaultExit &exit = faultExit();
  for (int i = 0; i < 8; ++i) ::sigaction(kFaultSignals[i], &exit.previous[i], nullptr);
}

void StartAgain(Whose whose, const char *why) {
  say(restartOf(whose), why);
  startAgain(restartOf(whose));
}

std::pair<std::uintptr_t, std::uintptr_t> CodeOf(void *library) {
  link_map *map = nullptr;
  if (!library || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return {0, 0};
  // The library's executable segments, as mapped.
  CodeRange range{map->l_addr};
  ::dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto *range = static_cast<CodeRange *>(data);
        if (info->dlpi_addr != range->base) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr) &segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
          range->begin = std::min<std::uintptr_t>(range->begin, info->dlpi_addr + segment.p_vaddr);
          range->end = std::max<std::uintptr_t>(range->end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
        }
        return 1;
      },
      &range);
  return {range.begin, range.end};
}

}  // namespace numvella::library_system

// Every thread of the process, the skin library's own included, starts
// through here (the program defines pthread_create, so the system loader
// binds every library's calls to it) and so has an alternate signal stack:
// a stack overflow on a thread the library started ends in the error box
// like any other fault of the library's.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*routine)(void *),
                              void *argument) noexcept {
  using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  if (!next) return EAGAIN;
  auto *start = new (std::nothrow) numvella::library_system::ThreadStart{routine, argument};
  if (!start) return EAGAIN;
  const int result = next(thread, attributes, numvella::library_system::startWithAlternateStack, start);
  if (result != 0) delete start;
  return result;
}
