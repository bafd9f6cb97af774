// The skin library as the program meets it on disk: written when missing,
// left alone when present, and a clear stop when it is broken.
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include "program_fixture.h"
#include "ui/startup.h"

using namespace numvella;
using namespace numvella::testing;

namespace {

struct FileStamp {
  ino_t inode;
  struct timespec mtime;
  bool operator==(const FileStamp &o) const {
    return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileStamp stampOf(const QString &path) {
  struct stat st {};
  EXPECT_EQ(stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return {st.st_ino, st.st_mtim};
}

QByteArray carriedLibrary() {
  QFile carried(":/skinlib/SkinH_EL.dll");
  EXPECT_TRUE(carried.open(QIODevice::ReadOnly));
  return carried.readAll();
}

QByteArray contentsOf(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

struct KilledHere {};  // what the kill hook throws: the write stops where it is

struct SkinFixture : ProgramFixture {
  QString libraryPath() const { return dir.path() + "/SkinH_EL.dll"; }
  // A program directory that cannot be written, not even by root, as an
  // installed copy's cannot be by a player: one below a plain file.
  QString installedDir() {
    QFile plain(dir.path() + "/installed");
    if (!plain.exists()) { EXPECT_TRUE(plain.open(QIODevice::WriteOnly)); }
    return dir.path() + "/installed/bin";
  }

  // Starts the program from programDir with the per-user folder perUser,
  // expecting it to reach the intro (left with Esc).
  void startFrom(const QString &programDir, const QString &perUser) {
    Environment env = testEnvironment();
    env.programDir = programDir;
    env.fallbackDir = perUser;
    makeProgram(env);
    whenReady([this] { return intro() && intro()->isVisible(); }, [this] { QTest::keyClick(intro(), Qt::Key_Escape); });
    program->start();
  }
  void startInstalled(const QString &perUser) { startFrom(installedDir(), perUser); }

  // Starts the installed program with the per-user folder perUser,
  // expecting it to reach the main window.
  void expectStartedInstalled(const QString &perUser) {
    startInstalled(perUser);
    EXPECT_TRUE(terminated.isEmpty());
    EXPECT_TRUE(main() && main()->isVisible());
  }

  // One of the things that may be at the per-user path (made by make at
  // it): the installed program replaces it with the carried copy, in a
  // regular file, and leaves nothing else in the folder.
  void expectReplacedAtPerUserPath(const std::function<bool(const QByteArray &path)> &make) {
    const QString perUser = dir.path() + QStringLiteral("/user%1").arg(++cases_);
    const QString path = perUser + "/SkinH_EL.dll";
    ASSERT_TRUE(QDir().mkpath(perUser));
    ASSERT_TRUE(make(QFile::encodeName(path))) << "could not set the case up";
    program.reset();
    expectStartedInstalled(perUser);
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "replaced by a regular file";
    EXPECT_EQ(contentsOf(path), carriedLibrary());
    EXPECT_EQ(QDir(perUser).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
              QStringList{"SkinH_EL.dll"});
  }

  // A library in the program's directory that is not the carried one (it
  // lacks an operation), made untrusted by make (given the directory and
  // the file): loaded, it would stop the program.  Not loaded, the program
  // starts with the carried copy, kept per user as when the directory is
  // read-only, and the file stays as it was.
  struct Untrusted {
    const char *what;
    std::function<bool(const QString &game, const QString &file)> make;
  };
  void expectNoneLoaded(std::initializer_list<Untrusted> cases) {
    for (const Untrusted &c : cases) {
      SCOPED_TRACE(c.what);
      expectNotLoaded(c.make);
    }
  }
  void expectNotLoaded(const std::function<bool(const QString &game, const QString &file)> &make) {
    const QString game = dir.path() + QStringLiteral("/game%1").arg(++cases_);
    const QString file = game + "/SkinH_EL.dll";
    const QString perUser = dir.path() + QStringLiteral("/user%1").arg(cases_);
    ASSERT_TRUE(QDir().mkpath(game));
    ASSERT_TRUE(QFile::copy(NOATTACH_LIBRARY, file));
    ASSERT_TRUE(make(game, file)) << "could not set the case up";
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &before), 0);
    program.reset();
    errors.clear();
    startFrom(game, perUser);
    EXPECT_TRUE(terminated.isEmpty()) << "the untrusted file was loaded: " << errors.join(" / ").toStdString();
    EXPECT_TRUE(main() && main()->isVisible());
    EXPECT_EQ(contentsOf(perUser + "/SkinH_EL.dll"), carriedLibrary());
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &after), 0);
    EXPECT_EQ(contentsOf(file), contentsOf(NOATTACH_LIBRARY));
    EXPECT_TRUE(after.st_mode == before.st_mode && after.st_uid == before.st_uid && after.st_ino == before.st_ino);
  }

