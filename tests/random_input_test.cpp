// Random input on the whole program: clicks on random points of whatever
// windows are showing, the keys a player types, the clock firing fast, and
// the program started again whenever it ends.  After every step the state a
// player can see must make sense.  The seed is printed; NUMVELLA_SEED=<n>
// with NUMVELLA_STEPS=<steps> replays a run exactly, NUMVELLA_RANDOM_SECONDS
// sets its length (20 s by default).
#include <QMessageBox>
#include <QRegularExpression>
#include <QWindow>
#include <random>

#include "program_fixture.h"

using namespace numvella;
using namespace numvella::testing;

namespace {

uint32_t seedForThisRun() {
  bool ok = false;
  const uint32_t fixed = qEnvironmentVariable("NUMVELLA_SEED").toUInt(&ok);
  return ok ? fixed : std::random_device{}();
}

bool isBoardNumber(const QString &text) {
  static const QRegularExpression number(QStringLiteral("^(1[0-3]|[1-9])$"));
  return number.match(text).hasMatch();
}

// h:mm:ss as the countdown writes it.  A negative budget is allowed to count
// on below zero, and then the fields carry minus signs.
bool isClockText(const QString &text, bool negativeBudgetSeen) {
  static const QRegularExpression plain(QStringLiteral("^\\d+:[0-5]\\d:[0-5]\\d$"));
  static const QRegularExpression signedFields(QStringLiteral("^-?\\d+:(0-\\d+|\\d\\d):(0-\\d+|\\d\\d)$"));
  return plain.match(text).hasMatch() || (negativeBudgetSeen && signedFields.match(text).hasMatch());
}

// Input as the window system hands it to Qt, delivered at once and without
// running the event loop (QTest's own helpers run it after every event, which
// would run the next step inside this one).  It goes through Qt's modality
// and focus handling as a real click or key does.
//
// qt_handleMouseEvent and qt_handleKeyEvent are the entry points QTest's
// QWindow helpers call, declared in QTest's own headers.  No public API
// reaches that path without also running the event loop: sending a
// QMouseEvent to a widget skips modality and window blocking, and
// QWindowSystemInterface is Qt's platform-plugin interface, with no more
// promise of stability than these.
int timestamp = 0;

void click(QWindow *window, QPoint at) {
  const QPointF global = window->mapToGlobal(at);
  timestamp += 500;  // never a double click
  qt_handleMouseEvent(window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier,
                      timestamp);
  qt_handleMouseEvent(window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, Qt::NoModifier,
                      ++timestamp);
}

void press(QWindow *window, int key, const QString &text = {}) {
  qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, text);
  qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, text);
}

}  // namespace

