// Displays and display settings the game cannot use: the real program says
// so in one line and ends with status 1, never an abort; scale factors that
// would hide its windows or blow them up are ignored.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/qt_environment.h"

namespace numvella {
namespace {

// An X display number no server answers on here.
QByteArray UnusedDisplay() {
  int n = 77;
  while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) ++n;
  return ":" + QByteArray::number(n);
}

TEST(RealProgram, ADisplayItCannotUseIsOneLineInChineseAndEnglishAndStatusOne) {
  // Qt itself would abort (SIGABRT, a core dump) after a page of English.
  QTemporaryDir runtime;
  const QByteArray display = UnusedDisplay();
  const struct {
    const char *variable;
    QByteArray value;
    QByteArray named;  // what the line must name
  } cases[] = {
      {nullptr, {}, "DISPLAY"},
      {"DISPLAY", display, display},
      {"WAYLAND_DISPLAY", "wayland-77", "wayland-77"},
      {"QT_QPA_PLATFORM", "bogus", "bogus"},
      // A platform that starts but finds no screen.
      {"QT_QPA_PLATFORM", "linuxfb:fb=/nonexistent/fb0", "linuxfb"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.variable ? (QByteArray(c.variable) + "=" + c.value).toStdString() : "nothing set");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) env.remove(name);
    env.insert("XDG_RUNTIME_DIR", runtime.path());  // where no Wayland socket is
    if (c.variable) env.insert(c.variable, QString::fromUtf8(c.value));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(NUMVELLA_EXECUTABLE, {});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no crash, no abort";
    EXPECT_EQ(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    EXPECT_EQ(err.count('\n'), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("xvfb-run") && err.contains(QString::fromUtf8(c.named))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("显示")) && err.contains("display"))
        << "in Chinese and in English: " << err.toStdString();
  }
}

TEST(ScaleFactors, OnlyFiniteNumbersFromATenthToTenAreUsable) {
  const struct {
    const char *text;
    std::optional<double> factor;
  } cases[] = {
      {"1", 1.0},   {"2", 2.0},    {"0.1", 0.1}, {"10", 10.0}, {" 1.5 ", 1.5}, {"0", {}},
      {"-1", {}},   {"nan", {}},   {"inf", {}},  {"-inf", {}}, {"1e9", {}},    {"1e-4", {}},
      {"0.09", {}}, {"10.01", {}}, {"abc", {}},  {"", {}},     {"2x", {}},     {"1,5", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(UsableScaleFactor(QString::fromLatin1(c.text)), c.factor) << c.text;
}

TEST(ScaleFactors, UnusableScreenEntriesAreDroppedAndTheRestKeepTheirScreens) {
  const struct {
    const char *setting;
    const char *kept;
    QStringList dropped;
  } cases[] = {
      {"2", "2", {}},
      {"1.5;2", "1.5;2", {}},
      {"HDMI-1=2;DP-1=1.25", "HDMI-1=2;DP-1=1.25", {}},
      {"0", "", {"0"}},
      {"inf;2", "1;2", {"inf"}},  // 2 stays with the second screen
      {"2;1e9", "2;1", {"1e9"}},
      {"HDMI-1=nan;DP-1=2", "DP-1=2", {"HDMI-1=nan"}},
      {"a=b=3;c=", "a=b=3", {"c="}},
      {"2;;3;", "2;3", {}},  // empty entries, which Qt skips too
      {"-1;x=0;abc", "", {"-1", "x=0", "abc"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting);
    QStringList dropped;
    EXPECT_EQ(UsableScreenScaleFactors(QString::fromLatin1(c.setting), &dropped), QString::fromLatin1(c.kept));
    EXPECT_EQ(dropped, c.dropped);
  }
}

}  // namespace
}  // namespace numvella