  // The process ids of this process's children, as the system lists them.
  static QByteArray children() {
    QFile list(QStringLiteral("/proc/self/task/%1/children").arg(getpid()));
    EXPECT_TRUE(list.open(QIODevice::ReadOnly));
    return list.readAll().trimmed();
  }

  // No helper outlives its game: this process has no child left.
  static void expectNoChildLeft() { EXPECT_EQ(children(), QByteArray()); }

  // Starts the program expecting it to stop at the skin library; returns
  // the message it showed.
  QString startExpectingFailure() {
    QString message;
    whenReady([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); },
              [&] { message = closeMessageBox(); });
    makeProgram();
    program->start();
    EXPECT_EQ(terminated, QList<int>{1}) << "the program ends with a failure status";
    EXPECT_EQ(intro(), nullptr) << "start-up went no further";
    return message;
  }

 private:
  int cases_ = 0;  // each case its own folders
};

}  // namespace

TEST_F(SkinFixture, FirstRunWritesTheLibraryAndLaterRunsLeaveItAlone) {
  ASSERT_FALSE(QFileInfo::exists(libraryPath()));
  start();
  ASSERT_TRUE(QFileInfo::exists(libraryPath()));
  QFile carried(":/skinlib/SkinH_EL.dll");
  ASSERT_TRUE(carried.open(QIODevice::ReadOnly));
  QFile written(libraryPath());
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), carried.readAll());
  EXPECT_TRUE(terminated.isEmpty());
  // The skin is on: the application palette came from the library.
  EXPECT_NE(QApplication::palette(), QApplication::style()->standardPalette());
  EXPECT_EQ(main()->ui.a标签->palette().color(QPalette::WindowText), QColor("#FF8000"))
      << "the skin leaves the labels' own colours alone";

  const FileStamp first = stampOf(libraryPath());
  program.reset();
  start();
  EXPECT_TRUE(stampOf(libraryPath()) == first) << "not written again";
  EXPECT_TRUE(main()->isVisible());
}

TEST_F(SkinFixture, AnEmptyLibraryFileIsWrittenAgain) {
  // What a crash leaves of a first start's copy that had not reached the disk.
  QFile empty(libraryPath());
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  start();
  EXPECT_TRUE(terminated.isEmpty());
  EXPECT_EQ(QFileInfo(libraryPath()).size(), QFileInfo(":/skinlib/SkinH_EL.dll").size());
  EXPECT_TRUE(main()->isVisible());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"SkinH_EL.dll"}) << "no temporary file is left";
}

