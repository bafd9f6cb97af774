// The process set-up the program and the tests share, as Qt sees it once
// QApplication exists.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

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

}  // namespace
