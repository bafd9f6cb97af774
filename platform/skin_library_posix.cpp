// The skin library on Linux and other POSIX systems: a shared object written
// next to the program (or per user) and reached through dlopen/dlsym.
//
// Whatever is found at the library's path is looked at without opening it in
// a way that can block (a FIFO would wait for a writer forever).  A file
// another user could have written is never loaded, nor is one that is not a
// whole shared object: the loader maps a file cut short all the same, and the
// program dies of SIGBUS inside dlopen.  The checks are made on the file
// opened at the very path that is then loaded; since the file and its folder
// may be changed by the player and root alone, nobody else can swap it in
// between.  (Loading the checked descriptor as /proc/self/fd/N would not do:
// the loader takes a name it has loaded before for the same library.)
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/elf_check.h"
#include "platform/skin_library.h"

namespace numvella {

namespace {

const QString kCarriedLibrary = QStringLiteral(":/skinlib/SkinH_EL.dll");
// Names of copies being written when no unnamed file can be made; what a
// killed start leaves of one is removed by a later start.
const QString kPartPrefix = QLatin1String(kSkinLibraryName) + u'.';
const QString kPartSuffix = QStringLiteral(".part");

QByteArray carriedBytes() {
  QFile carried(kCarriedLibrary);
  return carried.open(QIODevice::ReadOnly) ? carried.readAll() : QByteArray();
}

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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

// Opens for reading without following a last symlink unless told to, and
// without blocking: a FIFO, a device or a socket answers at once (or fails).
Fd openForReading(int dirfd, const QByteArray &name, bool followSymlink) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!followSymlink) flags |= O_NOFOLLOW;
  return Fd(::openat(dirfd, name.constData(), flags));
}

QString describeOwner(uid_t uid) { return QStringLiteral("user %1").arg(uid); }

