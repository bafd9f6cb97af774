// The whole program in the test's process: real windows (offscreen), the
// real skin library written to and loaded from a temporary directory, and a
// clock the test drives: fixed tick count, no real pause, hand-fired timer.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "support/fake_controls.h"
#include "support/wait.h"
#include "ui/intro_window.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/result_window.h"
#include "ui/startup.h"

namespace numvella::testing {

// Whether the main window's controls have been built (they are, once the
// intro's first frame is on screen): seen from outside, by one that is its
// own alone (the intro, its child, has a 按钮1 too).
inline bool HasControls(const QWidget *mainWindow) {
  return mainWindow->findChild<QPushButton *>(QStringLiteral("计时按钮")) != nullptr;
}

// The text of the message box now up, after closing it.
inline QString closeMessageBox() {
  auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
  if (!box) return QStringLiteral("<no message box>");
  const QString text = box->text() + u'|' + box->windowTitle();
  box->button(QMessageBox::Ok)->click();
  return text;
}

struct ProgramFixture : ::testing::Test {
  // Parent of every waiter the test makes: none outlives the test, so none
  // can act on a finished test's locals.
  QObject waiters;

  // Runs action inside the modal wait about to begin, once cond() holds (see
  // Waiter); a failure saying what never happened when it does not.  The
  // program may be made after this.  Deleting the waiter stops it early.
  Waiter *whenReady(std::function<bool()> cond, std::function<void()> action, int timeoutMs = kWaitMs,
                    const char *never = "what the test waited for inside a modal loop never happened") {
    return new Waiter([this] { return program ? &program->windows : nullptr; }, &waiters, std::move(cond),
                      std::move(action), timeoutMs,
                      [never] {
                        ADD_FAILURE() << never;
                        // Leave the loop somehow so the test can end.
                        if (QWidget *m = QApplication::activeModalWidget()) m->close();
                      });
  }
  Waiter *whenIntroShown(std::function<void()> action) {
    return whenReady([this] { return intro() && intro()->isVisible(); }, std::move(action), kWaitMs,
                     "the intro window was never shown");
  }
  Waiter *whenMessageBox(std::function<void()> action) {
    return whenReady([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; },
                     std::move(action), kWaitMs, "no message box opened");
  }

  // Lets the input the test queued arrive; a failure when it never does.
  void deliverQueued() {
    if (!DeliverQueued()) ADD_FAILURE() << "the queued input was never delivered";
  }

  void TearDown() override { qDeleteAll(waiters.children()); }

  QTemporaryDir dir;
  uint32_t tick = 777;
  QStringList answerBoxDuringPauses;
  ManualTimer *clockTimer = nullptr;
  QList<int> terminated;
  QStringList errors;  // the lines the program reported as the cause of a failed start
  int skinLibraryTimeLimitMs = 10000;
  bool sendAhead = false;  // the skin's requests go to the helper before the program is made, as in main
  int programEnds = 0;
  std::unique_ptr<Program> program;

  // The real system, but for what the test injects.
  Environment testEnvironment() {
    Environment env = SystemEnvironment();
    env.services.tickCount = [this] { return tick; };
    env.services.pause = [this](int) {
      if (program && program->mainWindow()) answerBoxDuringPauses << main()->ui.编辑框1->toPlainText();
    };
    env.makeTimer = [this] {
      auto timer = std::make_unique<ManualTimer>();
      clockTimer = timer.get();
      return timer;
    };
    env.programDir = dir.path();
    env.fallbackDir = dir.path() + QStringLiteral("/user");
    env.terminate = [this](int status) { terminated << status; };
    env.reportError = [this](const QString &line) { errors << line; };
    env.skinLibraryTimeLimitMs = skinLibraryTimeLimitMs;
    return env;
  }

  void makeProgram() { makeProgram(testEnvironment()); }
  void makeProgram(const Environment &env) {
    if (sendAhead) SkinLibrary::SendAhead(env.programDir, env.fallbackDir, AskForTheSkin);
    program = std::make_unique<Program>(env);
    program->windows.onProgramEnd = [this] { ++programEnds; };
  }

  MainWindow *main() const { return program->mainWindow(); }
  IntroWindow *intro() const { return static_cast<IntroWindow *>(program->windows.find(kIntroWindowName)); }
  ResultWindow *result() const { return static_cast<ResultWindow *>(program->windows.find(kResultWindowName)); }

  // Starts the program; inside the intro's modal wait, runs duringIntro (by
  // default: two clicks on the intro's button).
  void start(std::function<void()> duringIntro = {}) {
    makeProgram();
    if (!duringIntro)
      duringIntro = [this] {
        QTest::mouseClick(intro()->ui.按钮1, Qt::LeftButton);
        QTest::mouseClick(intro()->ui.按钮1, Qt::LeftButton);
      };
    whenIntroShown(duringIntro);
    program->start();
    QCoreApplication::processEvents();
  }

  // Starts the program and the countdown.
  void startPlaying() {
    start();
    QTest::mouseClick(main()->ui.计时按钮, Qt::LeftButton);
  }

  void tickClock(int n = 1) {
    for (int i = 0; i < n; ++i) clockTimer->fire();
  }

  QStringList board() const {
    return {main()->ui.a标签->text(), main()->ui.b标签->text(), main()->ui.c标签->text(), main()->ui.d标签->text()};
  }

  void setBoard(int a, int b, int c, int d) {
    main()->ui.a标签->setText(QString::number(a));
    main()->ui.b标签->setText(QString::number(b));
    main()->ui.c标签->setText(QString::number(c));
    main()->ui.d标签->setText(QString::number(d));
  }

  void typeExpression(const QString &text) {
    main()->ui.编辑框6->clear();
    main()->ui.编辑框6->setFocus();
    // Typed as key events carrying their text, as an input method would.
    for (QChar ch : text) QTest::sendKeyEvent(QTest::Click, main()->ui.编辑框6, Qt::Key_unknown, QString(ch), {});
  }

  // Clicks 检验计算; inside the result window runs whileOpen, then 继续 unless
  // whileOpen closed it.  Returns the verdict shown.
  QString check(std::function<void()> whileOpen = {}, bool expectWindow = true) {
    QString verdict;
    Waiter *waiter = nullptr;
    if (expectWindow)
      waiter = whenReady([this] { return result() && result()->isVisible(); },
                         [&] {
                           verdict = result()->ui.透明标签1->text();
                           if (whileOpen) whileOpen();
                           if (result()) QTest::mouseClick(result()->ui.继续, Qt::LeftButton);
                         },
                         kWaitMs, "no result window opened");
    QTest::mouseClick(main()->ui.按钮2, Qt::LeftButton);
    QCoreApplication::processEvents();
    // The result window is modal: by now it has come and gone, or never came.
    if (waiter && !waiter->acted() && !waiter->timedOut()) ADD_FAILURE() << "no result window opened";
    // The waiter captured this frame's locals: it must not outlive it.
    delete waiter;
    return verdict;
  }
};

}  // namespace numvella::testing