TEST_F(SkinFixture, ADamagedLibraryIsLeftAloneAndStopsTheProgramWithoutBeingLoaded) {
  // Loaded, a file cut short dies of SIGBUS inside the loader, in the
  // helper.  What its header tells is said plainly ("damaged").
  const QByteArray whole = carriedLibrary();
  const struct {
    const char *what;
    QByteArray bytes;
    bool headerTells;
  } cases[] = {
      {"the first 4096 bytes", whole.left(4096), false},
      {"the first half", whole.left(whole.size() / 2), false},
      {"a few bytes of text", "not a library", true},
      // The system's loader would say "No such file or directory".
      {"built for another machine (aarch64)", whole.left(18) + QByteArray("\xb7\x00", 2) + whole.mid(20), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(libraryPath(), c.bytes);
    program.reset();
    terminated.clear();
    errors.clear();
    EXPECT_EQ(startExpectingFailure(),
              "运行时出错!\r\n\r\n错误信息：无法找到指定DLL库文件“SkinH_EL.dll”中的输出命令“SkinH_SetAero”\r\n|信息：");
    EXPECT_EQ(contentsOf(libraryPath()), c.bytes) << "the file in the program's directory is left as it is";
    ASSERT_EQ(errors.size(), 1) << "one line with the real cause";
    EXPECT_TRUE(errors[0].contains(libraryPath())) << errors[0].toStdString();
    EXPECT_EQ(errors[0].contains("damaged"), c.headerTells) << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains(QString::fromLocal8Bit(strerror(ENOENT)))) << errors[0].toStdString();
  }
}

// A library that misbehaves (tests/desktop/faulty_library.cpp, told how by
// NUMVELLA_TEST_FAULT, which its helper inherits) takes only its helper
// down: the game shows the box naming the operation the helper was in, with
// the cause, or plays on when the operations had returned.
TEST_F(SkinFixture, WhatALibraryDoesToItsHelperEndsInTheBoxOrTheGamePlaysOn) {
  skinLibraryTimeLimitMs = 500;  // a hang is a hang at any length
  const struct {
    const char *fault;
    const char *operation;  // the box's; none when the game plays on
    const char *cause;
  } cases[] = {
      {"load segv", "SkinH_SetAero", "crashed in SkinH_SetAero: SIGSEGV"},
      {"SkinH_SetAero abort", "SkinH_SetAero", "crashed in SkinH_SetAero: SIGABRT"},
      {"SkinH_AttachRes fpe", "SkinH_AttachRes", "crashed in SkinH_AttachRes: SIGFPE"},
      {"SkinH_AttachRes throw", "SkinH_AttachRes", "crashed in SkinH_AttachRes: SIGABRT"},
      {"SkinH_SetAero hang", "SkinH_SetAero", "hung in SkinH_SetAero (no answer within 0.5 s)"},
      {"load hang", "SkinH_SetAero", "hung in SkinH_SetAero"},
      // (Exiting, the helper forked from this test process runs its exit
      // handlers, which may outlast the limit: ended or hung, it was in the
      // operation.)
      {"SkinH_SetAero exit", "SkinH_SetAero", "in SkinH_SetAero"},
      {"SkinH_AttachRes garble", "SkinH_AttachRes", "made its helper send a malformed answer in SkinH_AttachRes"},
      {"thread segv", nullptr, nullptr},
      {"unload segv", nullptr, nullptr},
      {"unload hang", nullptr, nullptr},
  };
  for (const bool ahead : {false, true})
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.fault) + (ahead ? ", sent ahead" : ""));
      sendAhead = ahead;
      qputenv("NUMVELLA_TEST_FAULT", c.fault);
      writeFile(libraryPath(), contentsOf(FAULTY_LIBRARY));
      program.reset();
      terminated.clear();
      errors.clear();
      if (c.operation) {
        EXPECT_EQ(startExpectingFailure(), SkinLibrary::missingOperationMessage(c.operation) + "|信息：");
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith("the skin library " + libraryPath() + " ")) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(c.cause)) << errors[0].toStdString();
      } else {
        startFrom(dir.path(), dir.path() + "/user");
        EXPECT_TRUE(terminated.isEmpty());
        EXPECT_TRUE(errors.isEmpty()) << errors.join(" / ").toStdString();
        EXPECT_TRUE(main() && main()->isVisible());
      }
    }
  qunsetenv("NUMVELLA_TEST_FAULT");
  expectNoChildLeft();
}

