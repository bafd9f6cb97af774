// The skin library: carried inside the program, written next to it when
// missing, checked, and loaded by a helper process of its own (helper.h)
// that calls its operations and hands the look back.  The game's process
// never runs the library's code.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "skin/library/skinh_look.h"
#include "skin/loader/texts.h"

namespace numvella {

namespace library_system {
struct Helper;
}

class SkinLibrary {
 public:
  // Built with named fields; any left out is empty.
  struct Config {
    QString programDir = {};
    // Where the library goes when the program's directory cannot be written
    // (an installed copy): the per-user data location.  Empty: nowhere.
    QString fallbackDir = {};
    // Reports a missing library or operation and ends the program.
    std::function<void(const QString &message)> fail = {};
    // Told, just before fail, what really went wrong (a write error, the
    // loader's message, an untrusted or damaged file, a helper that
    // crashed), and when the game goes on without the library: one line for
    // whoever looks at standard error.  The message box keeps its fixed text.
    std::function<void(const QString &cause)> explain = {};
    // Draws a look the library handed over.
    std::function<void(const SkinhLook &look)> applyLook = {};
    // Tests only: runs once a new copy of the library is written in full,
    // before it gets its name.
    std::function<void()> beforeNaming = {};
    // How long the game waits for the helper, in all, counted in time the
    // game runs (a stopped game does not count).
    int timeLimitMs = 10000;
  };

  explicit SkinLibrary(Config config);
  ~SkinLibrary();

  // First thing in main, before any thread: in a process the system started
  // as the helper, serves the game and never returns; anywhere else returns
  // at once.
  static void ServeIfHelper();
  // Then, in the game: starts its helper, so that it is ready by the first
  // operation.
  static void StartHelperEarly();
  // Before the display is connected, the slow part of any start: decides
  // where the library comes from and sends the helper whatever `requests`
  // asks of the library, waiting for no answer, so that the helper loads and
  // serves while the game starts.  The next SkinLibrary made for the same
  // folders takes all of it over; its own calls, in the same order, read the
  // answers.  Nothing is said or stopped here: those calls do that.
  static void SendAhead(const QString &programDir, const QString &fallbackDir,
                        const std::function<void(SkinLibrary &)> &requests);

  // Makes sure the library file exists, written where it is missing, and
  // decides where it is loaded from (beside the program, per user, memory).
  void EnsureSkinLibrary();

  // The library's operations.  False when the program has been stopped
  // because the library or the operation could not be found, or the helper
  // failed in it.
  bool SetAero(int on);
  bool AttachRes(const QByteArray &data, const char *password, int a, int b, int c);

  // Once the look has arrived: ends the helper.  A later operation starts
  // another, which loads the library afresh.
  void Finish();

  // Where the last helper loaded the library from: its path, or "loaded
  // from memory"; empty before any load.
  const QString &loadedFrom() const { return loadedPath_; }

  static QString missingOperationMessage(const char *operation) { return MissingOperationMessage(operation); }

  // This system's per-user data folder for the program, or empty when the
  // player has none.
  static QString PerUserFolder();

 private:
  struct Source;
  enum class Answer { Returned, Missing, Failed };

  // Sends an operation and reads its answer; false once the program has
  // been stopped.
  bool call(const char *operation, const QByteArray &request);
  // Where the library may come from, for EnsureSkinLibrary: true once the
  // file beside the program is the choice; the per-user copy's older one
  // when it could not be replaced.
  bool chooseBesideTheProgram(const QByteArray &carried, QStringList &causes);
  QString choosePerUserCopy(const QByteArray &carried, QStringList &causes);
  bool load(const char *operation);
  Answer await(const char *operation, bool loading, QString &loadError);
  // Ends the program at an operation that cannot be served, telling explain
  // what is known of the cause first.
  bool stop(const char *operation);

  Config config_;
  bool decided_ = false;         // EnsureSkinLibrary has chosen where from
  std::vector<Source> sources_;  // every choice, in order, until loaded
  std::unique_ptr<library_system::Helper> helper_;
  bool loaded_ = false;
  bool stopped_ = false;                  // the program has been told to end
  bool playsOn_ = false;                  // no helper could be had: the game goes on without the library
  QString loadedPath_;                    // what the helper loaded
  qint64 waitedMs_ = 0;                   // of config_.timeLimitMs
  QString cause_;                         // why the file could not be written or loaded, for standard error
  bool ahead_ = false;                    // sending ahead: nothing is waited for
  bool loadPending_ = false;              // a load was sent ahead, its answer not yet read
  std::deque<QByteArray> requestsAhead_;  // operations sent ahead, their answers not yet read
};

}  // namespace numvella