struct RandomInput : ProgramFixture {
  uint32_t seed = seedForThisRun();
  std::mt19937 rng{seed};
  QElapsedTimer running;
  qint64 budgetMs = 20000;
  long stepBudget = -1;  // replaying: exactly this many steps, whatever the time
  long steps = 0;
  int lives = 0;
  int generation = 0;  // of the step chain: one per life
  int stepsLeftInLife = 0;
  bool started = false, ended = false, negativeBudgetSeen = false;
  QString failure;
  QEventLoop *life = nullptr;
  // What the run got to see, so that a run that never reached a verdict or a
  // time-up does not pass for a thorough one.
  int verdicts = 0, timeUps = 0;
  bool verdictUp = false, timeUpBoxUp = false;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int percent) { return pick(1000) < percent * 10; }

  QList<QWidget *> showing() const {
    QList<QWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowHandle()) out << w;
    return out;
  }

  void fail(const QString &what) {
    if (failure.isEmpty())
      failure = QStringLiteral("seed %1, life %2, step %3: %4 (replay with NUMVELLA_SEED=%1 NUMVELLA_STEPS=%3)")
                    .arg(seed)
                    .arg(lives)
                    .arg(steps)
                    .arg(what);
  }

  void checkInvariants() {
    if (ended) return;
    if (showing().isEmpty() && !(intro() && !started)) fail("no window is showing");
    MainWindow *w = main();
    if (!w) return fail("the main window is gone but the program has not ended");
    // Its controls come after the intro's first frame, and before the game.
    if (!HasControls(w)) return intro() ? void() : fail("the main window has no controls after the intro");
    for (const QString &n : board())
      if (!isBoardNumber(n)) fail("board holds " + board().join(' '));
    if (program->values.Score < 0) fail(QStringLiteral("Score is %1").arg(program->values.Score));
    if (program->clockValues.TotalSeconds < 0) negativeBudgetSeen = true;
    const QString display = w->ui.透明标签2->text();
    if (!display.isEmpty() && !isClockText(display, negativeBudgetSeen)) fail("display reads " + display);
    const QString caption = w->ui.计时按钮->text();
    const bool b1 = w->ui.按钮1->isEnabledTo(w), b2 = w->ui.按钮2->isEnabledTo(w);
    if (!((caption == "开始" && !b1 && !b2) || (caption == "暂停" && b1 && b2)))
      fail(QStringLiteral("caption %1 with the puzzle buttons %2/%3").arg(caption).arg(b1).arg(b2));
  }

  void clickSomewhere() {
    const QList<QWidget *> windows = showing();
    if (windows.isEmpty()) return;
    QWidget *window = windows[pick(int(windows.size()))];
    QPoint at(pick(window->width()), pick(window->height()));
    // Half the clicks land somewhere on a control, or they would hardly ever
    // hit a button.
    const QList<QWidget *> controls = window->findChildren<QWidget *>();
    if (chance(50) && !controls.isEmpty()) {
      QWidget *c = controls[pick(int(controls.size()))];
      if (c->isVisible() && c->width() > 0 && c->height() > 0) {
        const QPoint inside = c->mapTo(window, QPoint(pick(c->width()), pick(c->height())));
        if (window->rect().contains(inside)) at = inside;
      }
    }
    click(window->windowHandle(), at);
  }

  QWindow *keyTarget() const {
    if (QWindow *focus = QGuiApplication::focusWindow()) return focus;
    const QList<QWidget *> windows = showing();
    return windows.isEmpty() ? nullptr : windows.last()->windowHandle();
  }

  void typeSomething() {
    QWindow *target = keyTarget();
    if (!target) return;
    static const char typed[] = "0123456789+-*/()  ..";
    static const Qt::Key keys[] = {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Backspace};
    if (chance(75)) {
      const char c = typed[pick(int(sizeof typed) - 1)];
      press(target, QTest::asciiToKey(c), QString(QLatin1Char(c)));
    } else {
      const Qt::Key key = keys[pick(int(std::size(keys)))];
      press(target, key,
            key == Qt::Key_Space ? QStringLiteral(" ")
            : key == Qt::Key_Tab ? QStringLiteral("\t")
                                 : QString());
    }
  }

  void escape() {
    if (QWindow *target = keyTarget()) press(target, Qt::Key_Escape);
  }

  static void escapeOn(QWidget *window) {
    if (window && window->isVisible() && window->windowHandle()) press(window->windowHandle(), Qt::Key_Escape);
  }

  // Ends the life: whatever is in front is closed until the program ends.
  void windDown() {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    else if (result())
      escapeOn(result());
    else if (intro())
      escapeOn(intro());
    else if (main() && main()->isVisible())
      escapeOn(main());
    else if (main())
      program->windows.destroyNow(main());  // nothing to press: as the close box would
  }

  void step(int ofGeneration) {
    if (ofGeneration != generation || ended) return;
    // What the last step queued (a deferred destruction) is done first: the
    // checks look at the state a player would see.  The next step is queued
    // before this one acts, so that steps go on inside any modal wait the
    // action starts.
    QCoreApplication::processEvents();
    if (ofGeneration != generation || ended) return;
    QTimer::singleShot(0, &waiters, [this, ofGeneration] { step(ofGeneration); });
    // The program is still being loaded: nothing to see or touch yet.
    if (!started && !(intro() && intro()->isVisible())) return;
    checkInvariants();
    const bool boxUp = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
    verdicts += !verdictUp && result();
    timeUps += !timeUpBoxUp && boxUp;
    verdictUp = result() != nullptr;
    timeUpBoxUp = boxUp;
    ++steps;
    tick = uint32_t(rng());
    if (!failure.isEmpty() || --stepsLeftInLife < 0 || outOfTime()) return windDown();
    if (chance(20)) tickClock();
    const int what = pick(1000);
    if (what < 3)
      escape();
    else if (what < 600)
      clickSomewhere();
    else
      typeSomething();
  }

  bool outOfTime() const { return stepBudget >= 0 ? steps > stepBudget : running.elapsed() > budgetMs; }

  void live() {
    ++lives;
    ++generation;
    started = ended = false;
    stepsLeftInLife = 200 + pick(3000);
    makeProgram();
    program->windows.onProgramEnd = [this] {
      ended = true;
      if (life) life->quit();
    };
    const int g = generation;
    QTimer::singleShot(0, &waiters, [this, g] { step(g); });
    program->start();
    started = true;
    if (!ended) {
      QEventLoop loop;
      life = &loop;
      loop.exec();
      life = nullptr;
    }
    ++generation;  // stops this life's steps
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    program.reset();
    answerBoxDuringPauses.clear();
  }
};

TEST_F(RandomInput, ThePlayerSeesASaneGameWhateverTheyDo) {
  std::printf("random input: seed %u (replay with NUMVELLA_SEED=%u)\n", seed, seed);
  std::fflush(stdout);
  bool ok = false;
  const int seconds = qEnvironmentVariable("NUMVELLA_RANDOM_SECONDS").toInt(&ok);
  if (ok && seconds > 0) budgetMs = seconds * 1000;
  const long replaySteps = qEnvironmentVariable("NUMVELLA_STEPS").toLong(&ok);
  if (ok) stepBudget = replaySteps;
  running.start();
  while (!outOfTime() && failure.isEmpty()) live();
  std::printf("random input: %ld steps in %d lives, %d verdicts, %d time-ups\n", steps, lives, verdicts, timeUps);
  EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
  if (stepBudget < 0) {
    EXPECT_GT(steps, 1000) << "seed " << seed;
    EXPECT_GT(verdicts, 0) << "seed " << seed;
  }
}
