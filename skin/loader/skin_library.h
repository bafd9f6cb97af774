// The skin library: carried inside the program, written next to it when
// missing, and reached through the system's own loader (dlopen and dlsym,
// LoadLibraryW and GetProcAddress) on the very file that was checked.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace numvella {

inline constexpr char kSkinLibraryName[] = "SkinH_EL.dll";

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
    // loader's message, an untrusted or damaged file): one line for whoever
    // looks at standard error.  The message box keeps its fixed text.
    std::function<void(const QString &cause)> explain = {};
    // Tests only: runs once a new copy of the library is written in full,
    // before it gets its name.
    std::function<void()> beforeNaming = {};
    // Whether a crash inside the library (while it is loaded or one of its
    // operations runs) ends in the error box: the program starts itself
    // again to show it.  The real program only: a test process started
    // again would run its tests again.
    bool containFaults = false;
  };

  explicit SkinLibrary(Config config);
  ~SkinLibrary();

  // Makes sure the library file exists, written where it is missing, and
  // decides where it is loaded from (beside the program, per user, memory).
  void EnsureSkinLibrary();

  // The library's operations.  False when the program has been stopped
  // because the library or the operation could not be found.
  bool SetAero(int on);
  bool AttachRes(const QByteArray &data, const char *password, int a, int b, int c);

  // The failure text for an operation that cannot be reached.
  static QString missingOperationMessage(const char *operation);

  // This system's per-user data folder for the program, or empty when the
  // player has none.
  static QString PerUserFolder();

  // Called once the game has ended: from then on a crash in the library's
  // code (its destructors as the process ends) ends the process with status
  // 0 and a line on standard error, when faults are contained.
  void ContainFaultsAtExit();

  // In a program started again after a contained crash: the operation that
  // crashed (one of the two), taken out of the environment so that it is
  // seen once.  Empty in any other start.
  static QString TakeContainedFault();

 private:
  struct Source;

  void *resolve(const char *operation);
  // Loads the first source that loads, operation being the one that asked.
  void load(const char *operation);
  // From the load on, a fault in the library's own code ends in the box.
  void containLibraryFaults();
  // Ends the program at an operation that cannot be reached, telling
  // explain what is known of the cause first.
  void stop(const char *operation);

  Config config_;
  bool decided_ = false;         // EnsureSkinLibrary has chosen where from
  std::vector<Source> sources_;  // every choice, in order, until loaded
  bool loadTried_ = false;
  QString loadedPath_;  // what handle_ was loaded from
  void *handle_ = nullptr;
  QString cause_;  // why the file could not be written or loaded, for standard error
};

}  // namespace numvella
