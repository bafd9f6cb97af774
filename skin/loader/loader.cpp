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
// Whatever is chosen is opened once; that open file is checked and handed to
// the helper: on Linux the descriptor itself, on Windows its path, loaded
// while the game holds the file open for reading alone.  Once loaded, the
// library stays until the helper ends: nothing on disk changes that.
//
// The helper's answers are all the game takes from the library: a look,
// drawn at once, and that each operation returned.  A helper that dies, does
// not answer in time or says something malformed ends the game in the same
// error box as a missing operation, naming the operation it was in.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <optional>

#include "skin/loader/helper.h"
#include "skin/loader/skin_library.h"
#include "skin/loader/system.h"

namespace numvella {

namespace sys = library_system;
namespace helper = skin_helper;

namespace {

const QString kCarriedLibrary = QStringLiteral(":/skinlib/SkinH_EL.dll");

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

// The helper StartHelperEarly started, until the first operation takes it.
sys::Helper &earlyHelper() {
  static sys::Helper helper;
  return helper;
}

QByteArray message(helper::Type type, const QByteArray &payload) {
  const helper::Header header{helper::kMagic, type, std::uint32_t(payload.size())};
  return QByteArray(reinterpret_cast<const char *>(&header), sizeof header) + payload;
}

template <typename T>
void put(QByteArray &out, T value) {
  out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// The longest answer the helper gives: a look, or the loader's reason.
constexpr std::uint32_t kMaxAnswer = 4096;

// What SendAhead started, until a SkinLibrary takes it over.
std::unique_ptr<SkinLibrary> &sentAhead() {
  static std::unique_ptr<SkinLibrary> early;
  return early;
}

}  // namespace

// Where the library may come from, in order, each held open since it was
// checked; the first that loads is used.
struct SkinLibrary::Source {
  QString path;        // kCarriedLibrary: from memory
  sys::OpenFile file;  // open and trusted, or not open (openError says why)
  QString openError;
};

SkinLibrary::SkinLibrary(Config config) : config_(std::move(config)) {
  const std::unique_ptr<SkinLibrary> early = std::move(sentAhead());
  if (!early || early->config_.programDir != config_.programDir || early->config_.fallbackDir != config_.fallbackDir)
    return;  // ended, with its helper, when it goes out of scope here
  decided_ = early->decided_;
  sources_ = std::move(early->sources_);
  helper_ = std::move(early->helper_);
  cause_ = std::move(early->cause_);
  loadPending_ = early->loadPending_;
  requestsAhead_ = std::move(early->requestsAhead_);
}

void SkinLibrary::SendAhead(const QString &programDir, const QString &fallbackDir,
                            const std::function<void(SkinLibrary &)> &requests) {
  auto early = std::make_unique<SkinLibrary>(Config{.programDir = programDir, .fallbackDir = fallbackDir});
  early->ahead_ = true;
  requests(*early);
  early->ahead_ = false;
  // Nothing more is sent to this helper: any other call, after these, starts
  // afresh (it is not what was sent ahead).
  if (early->helper_ && !early->requestsAhead_.empty()) {
    const QByteArray done = message(helper::kDone, {});
    sys::Send(*early->helper_, done, nullptr);
    early->requestsAhead_.push_back(done);
  }
  sentAhead() = std::move(early);
}

SkinLibrary::~SkinLibrary() { Finish(); }

QString SkinLibrary::PerUserFolder() { return sys::PerUserFolder(); }

void SkinLibrary::ServeIfHelper() { sys::ServeIfHelper(); }

void SkinLibrary::StartHelperEarly() {
  // One that cannot be started is tried again, and said, at the first
  // operation.
  QString error;
  if (!earlyHelper().running()) sys::StartHelper(earlyHelper(), error);
}

void SkinLibrary::EnsureSkinLibrary() {
  if (loaded_ || decided_) return;
  decided_ = true;
  QStringList causes;
  const QByteArray carried = carriedBytes();
  if (chooseBesideTheProgram(carried, causes)) return;
  const QString olderCopy = choosePerUserCopy(carried, causes);
  sources_.push_back(Source{kCarriedLibrary, {}, {}});
  if (!olderCopy.isEmpty()) {
    Source source{olderCopy, {}, {}};
    source.file = sys::Open(olderCopy, false, source.openError);
    if (source.file.isOpen() && sys::Untrusted(source.file).isEmpty()) sources_.push_back(std::move(source));
  }
  cause_ = causes.join(QStringLiteral("; "));
}

bool SkinLibrary::chooseBesideTheProgram(const QByteArray &carried, QStringList &causes) {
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

  // A program whose folder is not known writes nothing beside itself.
  switch (QDir::isAbsolutePath(config_.programDir) ? sys::Inspect(beside) : sys::Entry::Other) {
    case sys::Entry::File: return besideIfTrusted();
    case sys::Entry::Missing:
    case sys::Entry::EmptyFile: {
      // In a folder others could change, what is written could be swapped
      // for something else before it is loaded.
      QString error = sys::UntrustedFolder(config_.programDir);
      if (!error.isEmpty()) {
        causes << QStringLiteral("%1 is not written: %2").arg(beside, error);
        return false;
      }
      if (carried.isEmpty()) {
        causes << QStringLiteral("the program carries no library");
        return false;
      }
      if (!sys::WriteFileAtomically(config_.programDir, QLatin1String(kSkinLibraryName), carried,
                                    sys::Replace::EmptyFileOnly, keepAnExactCopy(beside, carried), config_.beforeNaming,
                                    error)) {
        causes << error;
        return false;
      }
      return besideIfTrusted();
    }
    case sys::Entry::Other:
      causes << (QDir::isAbsolutePath(config_.programDir) ? QStringLiteral("%1 is not a file").arg(beside)
                                                          : QStringLiteral("the program's folder is not known"));
      return false;
  }
  return false;
}

QString SkinLibrary::choosePerUserCopy(const QByteArray &carried, QStringList &causes) {
  // A relative folder (no home) would write into whatever the current
  // directory is: none then.
  if (config_.fallbackDir.isEmpty() || !QDir::isAbsolutePath(config_.fallbackDir)) return {};
  const QString perUser = libraryIn(config_.fallbackDir);
  QString error;
  QStringList created;
  sys::OpenFile copy;
  if (sys::CannotHoldLibraries(config_.fallbackDir)) {
    causes << QStringLiteral("%1 cannot hold a library (mounted noexec)").arg(config_.fallbackDir);
    return {};
  }
  if ((copy = openCarriedCopy(perUser, carried, error)).isOpen() ||
      (sys::MakeFolders(config_.fallbackDir, created, error) &&
       sys::WriteFileAtomically(config_.fallbackDir, QLatin1String(kSkinLibraryName), carried, sys::Replace::Anything,
                                keepAnExactCopy(perUser, carried), config_.beforeNaming, error) &&
       (copy = openCarriedCopy(perUser, carried, error)).isOpen())) {
    sources_.push_back(Source{perUser, std::move(copy), {}});
    return {};
  }
  causes << (error.isEmpty() ? QStringLiteral("%1 could not be replaced").arg(perUser) : error);
  sys::RemoveFolders(created);  // a failed write leaves no empty folders behind
  // An older copy that could not be replaced is the last choice.
  return sys::Inspect(perUser) == sys::Entry::File ? perUser : QString();
}

bool SkinLibrary::load(const char *operation) {
  if (ahead_ && loadPending_) return true;
  QStringList causes;
  if (!cause_.isEmpty()) causes << cause_;
  for (Source &source : sources_) {
    QString problem;
    const bool fromMemory = source.path == kCarriedLibrary;
    loadedPath_ = fromMemory ? QStringLiteral("loaded from memory") : source.path;
    if (fromMemory && !sys::CanLoadFromMemory()) {
      problem = QStringLiteral("this system cannot load a library from memory");
    } else if (!fromMemory && !source.file.isOpen()) {
      problem = source.openError;
    } else if (const QString damage = fromMemory ? QString() : sys::ImageProblem(source.file); !damage.isEmpty()) {
      problem = QStringLiteral("damaged: ") + damage;
    } else {
      // The helper's end of a send that fails shows in the answer.  A load
      // sent ahead is the first one tried here too.
      const bool alreadySent = std::exchange(loadPending_, false);
      if (!alreadySent && fromMemory)
        sys::Send(*helper_, message(helper::kLoadMemory, carriedBytes()), nullptr);
      else if (!alreadySent)
        sys::Send(*helper_, message(helper::kLoadFile, source.path.toUtf8()), &source.file);
      if (ahead_) return loadPending_ = true;
      const Answer answer = await(operation, true, problem);
      if (answer == Answer::Returned) {
        loaded_ = true;
        sources_.clear();  // closes what was not loaded, and the loaded file: the helper has its own
        return true;
      }
      if (answer == Answer::Failed) return false;
      requestsAhead_.clear();  // dropped by a helper that has nothing loaded
    }
    causes << (fromMemory ? problem : QStringLiteral("%1: %2").arg(source.path, problem));
  }
  sources_.clear();
  cause_ = causes.join(QStringLiteral("; "));
  return false;
}

SkinLibrary::Answer SkinLibrary::await(const char *operation, bool loading, QString &loadError) {
  enum class Got { Yes, Ended, Late };
  const auto readExactly = [this](void *out, qint64 length) {
    auto *at = static_cast<char *>(out);
    while (length > 0) {
      const qint64 got = sys::Read(*helper_, at, length);
      if (got == 0) return Got::Ended;
      if (got > 0) {
        at += got;
        length -= got;
        continue;
      }
      if (waitedMs_ >= config_.timeLimitMs) return Got::Late;
      // In short waits, each counted at most at its own length: time the
      // game spends stopped (Ctrl-Z, a debugger) is never taken for a hang.
      const int slice = int(std::min<qint64>(100, config_.timeLimitMs - waitedMs_));
      QElapsedTimer waiting;
      waiting.start();
      sys::Readable(*helper_, slice);
      waitedMs_ += std::min<qint64>(waiting.elapsed(), slice);
    }
    return Got::Yes;
  };
  // The helper is ended whatever went wrong; `what` says what did, with %1
  // for the library and %2 for the operation.
  const auto failed = [&](const QString &what) {
    sys::End(*helper_);
    helper_.reset();
    cause_ = what.arg(loadedPath_, QLatin1String(operation));
    return Answer::Failed;
  };
  const QString malformed = QStringLiteral("the skin library %1 made its helper send a malformed answer in %2");
  bool entered = false;
  for (;;) {
    helper::Header header;
    Got got = readExactly(&header, sizeof header);
    if (got == Got::Yes && (header.magic != helper::kMagic || header.length > kMaxAnswer)) return failed(malformed);
    QByteArray payload(got == Got::Yes ? qsizetype(header.length) : 0, Qt::Uninitialized);
    if (got == Got::Yes) got = readExactly(payload.data(), payload.size());
    if (got == Got::Ended) {
      // How the helper ended is known once it has been waited for.
      const sys::Ending ending = sys::End(*helper_);
      helper_.reset();
      cause_ = (ending.crashed ? QStringLiteral("the skin library %1 crashed in %2: %3")
                               : QStringLiteral("the skin library %1 ended its helper in %2 (%3)"))
                   .arg(loadedPath_, QLatin1String(operation), ending.how);
      return Answer::Failed;
    }
    if (got == Got::Late)
      return failed(QStringLiteral("the skin library %1 hung in %2 (no answer within ") +
                    QString::number(config_.timeLimitMs / 1000.0) + QStringLiteral(" s)"));
    switch (header.type) {
      case helper::kLoaded:
        if (!loading) return failed(malformed);
        return Answer::Returned;
      case helper::kLoadFailed:
        if (!loading) return failed(malformed);
        loadError = QString::fromUtf8(payload);
        return Answer::Missing;
      case helper::kMissing:
        if (loading || entered) return failed(malformed);
        return Answer::Missing;
      case helper::kEntering:
        if (loading || entered) return failed(malformed);
        entered = true;
        break;
      case helper::kReturned:
        if (!entered) return failed(malformed);
        return Answer::Returned;
      case helper::kLook: {
        SkinhLook look;
        if (loading || payload.size() != sizeof look) return failed(malformed);
        std::memcpy(&look, payload.constData(), sizeof look);
        if (look.size != sizeof look || !SkinhLookReadable(&look)) return failed(malformed);
        if (config_.applyLook) config_.applyLook(look);
        break;
      }
      default: return failed(malformed);
    }
  }
}

bool SkinLibrary::call(const char *operation, const QByteArray &request) {
  if (stopped_) return stop(operation);
  if (playsOn_) return true;
  // Called in another order than was sent ahead: the helper starts afresh.
  if (!ahead_ && !requestsAhead_.empty() && requestsAhead_.front() != request) Finish();
  if (!decided_) EnsureSkinLibrary();
  QString error;
  if (!helper_) {
    helper_ = std::make_unique<sys::Helper>(std::exchange(earlyHelper(), sys::Helper{}));
    if (!helper_->running() && !sys::StartHelper(*helper_, error)) helper_.reset();
  }
  if (!helper_ && ahead_) return false;  // tried again, and said, when called
  if (!helper_ || (!ahead_ && !sys::Started(*helper_, error))) {
    if (helper_) sys::End(*helper_);
    helper_.reset();
    // The library is not to blame, and nothing can be known of it: the
    // game goes on in its own look.
    playsOn_ = true;
    if (config_.explain)
      config_.explain(QStringLiteral("cannot start the helper that loads the skin library (%1): "
                                     "the game goes on without its skin")
                          .arg(error));
    return true;
  }
  if (!loaded_ && !load(operation)) return ahead_ ? false : stop(operation);
  if (ahead_) requestsAhead_.push_back(request);
  if (ahead_ || requestsAhead_.empty())
    sys::Send(*helper_, request, nullptr);
  else
    requestsAhead_.pop_front();  // sent ahead, and the same
  if (ahead_) return true;
  QString unused;
  const Answer answer = await(operation, false, unused);
  if (answer == Answer::Returned) return true;
  if (answer == Answer::Missing)
    cause_ = QStringLiteral("%1 has no operation %2").arg(loadedPath_, QLatin1String(operation));
  return stop(operation);
}

bool SkinLibrary::stop(const char *operation) {
  stopped_ = true;
  Finish();
  if (config_.explain && !cause_.isEmpty()) config_.explain(cause_);
  if (config_.fail) config_.fail(missingOperationMessage(operation));
  return false;
}

void SkinLibrary::Finish() {
  if (helper_) sys::End(*helper_, false);
  helper_.reset();
  loaded_ = decided_ = false;
  sources_.clear();
  waitedMs_ = 0;
  loadPending_ = false;
  requestsAhead_.clear();
}

bool SkinLibrary::SetAero(int on) {
  QByteArray request;
  put<std::int32_t>(request, on);
  return call(helper::kSetAeroName, message(helper::kSetAero, request));
}

bool SkinLibrary::AttachRes(const QByteArray &data, const char *password, int a, int b, int c) {
  QByteArray request;
  for (const std::int32_t n : {a, b, c}) put(request, n);
  const QByteArray word(password ? password : "");
  put(request, std::uint32_t(word.size()));
  return call(helper::kAttachResName, message(helper::kAttachRes, request + word + data));
}

}  // namespace numvella
