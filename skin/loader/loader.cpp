// Where the skin library comes from, what is trusted, when it is written and
// where the program falls back to.  The same on every system; what differs
// (files, links, owners, the loader itself) is behind system.h.
//
// 1. Beside the program.  A file already there is the player's: it is left
//    as it is, and loaded only if nobody but the player (or the system's
//    administrator) could have put it there or changed it, nor the folders
//    on the way to it.  Otherwise the program goes on to 2, as an installed
//    copy does.  A file that is trusted but damaged is not loaded: the
//    program stops with its error box.  Where nothing is there (or an empty
//    file, what a crash leaves), the carried copy is written, unless others
//    could swap what is written before it is loaded.
// 2. Per user, when the program's folder is not to be used (an installed
//    copy, a shared folder).  The folder is the program's own: what is there
//    is replaced unless it is exactly the carried copy, so an upgrade never
//    meets an older copy.
// 3. From memory, where no copy on disk can be had or loaded: nothing is
//    written, nothing can be stale.
// 4. Last, where the system cannot load from memory: an older per-user copy
//    that could not be replaced (another running copy of the game holds it).
//
// Whatever is chosen is opened once; that open file is checked and loaded,
// never its path again.  Once loaded, the library stays: nothing on disk
// changes that, and nothing is looked at again.
#include <QDir>
#include <QFile>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "skin/loader/skin_library.h"
#include "skin/loader/system.h"

namespace numvella {

namespace sys = library_system;

namespace {

const QString kCarriedLibrary = QStringLiteral(":/skinlib/SkinH_EL.dll");
const char kSetAero[] = "SkinH_SetAero";
const char kAttachRes[] = "SkinH_AttachRes";

QByteArray carriedBytes() {
  QFile carried(kCarriedLibrary);
  return carried.open(QIODevice::ReadOnly) ? carried.readAll() : QByteArray();
}

QString libraryIn(const QString &dir) { return dir + u'/' + QLatin1String(kSkinLibraryName); }

// The file at path, open, when it is a regular file (not a link) holding
// exactly the carried copy; otherwise nothing open.  The one place a copy on
// disk is compared with the carried one.
sys::OpenFile openExactCopy(const QString &path, const QByteArray &carried) {
  if (sys::Inspect(path) != sys::Entry::File) return {};
  QString error;
  sys::OpenFile file = sys::Open(path, false, error);
  if (!file.isOpen()) return {};
  const std::optional<QByteArray> content = sys::ReadWhole(file, carried.size());
  if (!content || *content != carried) return {};
  return file;
}

// The same, and trusted; `why` says so where it is a copy but not trusted.
sys::OpenFile openCarriedCopy(const QString &path, const QByteArray &carried, QString &why) {
  sys::OpenFile file = openExactCopy(path, carried);
  if (!file.isOpen()) return {};
  if (const QString untrusted = sys::Untrusted(file); !untrusted.isEmpty()) {
    why = QStringLiteral("%1 is not loaded: %2").arg(path, untrusted);
    return {};
  }
  return file;
}

// A whole copy that another start has put there while this one wrote its
// own stays: taking it away again could leave that start, about to load it,
// with nothing.
std::function<bool()> keepAnExactCopy(const QString &path, const QByteArray &carried) {
  return [path, carried] { return openExactCopy(path, carried).isOpen(); };
}

// What tells a program started again after a contained fault which
// operation failed.
constexpr char kFaultMarker[] = "NUMVELLA_SKIN_LIBRARY_FAULT";
// How long a load or an operation may take before it counts as hung.
constexpr std::chrono::seconds kOperationTimeLimit{10};

QByteArray faultLine(const QString &library, const char *operation) {
  return "numvella: the skin library " + QFile::encodeName(library) + " crashed in " + operation + ": ";
}

QByteArray hungText() {
  return "hung (no answer within " + QByteArray::number(qint64(kOperationTimeLimit.count())) + " s)";
}

// One thread, started before the first load (a library's load may hold the
// system loader's lock, which starting a thread could wait on), that starts
// the program again when a contained stretch has not ended in time.  It is
// never stopped: it waits, and ends with the process.
class Watchdog {
 public:
  static Watchdog &instance() {
    static Watchdog &watchdog = *new Watchdog;
    return watchdog;
  }
  void arm() {
    {
      std::lock_guard lock(mutex_);
      deadline_ = std::chrono::steady_clock::now() + kOperationTimeLimit;
    }
    changed_.notify_all();
  }
  void disarm() {
    {
      std::lock_guard lock(mutex_);
      deadline_.reset();
    }
    changed_.notify_all();
  }

