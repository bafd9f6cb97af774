// Program entry: load the main window and run the event loop until the last
// window has gone.
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <cstdio>
#include <cstdlib>

#include "platform/fonts.h"
#include "platform/translations.h"
#include "ui/accessibility.h"
#include "ui/app.h"

namespace {

#if defined(Q_OS_LINUX)
QByteArray variable(const char *name) { return qgetenv(name); }

// Without a reachable display Qt ends the program with SIGABRT after a page
// of English; one clear line, in both languages the player may read, helps
// more: what is wrong, and how to play without a screen.
[[noreturn]] void noDisplay(const char *program) {
  const QByteArray platform = variable("QT_QPA_PLATFORM");
  const QByteArray display = variable("DISPLAY");
  const QByteArray wayland = variable("WAYLAND_DISPLAY");
  QByteArray zh, en;
  if (!platform.isEmpty()) {
    zh = "无法启动显示平台“" + platform + "”（QT_QPA_PLATFORM）";
    en = "the display platform \"" + platform + "\" cannot be started (QT_QPA_PLATFORM)";
  } else if (!display.isEmpty()) {
    zh = "无法连接到显示器 " + display + "（DISPLAY）";
    en = "cannot connect to the display " + display + " (DISPLAY)";
  } else if (!wayland.isEmpty()) {
    zh = "无法使用 Wayland 显示器 " + wayland + "，且未设置 DISPLAY";
    en = "cannot use the Wayland display " + wayland + ", and DISPLAY is not set";
  } else {
    zh = "找不到显示器（未设置 DISPLAY）";
    en = "no display found (DISPLAY is not set)";
  }
  std::fprintf(stderr,
               "numvella: %s；请在桌面上运行，或无显示器时运行 xvfb-run -a %s | %s; run it on a desktop, or "
               "headless with: xvfb-run -a %s\n",
               zh.constData(), program, en.constData(), program);
  std::fflush(stderr);
  std::_Exit(1);
}

// While QApplication connects to the display, Qt's messages are held back:
// if it cannot connect, they are the page of English that noDisplay
// replaces; if it can, they are passed on as they would have been.
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
QList<HeldMessage> *heldMessages = nullptr;
const char *programName = "numvella";

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  if (type == QtFatalMsg) noDisplay(programName);
  heldMessages->append({type, QByteArray(context.category ? context.category : ""), text});
}

class HoldQtMessages {
 public:
  explicit HoldQtMessages(const char *program) {
    programName = program;
    heldMessages = &held_;
    previous_ = qInstallMessageHandler(holdMessage);
  }
  ~HoldQtMessages() {
    qInstallMessageHandler(previous_);
    heldMessages = nullptr;
    for (const HeldMessage &m : held_) {
      const QMessageLogContext context(nullptr, 0, nullptr, m.category.isEmpty() ? nullptr : m.category.constData());
      if (previous_)
        previous_(m.type, context, m.text);
      else
        qt_message_output(m.type, context, m.text);
    }
  }

 private:
  QList<HeldMessage> held_;
  QtMessageHandler previous_ = nullptr;
};
#endif

}  // namespace

int main(int argc, char **argv) {
#if defined(Q_OS_LINUX)
  const char *self = argc > 0 && argv[0] ? argv[0] : "numvella";
  if (variable("DISPLAY").isEmpty() && variable("WAYLAND_DISPLAY").isEmpty() && variable("QT_QPA_PLATFORM").isEmpty())
    noDisplay(self);
  auto holding = std::make_unique<HoldQtMessages>(self);
#endif
  QApplication app(argc, argv);
#if defined(Q_OS_LINUX)
  holding.reset();
#endif
  QApplication::setApplicationName(QStringLiteral("numvella"));
  QApplication::setOrganizationName(QStringLiteral("Numvella"));
  QApplication::setQuitOnLastWindowClosed(false);  // the window layer decides when the program ends
  numvella::InstallChineseTranslations();  // before any window is built
  numvella::InstallFontSubstitutions();
  numvella::InstallAccessibility();

  numvella::Program program(numvella::SystemEnvironment());
  program.start();
  if (program.windows.ended()) return 0;
  return QApplication::exec();
}