// What was sent ahead is taken over only by a program for the same folders,
// and only as far as it calls in the same order: otherwise its helper is
// ended and the program is served afresh.
TEST_F(SkinFixture, RequestsSentAheadServeOnlyTheSameFoldersInTheSameOrder) {
  const QPalette before = QApplication::palette();
  SkinLibrary::SendAhead(dir.path(), dir.path() + "/user", AskForTheSkin);
  makeProgram();
  EXPECT_TRUE(ApplySkin(program->skinLibrary, 7));  // not what was sent first
  EXPECT_NE(QApplication::palette(), before);
  EXPECT_EQ(program->skinLibrary.loadedFrom(), libraryPath());
  program->skinLibrary.Finish();
  expectNoChildLeft();

  program.reset();
  SkinLibrary::SendAhead(dir.path() + "/elsewhere", dir.path() + "/user", AskForTheSkin);
  start();
  EXPECT_TRUE(terminated.isEmpty());
  EXPECT_TRUE(errors.isEmpty()) << errors.join(" / ").toStdString();
  EXPECT_TRUE(main() && main()->isVisible());
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/elsewhere")) << "nothing is made where the program is not";
  expectNoChildLeft();

  program.reset();
  // Taken over whole: the helper ends on its own once it has served, and a
  // call after those sent ahead is served afresh.
  SkinLibrary::SendAhead(dir.path(), dir.path() + "/user", AskForTheSkin);
  makeProgram();
  EXPECT_TRUE(AskForTheSkin(program->skinLibrary));
  const pid_t helper = children().toInt();
  ASSERT_GT(helper, 0);
  siginfo_t ended{};
  QDeadlineTimer deadline(10000);
  while (waitid(P_PID, id_t(helper), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0 &&
         !deadline.hasExpired())
    QThread::msleep(5);
  EXPECT_EQ(ended.si_pid, helper) << "the helper is still there after serving all that was sent";
  EXPECT_EQ(ended.si_code, CLD_EXITED);
  EXPECT_TRUE(ApplySkin(program->skinLibrary, 7));
  EXPECT_EQ(program->skinLibrary.loadedFrom(), libraryPath());
  EXPECT_TRUE(terminated.isEmpty());
  EXPECT_TRUE(errors.isEmpty()) << errors.join(" / ").toStdString();
  program->skinLibrary.Finish();
  expectNoChildLeft();
}

TEST_F(SkinFixture, ALibraryWithoutAttachResStopsTheProgramNamingIt) {
  ASSERT_TRUE(QFile::copy(NOATTACH_LIBRARY, libraryPath()));
  EXPECT_EQ(startExpectingFailure(),
            "运行时出错!\r\n\r\n错误信息：无法找到指定DLL库文件“SkinH_EL.dll”中的输出命令“SkinH_AttachRes”\r\n|信息：");
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(libraryPath()) && errors[0].contains("SkinH_AttachRes")) << errors[0].toStdString();
}

TEST_F(SkinFixture, AnUnwritableProgramDirectoryFallsBackToThePerUserLocation) {
  const QString perUser = dir.path() + "/user/SkinH_EL.dll";
  // What an older version of the program left in the player's folder: a
  // library that is not the one carried now (it lacks an operation).
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/user"));
  ASSERT_TRUE(QFile::copy(NOATTACH_LIBRARY, perUser));
  startInstalled(dir.path() + "/user");
  EXPECT_TRUE(terminated.isEmpty()) << "the stale copy was replaced before it was loaded";
  EXPECT_TRUE(main()->isVisible());
  QFile carried(":/skinlib/SkinH_EL.dll"), written(perUser);
  ASSERT_TRUE(carried.open(QIODevice::ReadOnly) && written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), carried.readAll());

  const FileStamp current = stampOf(perUser);
  program.reset();
  startInstalled(dir.path() + "/user");
  EXPECT_TRUE(stampOf(perUser) == current) << "a copy that is the carried one is left alone";
  EXPECT_TRUE(main()->isVisible());
}

TEST_F(SkinFixture, OutOfRangeSkinNumbersPassNoDataAndChangeNothing) {
  start();
  const QPalette before = QApplication::palette();
  EXPECT_TRUE(ApplySkin(program->skinLibrary, 0));
  EXPECT_TRUE(ApplySkin(program->skinLibrary, 34));
  EXPECT_EQ(QApplication::palette(), before);
  EXPECT_TRUE(ApplySkin(program->skinLibrary, 7));
  EXPECT_NE(QApplication::palette(), before);
}

