// The skin library as the program meets it on Windows: written next to the
// program as a hidden file, loaded by its full path, and a clear stop when
// it is damaged or lacks an operation.  The program's folder is named in
// Chinese, with a space, as players' folders are.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStyle>

#include "program_fixture.h"

using namespace numvella;
using namespace numvella::testing;

namespace {

const QString kFailureText =
    QStringLiteral("运行时出错!\r\n\r\n错误信息：无法找到指定DLL库文件“SkinH_EL.dll”中的输出命令“%1”\r\n|信息：");

std::wstring wide(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

QByteArray carried() {
  QFile file(QStringLiteral(":/skinlib/SkinH_EL.dll"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

FILETIME lastWrite(const QString &path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) << path.toStdString();
  return data.ftLastWriteTime;
}

struct WindowsSkinFixture : ProgramFixture {
  QString programDir() const { return dir.path() + QStringLiteral("/算24点 游戏"); }
  QString libraryPath() const { return programDir() + QStringLiteral("/SkinH_EL.dll"); }

  void SetUp() override { ASSERT_TRUE(QDir().mkpath(programDir())); }

  void startIn(std::function<void()> duringIntro) {
    Environment env = testEnvironment();
    env.programDir = programDir();
    program = std::make_unique<Program>(env);
    program->windows.onProgramEnd = [this] { ++programEnds; };
    if (duringIntro) whenIntroShown(duringIntro);
    program->start();
    QCoreApplication::processEvents();
  }

  void startAndPassTheIntro() {
    startIn([this] { QTest::keyClick(intro(), Qt::Key_Escape); });
  }

  QString startExpectingFailure() {
    QString message;
    whenMessageBox([&] { message = closeMessageBox(); });
    startIn({});
    EXPECT_EQ(terminated, QList<int>{1}) << "the program ends with a failure status";
    EXPECT_EQ(intro(), nullptr) << "start-up went no further";
    return message;
  }

  void writeLibrary(const QByteArray &bytes) {
    QFile file(libraryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
};

}  // namespace

TEST_F(WindowsSkinFixture, FirstStartWritesAHiddenLibraryInAChineseFolderAndLaterStartsLeaveItAlone) {
  startAndPassTheIntro();
  ASSERT_TRUE(terminated.isEmpty());
  EXPECT_TRUE(main()->isVisible());
  const DWORD attributes = GetFileAttributesW(wide(libraryPath()).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << std::hex << attributes;
  QFile written(libraryPath());
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), carried());
  written.close();
  // The skin came from the loaded library.
  EXPECT_NE(QApplication::palette(), QApplication::style()->standardPalette());
  // Nothing else was left in the folder (hidden files included).
  EXPECT_EQ(QDir(programDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"SkinH_EL.dll"});

  const FILETIME before = lastWrite(libraryPath());
  program.reset();
  startAndPassTheIntro();
  const FILETIME after = lastWrite(libraryPath());
  EXPECT_EQ(CompareFileTime(&before, &after), 0) << "not written again";
  EXPECT_TRUE(main()->isVisible());
}

TEST_F(WindowsSkinFixture, ALibraryWithoutAnOperationStopsTheProgramNamingIt) {
  ASSERT_TRUE(QFile::copy(QStringLiteral(NOATTACH_LIBRARY), libraryPath()));
  EXPECT_EQ(startExpectingFailure(), kFailureText.arg("SkinH_AttachRes"));
}

TEST_F(WindowsSkinFixture, ADamagedLibraryStopsTheProgramWithTheBoxAndNeverCrashes) {
  const QByteArray whole = carried();
  ASSERT_GT(whole.size(), 8192);
  // (Cut by its last byte alone, the DLL still loads and serves: no loader
  // reads what it lost.)
  const QList<QByteArray> damaged = {QByteArray("not a library"), whole.left(4096), whole.left(whole.size() / 2)};
  for (const QByteArray &bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    terminated.clear();
    writeLibrary(bytes);
    EXPECT_EQ(startExpectingFailure(), kFailureText.arg("SkinH_SetAero"));
    program.reset();
    // The player's file is left as it was.
    QFile file(libraryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
  }
}

TEST_F(WindowsSkinFixture, AnEmptyFileCountsAsMissing) {
  // What a first start leaves when the machine loses power before the data
  // reach the disk: the name, hidden, and nothing in it.
  writeLibrary({});
  ASSERT_TRUE(SetFileAttributesW(wide(libraryPath()).c_str(), FILE_ATTRIBUTE_HIDDEN));
  startAndPassTheIntro();
  EXPECT_TRUE(terminated.isEmpty());
  QFile file(libraryPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), carried());
  EXPECT_TRUE(GetFileAttributesW(wide(libraryPath()).c_str()) & FILE_ATTRIBUTE_HIDDEN);
}
