// The process set-up the program and the tests share, as Qt sees it once
// QApplication exists.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include "platform/qt_environment.h"

namespace {

// The program's folder may be one that others can write to; Qt's own plugin
// folder is still searched.
TEST(ProcessSetUp, QtLoadsNoPluginFromTheProgramsFolder) {
  const QStringList paths = QCoreApplication::libraryPaths();
  const QString folder = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
  ASSERT_FALSE(folder.isEmpty());
  EXPECT_FALSE(paths.contains(folder)) << paths.join(' ').toStdString();
  // Qt lists its own folder where it exists (a static Qt for Windows has its
  // plugins built in).
  const QString own = QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).canonicalPath();
  if (!own.isEmpty()) { EXPECT_TRUE(paths.contains(own)) << paths.join(' ').toStdString(); }
}

// Where the system cannot say where the program is, Qt takes the folder from
// argv[0], and the current folder when argv[0] names nothing: that is the
// folder the set-up must keep out, so it must find the same one.
TEST(ProcessSetUp, FolderQtTakesFromItsProgramName) {
  // Windows always says where the program is (and finds programs by other
  // rules): Qt never takes the folder from argv[0] there.
  if (QDir::separator() != u'/') GTEST_SKIP() << "only where the system may not say";
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString root = QDir(scratch.path()).canonicalPath();
  ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("bin")));
  QFile program(root + QStringLiteral("/bin/game"));
  ASSERT_TRUE(program.open(QIODevice::WriteOnly));
  program.close();
  program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString before = QDir::currentPath();
  const QByteArray path = qgetenv("PATH");
  ASSERT_TRUE(QDir::setCurrent(root));
  qputenv("PATH", QFile::encodeName(root + QStringLiteral("/bin")));
  const struct {
    QString name, folder;
  } cases[] = {
      {root + QStringLiteral("/bin/game"), root + QStringLiteral("/bin")},
      {QStringLiteral("bin/game"), root + QStringLiteral("/bin")},
      {QStringLiteral("./bin/../bin/game"), root + QStringLiteral("/bin")},
      {QStringLiteral("game"), root + QStringLiteral("/bin")},  // found on PATH
      {QStringLiteral("missing"), root},                        // nothing: the current folder
      {QStringLiteral("/no/such/game"), root},
      {QString(), root},
  };
  for (const auto &c : cases)
    EXPECT_EQ(numvella::FolderQtTakesFrom(c.name), c.folder) << "argv[0] " << c.name.toStdString();
  QDir::setCurrent(before);
  qputenv("PATH", path);
}

}  // namespace