TEST_F(SkinFixture, WhateverIsAtThePerUserPathIsReplacedWithoutWaitingOnIt) {
  // The per-user location is the program's own: anything there that is not
  // the carried copy in a regular file goes, and nothing there is opened in a
  // way that can block (a FIFO with no writer would wait forever).
  const QString elsewhere = dir.path() + "/elsewhere";
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_EQ(mkfifo(QFile::encodeName(elsewhere + "/fifo").constData(), 0600), 0);
  writeFile(elsewhere + "/copy", carriedLibrary());
  const struct {
    const char *what;
    std::function<bool(const QByteArray &path)> make;
  } cases[] = {
      {"a FIFO", [](const QByteArray &p) { return mkfifo(p.constData(), 0600) == 0; }},
      {"a socket",
       [](const QByteArray &p) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (fd < 0 || size_t(p.size()) >= sizeof address.sun_path) return false;
         std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
         const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
         close(fd);
         return bound;
       }},
      {"an empty folder", [](const QByteArray &p) { return mkdir(p.constData(), 0700) == 0; }},
      {"a link to a FIFO",
       [&](const QByteArray &p) {
         return symlink(QFile::encodeName(elsewhere + "/fifo").constData(), p.constData()) == 0;
       }},
      {"a link to the carried copy",
       [&](const QByteArray &p) {
         return symlink(QFile::encodeName(elsewhere + "/copy").constData(), p.constData()) == 0;
       }},
      {"a link to nothing",
       [](const QByteArray &p) { return symlink("/nonexistent/SkinH_EL.dll", p.constData()) == 0; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    expectReplacedAtPerUserPath(c.make);
  }
  EXPECT_EQ(contentsOf(elsewhere + "/copy"), carriedLibrary()) << "what a link led to is left alone";

  // A folder with something in it cannot be removed: the carried copy is
  // loaded from memory instead, and the folder is left as it was.
  const QString perUser = dir.path() + "/user-folder";
  ASSERT_TRUE(QDir().mkpath(perUser + "/SkinH_EL.dll"));
  writeFile(perUser + "/SkinH_EL.dll/keep", "the player's");
  program.reset();
  expectStartedInstalled(perUser);
  EXPECT_EQ(contentsOf(perUser + "/SkinH_EL.dll/keep"), "the player's");
  EXPECT_EQ(program->skinLibrary.loadedFrom(), "loaded from memory");
}

TEST_F(SkinFixture, ADeviceAtThePerUserPathIsReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a device";
  expectReplacedAtPerUserPath(
      [](const QByteArray &p) { return mknod(p.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0; });
}

TEST_F(SkinFixture, AFileAnotherUserCouldHaveWrittenIsNotLoaded) {
  expectNoneLoaded({
      {"writable by the group",
       [](const QString &, const QString &f) { return chmod(QFile::encodeName(f), 0664) == 0; }},
      {"writable by anyone", [](const QString &, const QString &f) { return chmod(QFile::encodeName(f), 0666) == 0; }},
      {"in a folder anyone can write, without the sticky bit",
       [](const QString &g, const QString &) { return chmod(QFile::encodeName(g), 0777) == 0; }},
      {"in a folder its group can write, without the sticky bit",
       [](const QString &g, const QString &) { return chmod(QFile::encodeName(g), 0775) == 0; }},
  });
}

TEST_F(SkinFixture, AFileOfAnotherUserIsNotLoaded) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  expectNoneLoaded({
      {"owned by another user",
       [](const QString &, const QString &f) { return chown(QFile::encodeName(f), 54321, 54321) == 0; }},
      {"in a folder another user owns",
       [](const QString &g, const QString &) { return chown(QFile::encodeName(g), 54321, 54321) == 0; }},
      {"a link to the player's file in a folder another user owns, mode 755",
       [](const QString &g, const QString &f) {
         const QString theirs = g + ".theirs";
         return QDir().mkpath(theirs) && QFile::rename(f, theirs + "/SkinH_EL.dll") &&
                chown(QFile::encodeName(theirs), 54321, 54321) == 0 &&
                symlink(QFile::encodeName(theirs + "/SkinH_EL.dll").constData(), QFile::encodeName(f).constData()) == 0;
       }},
  });
}

TEST_F(SkinFixture, ThePlayersOwnFileInASharedStickyFolderIsStillLoaded) {
  // Others may add files to such a folder but not replace the player's.
  ASSERT_EQ(chmod(QFile::encodeName(dir.path()), 01777), 0);
  ASSERT_TRUE(QFile::copy(NOATTACH_LIBRARY, libraryPath()));
  EXPECT_EQ(startExpectingFailure(),
            "运行时出错!\r\n\r\n错误信息：无法找到指定DLL库文件“SkinH_EL.dll”中的输出命令“SkinH_AttachRes”\r\n|信息：");
  // And where it is missing, it is written there as in any other folder.
  // (Another folder: the loader keeps the first library by its path.)
  const QString shared = dir.path() + "/shared";
  ASSERT_TRUE(QDir().mkpath(shared));
  ASSERT_EQ(chmod(QFile::encodeName(shared), 01777), 0);
  program.reset();
  terminated.clear();
  startFrom(shared, dir.path() + "/user");
  EXPECT_TRUE(terminated.isEmpty());
  EXPECT_EQ(contentsOf(shared + "/SkinH_EL.dll"), carriedLibrary());
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/user")) << "nothing per user";
}

TEST_F(SkinFixture, WithNowhereToWriteTheCarriedCopyIsLoadedFromMemory) {
  // An installed copy with no home folder: nothing is written anywhere.
  const QString installed = installedDir();
  const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  startInstalled(QString());
  EXPECT_TRUE(terminated.isEmpty()) << errors.join(" / ").toStdString();
  EXPECT_TRUE(main() && main()->isVisible());
  EXPECT_EQ(program->skinLibrary.loadedFrom(), "loaded from memory");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

TEST(SystemEnvironment, HasNoPerUserFolderWithoutAHome) {
  // Without HOME the standard location would begin at the root of the file
  // system ("//.local/share/...").
  const QByteArray home = qgetenv("HOME"), dataHome = qgetenv("XDG_DATA_HOME");
  qunsetenv("HOME");
  qunsetenv("XDG_DATA_HOME");
  const QString withoutHome = SystemEnvironment().fallbackDir;
  qputenv("HOME", "/home/player");
  const QString withHome = SystemEnvironment().fallbackDir;
  qputenv("HOME", home);
  if (dataHome.isNull())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", dataHome);
  EXPECT_EQ(withoutHome, QString());
  EXPECT_TRUE(withHome.startsWith("/home/player/")) << withHome.toStdString();
}

TEST_F(SkinFixture, AStartKilledWhileNamingTheLibraryLeavesNothingBehind) {
  // The hook runs when the copy is written in full but has no name yet; it
  // stops the write there as a kill would (its open files are closed).
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "installed: the per-user copy" : "the copy beside the program");
    const QString programDir = installed ? installedDir() : dir.path();
    const QString perUser = dir.path() + "/user";
    SkinLibrary killed(SkinLibrary::Config{
        .programDir = programDir, .fallbackDir = perUser, .beforeNaming = [] { throw KilledHere{}; }});
    EXPECT_THROW(killed.EnsureSkinLibrary(), KilledHere);
    const QString written = installed ? perUser : dir.path();
    QStringList left = QDir(written).entryList(QDir::Files | QDir::System | QDir::Hidden);
    left.removeAll("installed");
    EXPECT_EQ(left, QStringList{}) << "no name is left behind";
  }
  start();
  EXPECT_EQ(contentsOf(libraryPath()), carriedLibrary());
  QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
  left.sort();
  EXPECT_EQ(left, (QStringList{"SkinH_EL.dll", "installed"}));
}

