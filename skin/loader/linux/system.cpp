// The skin library's system on Linux: files through descriptors, libraries
// through dlopen on /proc/self/fd/N, so the loader maps the very file that
// was opened and checked, not whatever its path names a moment later.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skin/loader/helper.h"
#include "skin/loader/system.h"

#ifndef MFD_EXEC  // Linux 6.3; older headers lack both
#define MFD_NOEXEC_SEAL 0x0008U
#define MFD_EXEC 0x0010U
#endif

namespace numvella::library_system {

namespace {

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

int fdOf(const OpenFile &file) { return int(file.handle()); }

// Opens for reading without following a last link unless told to, and
// without blocking: a FIFO, a device or a socket answers at once (or fails).
OpenFile openForReading(int dirfd, const QByteArray &name, bool followLink) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!followLink) flags |= O_NOFOLLOW;
  return OpenFile(::openat(dirfd, name.constData(), flags), QFile::decodeName(name));
}

// A write past the file size limit fails with EFBIG rather than ending the
// program: the process ignores SIGXFSZ from its start (standard_streams).
// To a socket whose other end has gone, it fails with EPIPE, whatever the
// process does with SIGPIPE.
bool writeAll(int fd, const char *p, size_t left, bool socket = false) {
  while (left > 0) {
    const ssize_t n = socket ? ::send(fd, p, left, MSG_NOSIGNAL) : ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= size_t(n);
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
    const OpenFile part = openForReading(dirfd, entry->d_name, false);
    struct stat st {};
    if (!part.isOpen() || ::fstat(fdOf(part), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (::flock(fdOf(part), LOCK_EX | LOCK_NB) == 0) abandoned << QByteArray(entry->d_name);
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
  OpenFile file = openForReading(AT_FDCWD, nativePath(path), followLink);
  if (!file.isOpen()) {
    error = errorText(errno);
    return {};
  }
  struct stat st {};
  if (::fstat(fdOf(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = QStringLiteral("not a regular file");
    return {};
  }
  return OpenFile(file.release(), path);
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

// What the ELF header alone tells; the system's loader says the rest.
QString ImageProblem(const OpenFile &file) {
  Elf64_Ehdr header{};
  if (!readAt(fdOf(file), &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return QStringLiteral("not an ELF image");
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
    return QStringLiteral("not a 64-bit little-endian image");
  if (header.e_machine != EM_X86_64) return QStringLiteral("built for machine %1, not x86-64").arg(header.e_machine);
  if (header.e_type != ET_DYN) return QStringLiteral("not a shared library");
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
  const OpenFile folder(::open(nativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir);
  const int dirfd = fdOf(folder);
  if (!folder.isOpen()) {
    error = QStringLiteral("cannot open the folder %1: %2").arg(dir, errorText(errno));
    return false;
  }
  removeAbandonedParts(dirfd, name);
  const QByteArray nativeName = QFile::encodeName(name);
  QByteArray partName;
  OpenFile file(::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644), dir);
  if (!file.isOpen()) {
    partName = QFile::encodeName(partPrefix(name) + QString::number(getpid()) + kPartSuffix);
    ::unlinkat(dirfd, partName.constData(), 0);  // left by an earlier start with this process id
    file =
        OpenFile(::openat(dirfd, partName.constData(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0644), dir);
    if (file.isOpen()) ::flock(fdOf(file), LOCK_EX);
  }
  const auto failed = [&](const QString &what) {
    error = QStringLiteral("cannot write %1/%2: %3").arg(dir, name, what);
    if (!partName.isEmpty()) ::unlinkat(dirfd, partName.constData(), 0);
    return false;
  };
  if (!file.isOpen()) return failed(errorText(errno));
  // The mode the loader and the trust check expect, whatever the umask.
  if (!writeAll(fdOf(file), bytes.constData(), size_t(bytes.size())) || ::fchmod(fdOf(file), 0644) != 0)
    return failed(errorText(errno));
  if (beforeNaming) beforeNaming();
  const auto keepWhatIsThere = [&] {
    if (!partName.isEmpty()) ::unlinkat(dirfd, partName.constData(), 0);
    return true;
  };
  if (keep()) return keepWhatIsThere();
  switch (clearName(dirfd, nativeName, replace, error)) {
    case Cleared::Yes: break;
    case Cleared::Occupied: return keepWhatIsThere();
    case Cleared::Failed: return failed(error);
  }
  if (partName.isEmpty()) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fdOf(file));
    // Another start got there first with the same complete copy.
    if (::linkat(AT_FDCWD, self.constData(), dirfd, nativeName.constData(), AT_SYMLINK_FOLLOW) != 0 && errno != EEXIST)
      return failed(errorText(errno));
    return true;
  }
  if (::renameat(dirfd, partName.constData(), dirfd, nativeName.constData()) != 0) return failed(errorText(errno));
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

// The helper is a fork of the program, made before anything of Qt runs in
// the real game: it needs no file of the program's (started through the
// dynamic loader, /proc/self/exe is the loader), starts in no time, and
// stops with the game when the terminal stops the game's process group.
namespace {

int helperChannel = -1;  // in the helper: its end of the channel

[[noreturn]] void becomeHelper(int channel, pid_t game) noexcept {
  // Ends with the game, even when the game is killed outright.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != game) ::_exit(0);
  // Nothing of the game's but the channel and the standard streams.
  if (channel != 3 && ::dup2(channel, 3) == 3) ::close(channel);
  ::close_range(4, ~0U, 0);
  helperChannel = 3;
  // A fault ends the helper, whatever the game had installed or blocked:
  // its death is what the game sees.
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU})
    ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Its work is wanted only once the game reaches its first window: until
  // then the game and the display come first.
  ::setpriority(PRIO_PROCESS, 0, 10);
  skin_helper::Serve();
}

}  // namespace

bool CanLoadFromMemory() { return true; }  // a memory file (memfd)

bool StartHelper(Helper &helper, QString &error) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = errorText(errno);
    return false;
  }
  const pid_t game = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    becomeHelper(ends[1], game);
  }
  const int forkError = errno;
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    error = errorText(forkError);
    return false;
  }
  helper.process = pid;
  helper.channel = ends[0];
  return true;
}

bool Started(Helper &, QString &) { return true; }  // a fork is there at once

bool Send(Helper &helper, const QByteArray &message, const OpenFile *file) {
  const int channel = int(helper.channel);
  if (!file) return writeAll(channel, message.constData(), size_t(message.size()), true);
  // The descriptor goes with the message's first byte.
  char control[CMSG_SPACE(sizeof(int))] = {};
  iovec first{const_cast<char *>(message.constData()), 1};
  msghdr header{};
  header.msg_iov = &first;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  cmsghdr *rights = CMSG_FIRSTHDR(&header);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  const int fd = fdOf(*file);
  std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
  ssize_t sent;
  do sent = ::sendmsg(channel, &header, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == 1 && writeAll(channel, message.constData() + 1, size_t(message.size() - 1), true);
}

bool Readable(Helper &helper, int milliseconds) {
  pollfd waiting{int(helper.channel), POLLIN, 0};
  return ::poll(&waiting, 1, milliseconds) > 0;  // interrupted: nothing yet
}

qint64 Read(Helper &helper, char *out, qint64 length) {
  for (;;) {
    const ssize_t n = ::recv(int(helper.channel), out, size_t(length), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ECONNRESET) return 0;
    return n;
  }
}

// Waited for whether asked or not: a killed fork is gone at once, and none
// is left a zombie.
Ending End(Helper &helper, bool) {
  Ending ending;
  if (helper.running()) {
    const pid_t pid = pid_t(helper.process);
    ::kill(pid, SIGKILL);  // nothing, if it has ended already
    int status = 0;
    pid_t waited;
    do waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFSIGNALED(status)) {
      const int signal = WTERMSIG(status);
      const char *name = ::sigabbrev_np(signal);
      ending.crashed = true;
      ending.how =
          name ? QStringLiteral("SIG%1 (%2)").arg(QLatin1String(name), QString::fromLocal8Bit(::strsignal(signal)))
               : QStringLiteral("signal %1").arg(signal);
    } else if (waited == pid) {
      ending.how = QStringLiteral("status %1").arg(WEXITSTATUS(status));
    }
  }
  if (helper.channel != -1) ::close(int(helper.channel));
  helper = {};
  return ending;
}

void ServeIfHelper() {}  // the helper is a fork, never a start of its own

}  // namespace numvella::library_system

namespace numvella::skin_helper {

bool Read(void *out, std::size_t length) {
  auto *p = static_cast<char *>(out);
  while (length > 0) {
    const ssize_t n = ::recv(library_system::helperChannel, p, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= size_t(n);
  }
  return true;
}

bool Write(const void *data, std::size_t length) {
  return library_system::writeAll(library_system::helperChannel, static_cast<const char *>(data), length, true);
}

bool ReadHeader(Header &header, std::intptr_t &file) {
  char control[CMSG_SPACE(sizeof(int))] = {};
  iovec first{&header, sizeof header};
  msghdr message{};
  message.msg_iov = &first;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do n = ::recvmsg(library_system::helperChannel, &message, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len != CMSG_LEN(sizeof(int))) continue;
    int fd;
    std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    file = fd;
  }
  return Read(reinterpret_cast<char *>(&header) + n, sizeof header - size_t(n));
}

namespace {

// Through the descriptor's name, so the loader maps the very file the game
// opened and checked.
void *loadDescriptor(int fd, char (&why)[512]) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  void *library = ::dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char *error = library ? nullptr : ::dlerror();
  if (!library) std::snprintf(why, sizeof why, "%s", error ? error : "the loader refused it");
  // For whoever diagnoses a start (the desktop tests): which file the helper
  // really mapped, whatever path led to it.
  char real[4096];
  const ssize_t n =
      library && std::getenv("NUMVELLA_SKIN_LIBRARY_TRACE") ? ::readlink(self.c_str(), real, sizeof real) : -1;
  if (n > 0) std::fprintf(stderr, "numvella-trace: the skin library is loaded from %.*s\n", int(n), real);
  return library;
}

}  // namespace

void *LoadFile(std::intptr_t file, const char *, std::size_t, char (&why)[512]) {
  if (file < 0) {
    std::snprintf(why, sizeof why, "no file came with the request");
    return nullptr;
  }
  return loadDescriptor(int(file), why);
}

void *LoadMemory(const char *bytes, std::size_t length, char (&why)[512]) {
  // Where the kernel makes memory files non-executable unless asked
  // (vm.memfd_noexec=1), it is asked; where it allows only sealed
  // non-executable ones (=2), one of those, which still maps as a library
  // (only exec() is refused); a kernel that predates the flags refuses both.
  int fd = -1;
  for (const unsigned flags : {unsigned(MFD_EXEC), unsigned(MFD_NOEXEC_SEAL), 0u})
    if ((fd = ::memfd_create("SkinH_EL.dll", MFD_CLOEXEC | flags)) >= 0) break;
  if (fd < 0 || !library_system::writeAll(fd, bytes, length)) {
    std::snprintf(why, sizeof why, "cannot load it from memory: %s", std::strerror(errno));
    return nullptr;
  }
  char loaderWhy[512] = "";
  void *library = loadDescriptor(fd, loaderWhy);
  if (!library) std::snprintf(why, sizeof why, "cannot load it from memory: %.400s", loaderWhy);
  return library;
}

void *Symbol(void *library, const char *name) { return ::dlsym(library, name); }

void End() { ::_exit(0); }

}  // namespace numvella::skin_helper