 private:
  Watchdog() {
    // Waits until the thread runs: a thread still starting needs the system
    // loader's lock, which the load about to begin may hold for ever.
    std::unique_lock lock(mutex_);
    std::thread([this] { watch(); }).detach();
    changed_.wait(lock, [this] { return running_; });
  }
  void watch() {
    std::unique_lock lock(mutex_);
    // The first timed wait looks up a clock of the system's, which on
    // Windows takes the system loader's lock: a library stuck in its load
    // holds it.  Made once here, while it is free.
    changed_.wait_for(lock, std::chrono::milliseconds(1));
    running_ = true;
    changed_.notify_all();
    for (;;) {
      if (!deadline_) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, *deadline_) == std::cv_status::timeout && deadline_ &&
                 std::chrono::steady_clock::now() >= *deadline_) {
        sys::StartAgain(sys::Whose::Operation, hung_.constData());
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool running_ = false;
  // Made beforehand: the hung library may hold the allocator's lock.
  const QByteArray hung_ = hungText();
};

// What a fault is now, read by the system's handler on any thread up to the
// process's very end: never destroyed.
sys::FaultState &faultState() {
  static sys::FaultState &state = *new sys::FaultState;
  return state;
}

// From here until it goes, a crash or a hang ends in the error box (when
// asked for).
class FaultsContained {
 public:
  FaultsContained(bool contain, const QString &library, const char *operation) {
    sys::FaultState &state = faultState();
    contained_ = contain && !state.active && !state.atExit;
    if (!contained_) return;
    sys::PrepareRestart(sys::Whose::Operation, faultLine(library, operation),
                        QByteArray(kFaultMarker) + '=' + operation);
    sys::CatchFaults(state, true);
    state.active = true;
    Watchdog::instance().arm();
  }
  ~FaultsContained() {
    if (!contained_) return;
    Watchdog::instance().disarm();
    sys::RestoreHandlers();
    faultState().active = false;
  }
  FaultsContained(const FaultsContained &) = delete;
  FaultsContained &operator=(const FaultsContained &) = delete;