TEST_F(SkinFixture, CopiesLeftHalfWrittenByKilledStartsAreRemovedOnceNothingWritesThem) {
  // Where no unnamed file can be made, the copy is written under a name of
  // its own; a start killed then leaves it.  One still being written is
  // locked by the start writing it.
  writeFile(dir.path() + "/SkinH_EL.dll.4242.part", QByteArray(65536, 'x'));
  writeFile(dir.path() + "/SkinH_EL.dll.4243.7.part", QByteArray(100, 'x'));
  writeFile(dir.path() + "/SkinH_EL.dll.4244.part", QByteArray(100, 'x'));
  writeFile(dir.path() + "/player's.part", "not ours");
  QFile writing(dir.path() + "/SkinH_EL.dll.4244.part");
  ASSERT_TRUE(writing.open(QIODevice::ReadOnly));
  ASSERT_EQ(flock(writing.handle(), LOCK_EX | LOCK_NB), 0);
  start();
  EXPECT_TRUE(main()->isVisible());
  QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  left.sort();
  EXPECT_EQ(left, (QStringList{"SkinH_EL.dll", "SkinH_EL.dll.4244.part", "player's.part"}));
}

namespace {

// The real program, started from a copy of its own in dir (offscreen), and
// ended when the test is done with it.
struct RealStart {
  explicit RealStart(const QString &dir) : exe(dir + "/numvella") {
    EXPECT_TRUE(QFile::copy(NUMVELLA_EXECUTABLE, exe));
    env.insert("QT_QPA_PLATFORM", "offscreen");
  }
  ~RealStart() {
    process.kill();
    process.waitForFinished();
  }
  void start() {
    process.setProcessEnvironment(env);
    process.start(exe, {});
    ASSERT_TRUE(process.waitForStarted());
  }
  // Waits in the event loop until ready() holds, the program ends, or the
  // time runs out (a failure saying what was awaited); true when ready.
  // ready() is looked at whenever the program writes to standard error, and
  // every 10 ms for what the program gives no notice of (its memory map).
  bool waitUntil(const std::function<bool()> &ready, const char *what, int timeoutMs = 30000) {
    QEventLoop loop;
    const auto check = [&] {
      if (ready()) loop.quit();
    };
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, check);
    QTimer look, deadline;
    QObject::connect(&look, &QTimer::timeout, &loop, check);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start(10);
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    if (!ready() && process.state() == QProcess::Running) loop.exec();
    if (ready()) return true;
    ADD_FAILURE() << (process.state() == QProcess::Running ? "timed out waiting until " : "the program ended before ")
                  << what
                  << "; standard error: " << (err + QString::fromUtf8(process.readAllStandardError())).toStdString();
    return false;
  }
  // Whether the program has mapped a file whose name holds text.
  bool maps(const QString &text) { return MapsOf(QString::number(process.processId())).contains(text); }
  static QString MapsOf(const QString &pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
  }
  // The processes the program has started and not yet reaped.
  static QString ChildrenOf(const QString &pid) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    return children.open(QIODevice::ReadOnly) ? QString::fromLatin1(children.readAll()).trimmed() : QString();
  }

  QString exe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QProcess process;
  QString err;
};

}  // namespace

