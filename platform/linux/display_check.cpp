/*
 * Turns a missing or unreachable display into one bilingual line on standard error and exit status
 * 1. ExitUnlessADisplayIsNamed checks the environment alone. While a DisplayConnectionGuard is
 * holding, Hold buffers Qt's messages in file-level state, since a message handler is a plain
 * function. A fatal message ends the program with the display line. release, or the destructor,
 * either exits when the application has no primary screen or restores the previous handler and
 * replays the buffered messages in order.
 */
#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "platform/display_check.h"

namespace numvella {

namespace {

// The first set variable in the order QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY names the cause.
// For example, DISPLAY=":1" alone gives "cannot connect to the display :1 (DISPLAY)". _Exit skips
// atexit handlers and static destructors.
[[noreturn]] void ExitForWantOfADisplay(const char *program) {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const QByteArray display = qgetenv("DISPLAY");
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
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

struct Message {
  QtMsgType type;
  QByteArray category;
  QString text;
};

// The guard's state: Qt's message handler is a plain function.
const char *program = "numvella";
bool holding = false;
QList<Message> *held = nullptr;
QtMessageHandler previous = nullptr;

void Hold(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  // The exit comes before the message is stored, so it never reaches the previous handler.
  if (type == QtFatalMsg) ExitForWantOfADisplay(program);
  // The category text is copied, with a null category stored as empty.
  held->append({type, QByteArray(context.category ? context.category : ""), text});
}

}  // namespace

void ExitUnlessADisplayIsNamed(const char *programName) {
  // Exits only when all three are empty; a name that is set but wrong is left to the guard.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    ExitForWantOfADisplay(programName);
}

DisplayConnectionGuard::DisplayConnectionGuard(const char *programName) {
  program = programName;
  held = new QList<Message>;
  holding = true;
  previous = qInstallMessageHandler(Hold);
}

DisplayConnectionGuard::~DisplayConnectionGuard() {
  release();
  delete held;
  held = nullptr;
}

void DisplayConnectionGuard::release() {
  // Later calls do nothing, including the destructor's call after an explicit release.
  if (!holding) return;
  // What Qt said while it failed to find a screen is left out: the line says
  // it for it.
  if (qGuiApp && QGuiApplication::primaryScreen() == nullptr) ExitForWantOfADisplay(program);
  // Restored before replaying, so the replayed messages go to the previous handler rather than
  // back into Hold.
  qInstallMessageHandler(previous);
  holding = false;
  for (const Message &m : *held) {
    // Replayed without file, line or function; an empty category is passed as null.
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.isEmpty() ? nullptr : m.category.constData());
    if (previous)
      previous(m.type, context, m.text);
    else
      qt_message_output(m.type, context, m.text);
  }
  held->clear();
}

}  // namespace numvella