 private:
  bool contained_ = false;
};

}  // namespace

// Where the library may come from, in order, each held open since it was
// checked; the first that loads is used.
struct SkinLibrary::Source {
  QString path;        // kCarriedLibrary: from memory
  sys::OpenFile file;  // open and trusted, or not open (openError says why)
  QString openError;
};

SkinLibrary::SkinLibrary(Config config) : config_(std::move(config)) {}

SkinLibrary::~SkinLibrary() = default;

QString SkinLibrary::missingOperationMessage(const char *operation) {
  return QStringLiteral("运行时出错!\r\n\r\n错误信息：无法找到指定DLL库文件“%1”中的输出命令“%2”\r\n")
      .arg(QLatin1String(kSkinLibraryName), QLatin1String(operation));
}

QString SkinLibrary::PerUserFolder() { return sys::PerUserFolder(); }

QString SkinLibrary::TakeContainedFault() {
  if (!qEnvironmentVariableIsSet(kFaultMarker)) return {};
  const QByteArray operation = qgetenv(kFaultMarker);
  qunsetenv(kFaultMarker);
  if (operation == kSetAero || operation == kAttachRes) return QString::fromLatin1(operation);
  return {};
}

void SkinLibrary::EnsureSkinLibrary() {
  if (handle_ || decided_) return;
  decided_ = true;
  QStringList causes;
  const QByteArray carried = carriedBytes();

  // A file beside the program, opened through a link if it is one (a link
  // the player put there is the player's choice; it and its way are checked).
  const QString beside = libraryIn(config_.programDir);
  const auto besideIfTrusted = [&]() -> bool {
    Source source{beside, {}, {}};
    source.file = sys::Open(beside, true, source.openError);
    if (source.file.isOpen()) {
      if (const QString why = sys::Untrusted(source.file); !why.isEmpty()) {
        causes << QStringLiteral("%1 is not loaded: %2").arg(beside, why);
        return false;
      }
    }
    // Trusted, or not to be opened at all: either way the player's, and
    // what happens when it is loaded says the rest.  The player's file is
    // the only choice: when it cannot be loaded, the program says so rather
    // than quietly use another.
    sources_.push_back(std::move(source));
    return true;
  };

  switch (sys::Inspect(beside)) {
    case sys::Entry::File:
      if (besideIfTrusted()) return;
      break;
    case sys::Entry::Missing:
    case sys::Entry::EmptyFile: {
      // In a folder others could change, what is written could be swapped
      // for something else before it is loaded.
      QString error = sys::UntrustedFolder(config_.programDir);
      if (!error.isEmpty()) {
        causes << QStringLiteral("%1 is not written: %2").arg(beside, error);
        break;
      }
      if (carried.isEmpty()) {
        causes << QStringLiteral("the program carries no library");
        break;
      }
      if (!sys::WriteFileAtomically(config_.programDir, QLatin1String(kSkinLibraryName), carried,
                                    sys::Replace::EmptyFileOnly, keepAnExactCopy(beside, carried), config_.beforeNaming,
                                    error)) {
        causes << error;
        break;
      }
      if (besideIfTrusted()) return;
      break;
    }
    case sys::Entry::Other: causes << QStringLiteral("%1 is not a file").arg(beside); break;
  }

  // Per user.  A relative folder (no home) would write into whatever the
  // current directory is: none then.
  QString olderCopy;
  if (!config_.fallbackDir.isEmpty() && QDir::isAbsolutePath(config_.fallbackDir)) {
    const QString perUser = libraryIn(config_.fallbackDir);
    QString error;
    QStringList created;
    sys::OpenFile copy;
    if (sys::CannotHoldLibraries(config_.fallbackDir)) {
      causes << QStringLiteral("%1 cannot hold a library (mounted noexec)").arg(config_.fallbackDir);
    } else if ((copy = openCarriedCopy(perUser, carried, error)).isOpen() ||
               (sys::MakeFolders(config_.fallbackDir, created, error) &&
                sys::WriteFileAtomically(config_.fallbackDir, QLatin1String(kSkinLibraryName), carried,
                                         sys::Replace::Anything, keepAnExactCopy(perUser, carried),
                                         config_.beforeNaming, error) &&
                (copy = openCarriedCopy(perUser, carried, error)).isOpen())) {
      sources_.push_back(Source{perUser, std::move(copy), {}});
    } else {
      causes << (error.isEmpty() ? QStringLiteral("%1 could not be replaced").arg(perUser) : error);
      sys::RemoveFolders(created);  // a failed write leaves no empty folders behind
      if (sys::Inspect(perUser) == sys::Entry::File) olderCopy = perUser;
    }
  }

  sources_.push_back(Source{kCarriedLibrary, {}, {}});

  if (!olderCopy.isEmpty()) {
    Source source{olderCopy, {}, {}};
    source.file = sys::Open(olderCopy, false, source.openError);
    if (source.file.isOpen() && sys::Untrusted(source.file).isEmpty()) sources_.push_back(std::move(source));
  }
  cause_ = causes.join(QStringLiteral("; "));
}

void SkinLibrary::load(const char *operation) {
  loadTried_ = true;
  QStringList causes;
  if (!cause_.isEmpty()) causes << cause_;
  const QByteArray carried = carriedBytes();
  for (Source &source : sources_) {
    QString problem;
    void *library = nullptr;
    if (source.path == kCarriedLibrary) {
      FaultsContained contained(config_.containFaults, QStringLiteral("loaded from memory"), operation);
      library = sys::LoadFromMemory(carried, problem);
    } else if (!source.file.isOpen()) {
      problem = source.openError;
    } else if (const QString damage = sys::ImageProblem(source.file); !damage.isEmpty()) {
      problem = QStringLiteral("damaged: ") + damage;
    } else {
      FaultsContained contained(config_.containFaults, source.path, operation);
      library = sys::Load(source.file, problem);
    }
    if (library) {
      handle_ = library;
      loadedPath_ = source.path;
      // From now on a fault in the library's own code is the library's,
      // whenever it comes (a thread of its own): the same box.
      if (config_.containFaults) containLibraryFaults();
      break;
    }
    causes << (source.path == kCarriedLibrary ? problem : QStringLiteral("%1: %2").arg(source.path, problem));
  }
  sources_.clear();  // closes what was not loaded
  cause_ = causes.join(QStringLiteral("; "));
}

void *SkinLibrary::resolve(const char *operation) {
  if (!decided_) EnsureSkinLibrary();
  if (!handle_ && !loadTried_) load(operation);
  void *symbol = nullptr;
  if (handle_) {
    FaultsContained contained(config_.containFaults, loadedPath_, operation);
    symbol = sys::Symbol(handle_, operation);
  }
  if (!symbol) {
    if (handle_) cause_ = QStringLiteral("%1 has no operation %2").arg(loadedPath_, QLatin1String(operation));
    stop(operation);
  }
  return symbol;
}

void SkinLibrary::containLibraryFaults() {
  sys::FaultState &state = faultState();
  const auto [begin, end] = sys::CodeOf(handle_);
  if (state.active || state.loaded || begin >= end) return;
  sys::PrepareRestart(sys::Whose::Library, faultLine(loadedPath_, "a thread of its own"),
                      QByteArray(kFaultMarker) + '=' + kSetAero);
  state.codeBegin = begin;
  state.codeEnd = end;
  state.loaded = true;
  sys::CatchFaults(state, false);
}

void SkinLibrary::ContainFaultsAtExit() {
  // The game has ended: a fault of the library's now (its destructors, a
  // thread of its own) is said on standard error, and the game ends as it
  // would have, without an error box for a game nobody plays any more.
  sys::FaultState &state = faultState();
  if (!config_.containFaults || !state.loaded || state.active) return;
  sys::PrepareRestart(sys::Whose::AfterTheGame,
                      "numvella: the skin library " + QFile::encodeName(loadedPath_) + " crashed after the game ended: ",
                      QByteArray(kFaultMarker) + '=' + kSetAero);
  state.exitStatus = 0;
  state.atExit = true;
}

void SkinLibrary::stop(const char *operation) {
  if (config_.explain && !cause_.isEmpty()) config_.explain(cause_);
  if (config_.fail) config_.fail(missingOperationMessage(operation));
}

bool SkinLibrary::SetAero(int on) {
  auto fn = reinterpret_cast<int (*)(int)>(resolve(kSetAero));
  if (!fn) return false;
  FaultsContained contained(config_.containFaults, loadedPath_, kSetAero);
  fn(on);
  return true;
}

bool SkinLibrary::AttachRes(const QByteArray &data, const char *password, int a, int b, int c) {
  auto fn = reinterpret_cast<int (*)(const unsigned char *, int, const char *, int, int, int)>(resolve(kAttachRes));
  if (!fn) return false;
  FaultsContained contained(config_.containFaults, loadedPath_, kAttachRes);
  fn(reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()), password, a, b, c);
  return true;
}

}  // namespace numvella