TEST(RealProgram, WritesTheLibraryNextToItself) {
  QTemporaryDir dir;
  RealStart game(dir.path());
  game.start();
  // The helper loads it (so it was written first) and is gone once the look
  // has arrived; the program goes on to its intro and waits.  The game's own
  // process never maps it.
  const QString pid = QString::number(game.process.processId());
  bool helperSeen = false, mappedByTheGame = false;
  ASSERT_TRUE(game.waitUntil(
      [&] {
        helperSeen |= !RealStart::ChildrenOf(pid).isEmpty();
        mappedByTheGame |= game.maps("SkinH_EL");
        return helperSeen && QFile::exists(dir.path() + "/SkinH_EL.dll") && RealStart::ChildrenOf(pid).isEmpty();
      },
      "the helper has come and gone"));
  EXPECT_FALSE(mappedByTheGame);
  EXPECT_EQ(game.process.state(), QProcess::Running) << game.err.toStdString();
  game.err += QString::fromUtf8(game.process.readAllStandardError());
  EXPECT_FALSE(game.err.contains("numvella:")) << game.err.toStdString();
  EXPECT_EQ(contentsOf(dir.path() + "/SkinH_EL.dll"), carriedLibrary());
}

TEST(RealProgram, AFileSizeLimitMakesTheWritesFailInsteadOfEndingTheGame) {
  // ulimit -f 16: every copy the program would write, beside itself, per
  // user and in memory, is larger.  Unhandled, SIGXFSZ ends the program.
  const struct {
    const char *what;
    bool besideIsTaken;  // a folder named SkinH_EL.dll: not a file, so not written
    bool home;
  } cases[] = {
      {"an empty folder, with a home", false, true},
      {"only memory left", true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    if (c.besideIsTaken) { ASSERT_TRUE(QDir().mkpath(dir.path() + "/SkinH_EL.dll/kept")); }
    RealStart game(dir.path());
    if (c.home) {
      game.env.insert("HOME", dir.path() + "/home");
    } else {
      game.env.remove("HOME");
    }
    game.env.remove("XDG_DATA_HOME");
    game.process.setChildProcessModifier([] {
      const rlimit limit{16 * 1024, 16 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    game.start();
    // The cause goes to standard error just before the error box shows.
    ASSERT_TRUE(game.waitUntil(
        [&] {
          game.err += QString::fromUtf8(game.process.readAllStandardError());
          return game.err.contains("numvella:");
        },
        "the cause of the failed start is reported"));
    EXPECT_EQ(game.process.state(), QProcess::Running) << "it shows its box";
    EXPECT_TRUE(game.err.contains(QString::fromLocal8Bit(strerror(EFBIG)))) << game.err.toStdString();
    EXPECT_TRUE(game.err.contains("memory")) << "the memory copy was tried too: " << game.err.toStdString();
  }
}

TEST(RealProgram, LoadsFromMemoryWhereTheKernelAllowsOnlyNonExecutableMemoryFiles) {
  // vm.memfd_noexec=2: a memory file must be asked for sealed against
  // execution, or it is refused (a plain one, or one asked to be
  // executable); such a file still maps as a library.  The setting belongs
  // to a PID namespace, so the program runs in one of its own, with nowhere
  // on disk to go.
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a PID namespace and its vm.memfd_noexec";
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/SkinH_EL.dll/kept"));  // not a file: nothing written beside it
  RealStart game(dir.path());
  game.env.remove("HOME");
  game.env.remove("XDG_DATA_HOME");
  const QString exe = game.exe;
  // --kill-child: the game, the namespace's first process, ends with
  // unshare when the test kills it.
  game.process.setProcessEnvironment(game.env);
  game.process.start(QStringLiteral("unshare"),
                     {QStringLiteral("-p"), QStringLiteral("-f"), QStringLiteral("--kill-child"),
                      QStringLiteral("--mount-proc"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("echo 2 >/proc/sys/vm/memfd_noexec || exit 77; exec \"$0\""), exe});
  ASSERT_TRUE(game.process.waitForStarted());
  // The game is unshare's one child; its helper, the game's, loads the
  // library and is gone once the look has arrived.  Loaded from nowhere but
  // memory, or the start fails with a cause.
  const auto game_ = [&] { return RealStart::ChildrenOf(QString::number(game.process.processId())); };
  bool helperSeen = false;
  const bool loaded = game.waitUntil(
      [&] {
        game.err += QString::fromUtf8(game.process.readAllStandardError());
        const QString pid = game_();
        const QString helper = pid.isEmpty() ? QString() : RealStart::ChildrenOf(pid);
        helperSeen |= !helper.isEmpty();
        return (helperSeen && !pid.isEmpty() && helper.isEmpty()) || game.err.contains("numvella:");
      },
      "the helper has loaded the library from memory, or the start fails");
  if (game.process.state() != QProcess::Running && game.process.exitCode() == 77)
    GTEST_SKIP() << "vm.memfd_noexec cannot be set here";
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(game.err.contains("numvella:")) << game.err.toStdString();
}
