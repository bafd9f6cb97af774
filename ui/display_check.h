// Starting without a display the program can use.  Qt would end the program
// with SIGABRT (a core dump where enabled) after a page of English; one clear
// line, in both languages a player may read, helps more: what is wrong, and
// how to play without a screen.  Then status 1.  Linux only: elsewhere the
// window system is always there.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace numvella {

#if defined(Q_OS_LINUX)
[[noreturn]] inline void ExitForWantOfADisplay(const char *program) {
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
#endif

// Before QApplication: with none of the variables that name a display set,
// there is nothing to try.
inline void ExitUnlessADisplayIsNamed([[maybe_unused]] const char *program) {
#if defined(Q_OS_LINUX)
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    ExitForWantOfADisplay(program);
#endif
}

// Around QApplication's construction: Qt's messages are held back while it
// connects to the display.  If it cannot, Qt's fatal message ends the
// program with the one line instead; if it can, the held messages are passed
// on as they would have been (release() or the end of the scope).
class DisplayConnectionGuard {
 public:
  explicit DisplayConnectionGuard([[maybe_unused]] const char *program) {
#if defined(Q_OS_LINUX)
    program_ = program;
    held_ = &messages_;
    previous_ = qInstallMessageHandler(hold);
#endif
  }
  ~DisplayConnectionGuard() { release(); }
  DisplayConnectionGuard(const DisplayConnectionGuard &) = delete;
  DisplayConnectionGuard &operator=(const DisplayConnectionGuard &) = delete;

  void release() {
#if defined(Q_OS_LINUX)
    if (held_ != &messages_) return;
    qInstallMessageHandler(previous_);
    held_ = nullptr;
    for (const Message &m : messages_) {
      const QMessageLogContext context(nullptr, 0, nullptr, m.category.isEmpty() ? nullptr : m.category.constData());
      if (previous_)
        previous_(m.type, context, m.text);
      else
        qt_message_output(m.type, context, m.text);
    }
    messages_.clear();
#endif
  }

 private:
#if defined(Q_OS_LINUX)
  struct Message {
    QtMsgType type;
    QByteArray category;
    QString text;
  };
  static void hold(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtFatalMsg) ExitForWantOfADisplay(program_);
    held_->append({type, QByteArray(context.category ? context.category : ""), text});
  }
  static inline const char *program_ = "numvella";
  static inline QList<Message> *held_ = nullptr;
  QList<Message> messages_;
  QtMessageHandler previous_ = nullptr;
#endif
};

}  // namespace numvella