// Why a file could have been written by someone other than the player (or
// root), or empty when it could not.  Only the player, root, or a directory
// that keeps others from replacing entries (not writable by them, or sticky)
// are trusted.
QString untrustedFile(const struct stat &file) {
  const uid_t me = geteuid();
  if (file.st_uid != me && file.st_uid != 0) return QStringLiteral("owned by %1").arg(describeOwner(file.st_uid));
  if (file.st_mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("writable by others");
  return {};
}

QString untrustedDirectory(const QString &dir) {
  struct stat st {};
  if (::stat(nativePath(dir).constData(), &st) != 0) return QStringLiteral("its folder cannot be examined");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
    return QStringLiteral("in a folder others can write (%1)").arg(dir);
  return {};
}

// The whole trust check for the file open as fd at path: the file itself,
// the symlink that led to it if any, and the folders of both.
QString untrusted(int fd, const QString &path) {
  struct stat file {};
  if (fstat(fd, &file) != 0) return QStringLiteral("cannot be examined");
  QString why = untrustedFile(file);
  if (!why.isEmpty()) return why;
  why = untrustedDirectory(QFileInfo(path).absolutePath());
  if (!why.isEmpty()) return why;
  struct stat link {};
  if (::lstat(nativePath(path).constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (link.st_uid != geteuid() && link.st_uid != 0)
      return QStringLiteral("a link owned by %1").arg(describeOwner(link.st_uid));
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) return QStringLiteral("a link that leads nowhere");
    why = untrustedDirectory(QFileInfo(target).absolutePath());
    if (!why.isEmpty()) return QStringLiteral("a link to %1, %2").arg(target, why);
  }
  return {};
}

bool writeAll(int fd, const QByteArray &bytes) {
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

// Removes the copies that killed starts left half written in dir.  A start
// that is still writing one holds a lock on it, so only abandoned ones go.
void removeAbandonedParts(const QString &dir) {
  Fd dirfd(::open(nativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirfd.valid()) return;
  const int listfd = ::dup(dirfd.get());
  if (listfd < 0) return;
  DIR *listing = ::fdopendir(listfd);
  if (!listing) {
    ::close(listfd);
    return;
  }
  QList<QByteArray> abandoned;
  while (const dirent *entry = ::readdir(listing)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (!name.startsWith(kPartPrefix) || !name.endsWith(kPartSuffix)) continue;
    Fd part = openForReading(dirfd.get(), entry->d_name, false);
    struct stat st {};
    if (!part.valid() || fstat(part.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (::flock(part.get(), LOCK_EX | LOCK_NB) == 0) abandoned << QByteArray(entry->d_name);
  }
  ::closedir(listing);
  for (const QByteArray &name : abandoned) ::unlinkat(dirfd.get(), name.constData(), 0);
}

// Creates dir and the folders above it that are missing, private to the
// player as per-user data should be.  Lists what it created, deepest last,
// so a failure can take it away again.
bool makeFolders(const QString &dir, QStringList &created, QString &error) {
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

void removeFolders(const QStringList &created) {
  for (auto it = created.crbegin(); it != created.crend(); ++it) ::rmdir(nativePath(*it).constData());
}

// Whether path is a regular file (not a link) holding the carried copy.
// Anything else is not opened at all: opening a device can do things.
bool holdsCarriedCopy(const QString &path) {
  struct stat link {};
  if (::lstat(nativePath(path).constData(), &link) != 0 || !S_ISREG(link.st_mode)) return false;
  Fd fd = openForReading(AT_FDCWD, nativePath(path), false);
  struct stat st {};
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const QByteArray carried = carriedBytes();
  if (st.st_size != carried.size()) return false;
  QFile file;
  if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return false;
  return file.readAll() == carried;
}

// What may be taken away to make room for a new copy: beside the program
// only an empty file (what a crash may leave); in the per-user folder, which
// is the program's own, anything: a file, link, FIFO, socket or device, and a
// folder if it is empty.
enum class Replace { EmptyFileOnly, Anything };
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

// Writes the carried copy into dir under the library's name, replacing what
// may be replaced (see Replace); true when the name now holds a file.  Never overwrites in place: another running copy of the program may
// have the old file mapped.  The copy is written into a file without a name
// and linked in once complete, so that a start killed at any moment leaves
// no name behind and no reader ever meets half a file.  Where the file
// system has no unnamed files, it is written under a locked name of its own
// and renamed; what a killed start leaves of that, later starts remove.  It is
// not forced to disk: the file only caches what the program carries; an
// empty file (what a crash may leave) counts as missing.
bool placeCarriedCopy(const QString &dir, Replace replace, const std::function<void()> &beforeNaming,
                      QString &error) {
  const QByteArray bytes = carriedBytes();
  if (bytes.isEmpty()) {
    error = QStringLiteral("the program carries no library");
    return false;
  }
  Fd dirfd(::open(nativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirfd.valid()) {
    error = QStringLiteral("cannot open the folder %1: %2").arg(dir, errorText(errno));
    return false;
  }
  const QByteArray name(kSkinLibraryName);
  QByteArray partName;
  Fd file(::openat(dirfd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
  if (!file.valid()) {
    partName = QFile::encodeName(kPartPrefix + QString::number(getpid()) + kPartSuffix);
    ::unlinkat(dirfd.get(), partName.constData(), 0);  // left by an earlier start with this process id
    file = Fd(::openat(dirfd.get(), partName.constData(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.valid()) ::flock(file.get(), LOCK_EX);
  }
  const auto failed = [&](const QString &what) {
    error = QStringLiteral("cannot write %1/%2: %3").arg(dir, QLatin1String(kSkinLibraryName), what);
    if (!partName.isEmpty()) ::unlinkat(dirfd.get(), partName.constData(), 0);
    return false;
  };
  if (!file.valid()) return failed(errorText(errno));
  // The mode the loader and the trust check expect, whatever the umask.
  if (!writeAll(file.get(), bytes) || ::fchmod(file.get(), 0644) != 0) return failed(errorText(errno));
  if (beforeNaming) beforeNaming();
  // Another start may have put a whole copy there meanwhile, or (beside the
  // program) the player a file: it stays.  Taking a copy away again could
  // leave another start that is about to load it with nothing.
  const auto keepWhatIsThere = [&] {
    if (!partName.isEmpty()) ::unlinkat(dirfd.get(), partName.constData(), 0);
    return true;
  };
  if (holdsCarriedCopy(dir + u'/' + QLatin1String(kSkinLibraryName))) return keepWhatIsThere();
  switch (clearName(dirfd.get(), name, replace, error)) {
    case Cleared::Yes:
      break;
    case Cleared::Occupied:
      return keepWhatIsThere();
    case Cleared::Failed:
      return failed(error);
  }
  if (partName.isEmpty()) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
    int linked = ::linkat(AT_FDCWD, self.constData(), dirfd.get(), name.constData(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT)  // no /proc: root may link the descriptor itself
      linked = ::linkat(file.get(), "", dirfd.get(), name.constData(), AT_EMPTY_PATH);
    // Another start got there first with the same complete copy.
    if (linked != 0 && errno != EEXIST) return failed(errorText(errno));
    return true;
  }
  if (::renameat(dirfd.get(), partName.constData(), dirfd.get(), name.constData()) != 0)
    return failed(errorText(errno));
  return true;
}

enum class Found { Nothing, EmptyFile, File, Other };

Found lookAt(const QString &path) {
  struct stat st {};
  // Follows a link: a link the player put there is the player's choice (its
  // owner and target are checked before anything is loaded).
  if (::stat(nativePath(path).constData(), &st) != 0) {
    struct stat link {};
    return ::lstat(nativePath(path).constData(), &link) == 0 ? Found::Other : Found::Nothing;
  }
  if (!S_ISREG(st.st_mode)) return Found::Other;
  return st.st_size == 0 ? Found::EmptyFile : Found::File;
}

// Whether files in dir (or, while it does not exist, in the nearest folder
// above it) can never be mapped executable: a file system mounted noexec.
bool noExecutableFiles(const QString &dir) {
  QString at = QDir::cleanPath(dir);
  struct statvfs fs {};
  while (::statvfs(nativePath(at).constData(), &fs) != 0) {
    if (errno != ENOENT || at == QFileInfo(at).path()) return false;
    at = QFileInfo(at).path();
  }
  return fs.f_flag & ST_NOEXEC;
}

// Loads the carried copy without a file of its own: from memory.  Writes
// nothing and can never be stale.
void *loadFromMemory(QString &error) {
#if defined(__linux__)
  Fd fd(::memfd_create(kSkinLibraryName, MFD_CLOEXEC));
  if (!fd.valid()) {
    error = QStringLiteral("cannot load it from memory: %1").arg(errorText(errno));
    return nullptr;
  }
  if (!writeAll(fd.get(), carriedBytes())) {
    error = QStringLiteral("cannot load it from memory: %1").arg(errorText(errno));
    return nullptr;
  }
  // Every copy loaded this way is the carried one, so the loader may well
  // hand back one it has loaded before under the same name.
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
  void *handle = dlopen(self.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) error = QStringLiteral("cannot load it from memory: %1").arg(QString::fromLocal8Bit(dlerror()));
  return handle;
#else
  error = QStringLiteral("cannot load it from memory on this system");
  return nullptr;
#endif
}

}  // namespace

QString SkinLibrary::EnsureSkinLibrary() {
  // A library once loaded stays in use: nothing on disk changes that.
  if (handle_) return loadedPath_;
  cause_.clear();
  QStringList causes;
  const QString path = config_.programDir + u'/' + QLatin1String(kSkinLibraryName);
  removeAbandonedParts(config_.programDir);
  switch (lookAt(path)) {
    case Found::File: {
      // An existing file is left as it is: it may be the player's own.  It
      // is loaded only if nobody else could have put it there.
      Fd fd = openForReading(AT_FDCWD, nativePath(path), true);
      const QString why = fd.valid() ? untrusted(fd.get(), path) : QString();
      if (why.isEmpty()) return path_ = path;
      causes << QStringLiteral("%1 is not loaded: %2").arg(path, why);
      break;
    }
    case Found::Nothing:
    case Found::EmptyFile: {
      // In a folder that others can write, what is written could be swapped
      // for something else before it is loaded.
      QString error = untrustedDirectory(config_.programDir);
      if (!error.isEmpty()) {
        causes << QStringLiteral("%1 is not written: %2").arg(path, error);
        break;
      }
      if (placeCarriedCopy(config_.programDir, Replace::EmptyFileOnly, config_.beforeNaming, error)) return path_ = path;
      causes << error;
      break;
    }
    case Found::Other:
      causes << QStringLiteral("%1 is not a file").arg(path);
      break;
  }
  // The program's own copy cannot be had (an installed copy under /usr, a
  // shared folder): keep the library per user instead.  A package upgrade
  // replaces the program but not the copy in each player's folder, so that
  // copy is rewritten whenever it is not the carried one; anything else at
  // that name is ours to replace.  Failing that, the carried copy is loaded
  // from memory.  A relative folder (no home) would write into whatever the
  // current directory is: none.
  path_ = kCarriedLibrary;
  if (!config_.fallbackDir.isEmpty() && QDir::isAbsolutePath(config_.fallbackDir)) {
    const QString fallback = config_.fallbackDir + u'/' + QLatin1String(kSkinLibraryName);
    removeAbandonedParts(config_.fallbackDir);
    if (noExecutableFiles(config_.fallbackDir)) {
      // A home folder mounted noexec: a copy there could never be loaded.
      causes << QStringLiteral("%1 cannot hold a library (mounted noexec)").arg(config_.fallbackDir);
    } else if (holdsCarriedCopy(fallback)) {
      path_ = fallback;
    } else {
      QStringList created;
      QString error;
      if (makeFolders(config_.fallbackDir, created, error) &&
          placeCarriedCopy(config_.fallbackDir, Replace::Anything, config_.beforeNaming, error)) {
        path_ = fallback;
      } else {
        causes << error;
        removeFolders(created);  // a failed write leaves no empty folders behind
      }
    }
  }
  cause_ = causes.join(QStringLiteral("; "));
  return path_;
}

void *SkinLibrary::resolve(const char *operation) {
  if (!handle_ && path_.isEmpty()) EnsureSkinLibrary();
  if (!handle_ && path_ != loadedPath_) {
    loadedPath_ = path_;
    QStringList causes;
    if (!cause_.isEmpty()) causes << cause_;
    if (path_ == kCarriedLibrary) {
      QString error;
      handle_ = loadFromMemory(error);
      if (!handle_) causes << error;
    } else {
      const bool ownCopy = path_ != config_.programDir + u'/' + QLatin1String(kSkinLibraryName);
      Fd fd = openForReading(AT_FDCWD, nativePath(path_), !ownCopy);
      QString problem;
      if (!fd.valid()) {
        problem = errorText(errno);
      } else if (QString why = untrusted(fd.get(), path_); !why.isEmpty()) {
        problem = QStringLiteral("not loaded: ") + why;
      } else if (QString damage = sharedObjectProblem(fd.get()); !damage.isEmpty()) {
        problem = QStringLiteral("damaged: ") + damage;
      } else {
        // An absolute path: no library search path is consulted.
        handle_ = dlopen(nativePath(QFileInfo(path_).absoluteFilePath()).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) problem = QString::fromLocal8Bit(dlerror());
      }
      if (!handle_) causes << QStringLiteral("%1: %2").arg(path_, problem);
      // The per-user copy is the carried one; when it cannot be mapped (a
      // home folder mounted noexec) the same bytes still load from memory.
      if (!handle_ && ownCopy) {
        QString error;
        handle_ = loadFromMemory(error);
        if (handle_) {
          loadedPath_ = kCarriedLibrary;
          causes.clear();
        } else {
          causes << error;
        }
      }
    }
    cause_ = causes.join(QStringLiteral("; "));
    // A handle once opened stays open: the skin it applied is still in use.
  }
  void *symbol = handle_ ? dlsym(handle_, operation) : nullptr;
  if (!symbol) {
    if (handle_) cause_ = QStringLiteral("%1 has no operation %2").arg(loadedPath_, QLatin1String(operation));
    stop(operation);
  }
  return symbol;
}

}  // namespace numvella
