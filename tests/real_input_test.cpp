// Input as players give it: a second click queued behind a slow first one,
// Esc followed by a click, the keyboard focus after a window in front, the
// clock ticking while the game closes.
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>

#include "program_fixture.h"

using namespace numvella;
using namespace numvella::testing;

namespace {

const QString kRight = QStringLiteral("成功算出24，继续努力！！！");

// A click as the window system queues it: delivered when the event loop next
// runs, after whatever was queued before it.
void queueClick(QWidget *w) {
  const QPointF at = QRectF(w->rect()).center();
  const QPointF global = w->mapToGlobal(at);
  QCoreApplication::postEvent(
      w, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(
      w, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

void queueKey(QWidget *w, Qt::Key key) {
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// A tick of the countdown that arrives after what is queued already.
void queueCall(std::function<void()> call) { QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection); }

}  // namespace

// While a result window is up, the test queues input to it (twice, with
// nothing processed in between) instead of clicking.
struct RealInput : ProgramFixture {
  // Runs act; inside the first verdict window it opens, queues what
  // firstVerdict queues; any further verdict is continued at once, so that
  // no test is stranded in it.  Returns how many verdict windows opened.
  int watchVerdicts(const std::function<void()> &act, std::function<void()> firstVerdict = {}) {
    int opened = 0;
    QObject watch;
    QObject::connect(&program->windows, &WindowSystem::windowLoaded, &watch, [&](const QString &name) {
      if (name != kResultWindowName) return;
      // The verdict's modal wait has not begun: what is queued here arrives
      // inside it.
      if (++opened == 1 && firstVerdict)
        firstVerdict();
      else
        queueClick(result()->ui.继续);
    });
    act();
    return opened;
  }

  // Opens the verdict on a solvable board and, inside it, runs queue; returns
  // once the verdict window has gone.
  void checkAndQueue(const QString &typed, std::function<void()> queue) {
    setBoard(2, 2, 9, 1);
    typeExpression(typed);
    answerBoxDuringPauses.clear();
    const auto clickCheck = [&] {
      QTest::mouseClick(main()->ui.按钮2, Qt::LeftButton);
      deliverQueued();
    };
    const int opened = watchVerdicts(clickCheck, std::move(queue));
    EXPECT_EQ(opened, 1) << "exactly one verdict window";
  }
};

TEST_F(RealInput, TwoQuickClicksOnContinueDealOnce) {
  startPlaying();
  checkAndQueue("(1+2+9)*2", [this] {
    queueClick(result()->ui.继续);
    queueClick(result()->ui.继续);
  });
  EXPECT_EQ(result(), nullptr);
  EXPECT_EQ(answerBoxDuringPauses.size(), 1) << "one deal";
  EXPECT_TRUE(main()->ui.编辑框1->toPlainText().startsWith("((2+9)+1)*2=24\n"))
      << "the answer box lists the board the player solved";
  EXPECT_EQ(program->values.Score, 1);
  EXPECT_TRUE(main()->isVisible() && main()->isEnabled());
}

TEST_F(RealInput, EscThenAClickOnTheVerdictActsOnce) {
  startPlaying();
  for (const char *typed : {"(1+2+9)*2", "2+"}) {
    checkAndQueue(typed, [this] {
      queueKey(result()->ui.继续, Qt::Key_Escape);
      queueClick(result()->ui.继续);
    });
    EXPECT_EQ(result(), nullptr) << typed;
    EXPECT_EQ(answerBoxDuringPauses.size(), QString(typed) == "2+" ? 0 : 1) << typed;
    EXPECT_TRUE(main()->isVisible() && main()->isEnabled()) << typed;
  }
  EXPECT_EQ(program->values.Score, 1);
}

TEST_F(RealInput, TwoQuickClicksOnTheIntrosLastPageOpenTheGameOnce) {
  int clicks = -1;
  start([&] {
    QTest::mouseClick(intro()->ui.按钮1, Qt::LeftButton);  // to the rules
    auto *spy = new QSignalSpy(intro()->ui.按钮1, &QPushButton::clicked);
    queueClick(intro()->ui.按钮1);
    queueClick(intro()->ui.按钮1);
    // Counted once the intro's object is deleted, whatever ends its wait.
    QObject::connect(intro(), &QObject::destroyed, [&clicks, spy] {
      clicks = int(spy->count());
      delete spy;
    });
  });
  deliverQueued();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(clicks, -1) << "the intro's object was never deleted";
  EXPECT_EQ(clicks, 1) << "the second click found the intro on its way out";
  EXPECT_EQ(intro(), nullptr);
  EXPECT_TRUE(main()->isVisible() && main()->isEnabled());
}

TEST_F(RealInput, TwoQuickClicksOnCheckOpenOneVerdict) {
  startPlaying();
  // The modal load disables the main window before it processes what is
  // queued, so the second click is dropped.
  typeExpression("24");
  const int opened = watchVerdicts([&] {
    queueClick(main()->ui.按钮2);
    queueClick(main()->ui.按钮2);
    deliverQueued();
  });
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(program->values.Score, 1);
}

TEST_F(RealInput, FocusReturnsWhereThePlayerLeftIt) {
  startPlaying();
  for (const char *typed : {"24", "25"}) {
    typeExpression(typed);
    check();  // clicks 检验计算, then 继续
    EXPECT_EQ(QApplication::focusWidget(), main()->ui.按钮2) << typed;
    EXPECT_TRUE(main()->isActiveWindow()) << typed;
  }
  // Esc on the verdict as well.
  check([this] { QTest::keyClick(result(), Qt::Key_Escape); });
  EXPECT_EQ(QApplication::focusWidget(), main()->ui.按钮2);

  // The player is typing when the time runs out.
  typeExpression("1+");
  tickClock(299);
  whenMessageBox([] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
  tickClock();
  QCoreApplication::processEvents();
  EXPECT_EQ(main()->ui.计时按钮->text(), "开始") << "time is up";
  EXPECT_EQ(QApplication::focusWidget(), main()->ui.编辑框6);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
  EXPECT_EQ(main()->ui.编辑框6->text(), "1+2") << "keys go on where they went";
}

TEST_F(RealInput, ATickAfterTheGameClosesDoesNothing) {
  for (const bool closeBox : {false, true}) {
    startPlaying();
    tickClock();
    const QString shown = main()->ui.透明标签2->text();
    QPointer<MainWindow> window = main();
    if (closeBox)
      QCoreApplication::postEvent(window, new QCloseEvent);
    else
      queueKey(window->ui.编辑框6, Qt::Key_Escape);
    ManualTimer *timer = clockTimer;
    queueCall([timer] {
      if (timer->onTick) timer->onTick();  // as a tick already on its way would arrive
    });
    deliverQueued();
    EXPECT_EQ(main(), nullptr) << closeBox;
    EXPECT_EQ(programEnds, 1) << closeBox;
    EXPECT_EQ(timer->running, 0) << "the countdown stopped with its window";
    if (window) { EXPECT_EQ(window->ui.透明标签2->text(), shown); }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    program.reset();
    programEnds = 0;
  }
}

TEST_F(RealInput, QtsOwnTextsAreChinese) {
  startPlaying();
  tickClock(299);
  QString button;
  whenMessageBox([&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    button = box->button(QMessageBox::Ok)->text();
    box->button(QMessageBox::Ok)->click();
  });
  tickClock();
  EXPECT_EQ(button, "确定");

  typeExpression("24");
  std::unique_ptr<QMenu> menu(main()->ui.编辑框6->createStandardContextMenu());
  QStringList texts;
  for (QAction *a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  ASSERT_FALSE(texts.isEmpty());
  for (const QString &t : texts) {
    const bool chinese =
        std::any_of(t.begin(), t.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    EXPECT_TRUE(chinese) << t.toStdString();
  }
}
