// The whole program driven as a player drives it: clicks and keys on the real
// windows, time from the test's own clock.
#include <QAccessible>
#include <QFontDatabase>
#include <QImage>
#include <QRawFont>
#include <utility>

#include "program_fixture.h"
#include "ui/text_fit.h"

using namespace numvella;
using namespace numvella::testing;

namespace {
const QString kRight = QStringLiteral("成功算出24，继续努力！！！");
const QString kWrong = QStringLiteral("很抱歉该式子算不出24！！！");
}  // namespace

TEST_F(ProgramFixture, DuringTheIntroOnlyTheIntroIsOnScreen) {
  bool checked = false;
  start([&] {
    EXPECT_TRUE(intro()->isVisible());
    EXPECT_FALSE(main()->isVisible());
    EXPECT_FALSE(main()->isEnabled()) << "the modal intro disables the main window";
    EXPECT_EQ(QApplication::activeModalWidget(), intro());
    EXPECT_EQ(intro()->focusWidget(), intro()->ui.按钮1);
    EXPECT_EQ(intro()->ui.按钮1->text(), "请细细观看（继续）");
    EXPECT_GE(intro()->ui.透明标签1->text().size(), 300);
    EXPECT_EQ(intro()->size(), QSize(582, 369));
    EXPECT_TRUE(intro()->windowFlags() & Qt::FramelessWindowHint);

    QTest::mouseClick(intro()->ui.按钮1, Qt::LeftButton);
    EXPECT_EQ(intro()->ui.透明标签1->text(),
              QStringLiteral(
                  "‘Numvella’是一种数学游戏，游戏方式简单易学，能健脑益智，是一项极为有益的活动。\r\n"
                  "Numvella游戏，规则如下：\r\n"
                  "任取4个整数，将这4个数（每个数只能用1次）进行‘+、-、*、/、（、）’四则运算，使其结果为24。\r\n"
                  "如：现有4个整数：2、2、9、1，应用上述规则，写出最终能算出24点的式子。（在比赛软件界面内容框输入以下式子即可）\r\n"
                  "(1+2+9)*2     即可验证是否正确。"));
    EXPECT_EQ(intro()->ui.按钮1->text(), "继续");
    EXPECT_FALSE(main()->isVisible()) << "not before the second click";
    QTest::mouseClick(intro()->ui.按钮1, Qt::LeftButton);
    checked = true;
  });
  ASSERT_TRUE(checked);
  EXPECT_EQ(intro(), nullptr);
  EXPECT_TRUE(main()->isVisible());
  EXPECT_TRUE(main()->isEnabled());
}

TEST_F(ProgramFixture, EscOnTheFirstIntroPageOpensTheGameAtOnce) {
  start([&] { QTest::keyClick(intro(), Qt::Key_Escape); });
  EXPECT_EQ(intro(), nullptr);
  EXPECT_TRUE(main()->isVisible());
  EXPECT_EQ(programEnds, 0);
}

namespace {
// The lowest row where a top-aligned label's text leaves ink, drawn at the
// label's width with room below it: a row at or past the label's height is
// a line the player sees cut.
int lastInkRow(QLabel *label) {
  EXPECT_TRUE(label->alignment() & Qt::AlignTop);
  const QSize size = label->size();
  label->resize(size.width(), size.height() * 4);
  QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  label->render(&image, {}, {}, QWidget::DrawChildren);
  label->resize(size);
  for (int y = image.height() - 1; y >= 0; --y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return y;
  return -1;
}

// Sees the intro's first paint event before the intro does; the action may
// swallow it (return true), as a window that never gets painted would.
struct OnIntroFirstPaint : QObject {
  std::function<bool()> action;
  bool eventFilter(QObject *object, QEvent *event) override {
    if (event->type() != QEvent::Paint || !qobject_cast<IntroWindow *>(object) || !action) return false;
    return std::exchange(action, nullptr)();
  }
};
}  // namespace

// The main window's controls are built once the intro's first frame is out,
// while the intro is up, and are out of reach until it has gone; or after it,
// when it went before any frame.  Either way the game starts the same.
TEST_F(ProgramFixture, MainWindowIsBuiltBehindTheIntroAfterItsFirstFrame) {
  for (const bool introPainted : {true, false}) {
    SCOPED_TRACE(introPainted ? "intro painted" : "intro gone before its first frame");
    program.reset();
    makeProgram();
    OnIntroFirstPaint firstPaint;
    bool builtAtFirstPaint = true;
    bool builtBehindTheIntro = false;
    bool looked = false;
    firstPaint.action = [&] {
      builtAtFirstPaint = HasControls(main());
      if (!introPainted) {
        program->windows.destroyNow(intro());
        return true;
      }
      // The intro posts the building of the main window's controls while it
      // paints this frame; a call posted from a call posted now runs after
      // that.
      QTimer::singleShot(0, qApp, [&] {
        QTimer::singleShot(0, qApp, [&] {
          looked = true;
          builtBehindTheIntro = intro() && HasControls(main());
          if (builtBehindTheIntro) {
            EXPECT_FALSE(main()->isVisible());
            EXPECT_FALSE(main()->ui.计时按钮->isEnabled());
            QTest::mouseClick(main()->ui.计时按钮, Qt::LeftButton);
            EXPECT_EQ(main()->ui.计时按钮->text(), "开始") << "a click on the hidden window did nothing";
          }
          if (intro()) QTest::keyClick(intro(), Qt::Key_Escape);
        });
      });
      return false;
    };
    qApp->installEventFilter(&firstPaint);
    // Ends the intro's wait should its first frame never come.
    if (introPainted) whenReady([&] { return looked; }, [] {}, kWaitMs, "the intro's first frame never came");
    program->start();
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&firstPaint);

    EXPECT_FALSE(builtAtFirstPaint);
    EXPECT_EQ(builtBehindTheIntro, introPainted);
    EXPECT_EQ(intro(), nullptr);
    ASSERT_TRUE(HasControls(main()));
    EXPECT_TRUE(main()->isVisible() && main()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), main()->ui.编辑框1);
    EXPECT_EQ(clockTimer->running, 0);
    EXPECT_EQ(program->values.Score, 0);
    EXPECT_EQ(program->clockValues.ClockMinutes, 5);
  }
}

// The intro's two pages and the main window's hint end inside their labels
// in the face this system gives them, and in faces with a taller line: a
// CJK face of its own, and a Latin face whose Chinese glyphs (and line
// height) come from a fallback.
TEST_F(ProgramFixture, WrappedTextsEndInsideTheirLabelsWhateverTheFace) {
#ifdef Q_OS_WIN
  if (QFontDatabase::families().isEmpty()) GTEST_SKIP() << "no fonts under the offscreen platform here";
#endif
  const QStringList faces = {QString(), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")};
  auto checkIn = [&](QLabel *label, const char *what) {
    const QString formSheet = label->styleSheet();
    for (const QString &face : faces) {
      if (!face.isEmpty() && !QFontDatabase::hasFamily(face)) continue;
      SCOPED_TRACE(std::string(what) + " in " + (face.isEmpty() ? "the system's face" : face.toStdString()));
      if (!face.isEmpty()) {
        label->setStyleSheet(QString(formSheet).replace(QStringLiteral("微软雅黑"), face));
        FitTextInLabel(label);
      }
      const int last = lastInkRow(label);
      EXPECT_GT(last, label->height() / 2) << "the text fills most of its label";
      EXPECT_LT(last, label->height()) << QFontInfo(label->font()).family().toStdString() << " "
                                       << QFontInfo(label->font()).pixelSize() << " px";
    }
    label->setStyleSheet(formSheet);
    FitTextInLabel(label);
  };
  start([&] {
    checkIn(intro()->ui.透明标签1, "intro page 1");
    QTest::mouseClick(intro()->ui.按钮1, Qt::LeftButton);
    checkIn(intro()->ui.透明标签1, "intro page 2");
    QTest::mouseClick(intro()->ui.按钮1, Qt::LeftButton);
  });
  ASSERT_TRUE(main()->isVisible());
  checkIn(main()->ui.透明标签1, "hint");
}

// ctest runs this binary with Qt's -reverse option, as a player might start
// the program: Qt never sees the command line, so every window keeps its
// direction and the tests here pass as without it.
TEST_F(ProgramFixture, QtsOwnCommandLineOptionsChangeNothing) {
  EXPECT_EQ(QCoreApplication::arguments().size(), 1) << "Qt is given the program's name alone";
  start();
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(main()->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(main()->ui.编辑框6->layoutDirection(), Qt::LeftToRight);
}

TEST_F(ProgramFixture, MainWindowAfterTheIntro) {
  program = nullptr;
  makeProgram();
  program->values.Score = 9;  // start-up sets it back to 0
  whenIntroShown([this] { QTest::keyClick(intro(), Qt::Key_Escape); });
  program->start();
  QCoreApplication::processEvents();

  MainWindow *w = main();
  EXPECT_EQ(board(), QStringList({"10", "10", "10", "10"}));
  EXPECT_EQ(w->ui.计时按钮->text(), "开始");
  EXPECT_FALSE(w->ui.按钮1->isEnabled());
  EXPECT_FALSE(w->ui.按钮2->isEnabled());
  EXPECT_EQ(w->ui.透明标签2->text(), "");
  EXPECT_EQ(QApplication::focusWidget(), w->ui.编辑框1);
  EXPECT_EQ(program->values.Score, 0);
  EXPECT_EQ(
      std::tuple(program->clockValues.ClockHours, program->clockValues.ClockMinutes, program->clockValues.ClockSeconds),
      std::tuple(0, 5, 0));
  EXPECT_EQ(w->windowTitle(), "Verdelin精品【Numvella】");
  EXPECT_EQ(w->size(), QSize(452, 259));
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w->windowIcon().isNull());
  EXPECT_TRUE(w->ui.选择框1->isChecked());
  EXPECT_TRUE(w->ui.单选框1->isChecked());
  EXPECT_FALSE(w->ui.标签2->isVisible());
  EXPECT_EQ(w->ui.编辑框2->text(), "300");
  // The hidden controls lie below the client area yet are live.
  EXPECT_GE(w->ui.编辑框2->y(), w->height());
  EXPECT_TRUE(w->ui.编辑框2->isVisible());
  EXPECT_EQ(w->ui.a标签->palette().color(QPalette::WindowText), QColor("#FF8000"));
  EXPECT_EQ(w->ui.d标签->palette().color(QPalette::WindowText), QColor("#FF00FF"));
}

TEST_F(ProgramFixture, MainWindowNumbersAreHeavyAndItsChineseHasItsGlyphs) {
#ifdef Q_OS_WIN
  // Qt's offscreen platform on Windows reads fonts from Qt's own folder,
  // which a player's copy does not have: there the faces are the system's,
  // seen through the real program under Wine.
  if (QFontDatabase::families().isEmpty()) GTEST_SKIP() << "no fonts under the offscreen platform here";
#endif
  start();
  MainWindow *w = main();
  // Numbers in a heavy face, 48 px.  Which family supplies it is the
  // machine's business; that it is heavy and of that height is the player's.
  const QFontInfo numberFont(w->ui.a标签->font());
  EXPECT_EQ(numberFont.pixelSize(), 48) << numberFont.family().toStdString();
  // Heavy by the weight class the face itself declares (OS/2 usWeightClass,
  // 800 extra bold, 900 black): Qt reports the weight the style sheet asked
  // for, normal, even for a family such as "Lato Black".
  const QByteArray os2 = QRawFont::fromFont(w->ui.a标签->font()).fontTable("OS/2");
  ASSERT_GE(os2.size(), 6);
  EXPECT_GE((uchar(os2[4]) << 8) | uchar(os2[5]), 800) << numberFont.family().toStdString();
  // Chinese text in a face with the Chinese glyphs, the default GUI font's
  // (the fields, the buttons) included.
  for (QWidget *control : {static_cast<QWidget *>(w->ui.透明标签1), static_cast<QWidget *>(w->ui.编辑框6),
                           static_cast<QWidget *>(w->ui.计时按钮)}) {
    const QString family = QFontInfo(control->font()).family();
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
        << control->objectName().toStdString() << " in " << family.toStdString();
  }
}

TEST_F(ProgramFixture, TabOrderSkipsDisabledControls) {
  start();
  MainWindow *w = main();
  QStringList order;
  for (int i = 0; i < 9; ++i) {
    order << QApplication::focusWidget()->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(order, QStringList({"编辑框1", "单选框1", "选择框1", "编辑框6", "计时按钮", "编辑框2", "按钮3", "编辑框1",
                                "单选框1"}));
  QTest::mouseClick(w->ui.计时按钮, Qt::LeftButton);
  w->ui.编辑框1->setFocus();
  QTest::keyClick(w->ui.编辑框1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w->ui.按钮1);
  QTest::keyClick(w->ui.按钮1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w->ui.按钮2);
}

TEST_F(ProgramFixture, EscInTheMainWindowEndsTheProgram) {
  start();
  QTest::keyClick(main()->ui.编辑框6, Qt::Key_Escape);
  EXPECT_EQ(main(), nullptr);
  EXPECT_EQ(programEnds, 1);
}

TEST_F(ProgramFixture, ACheckStartsTheExpressionFieldsUndoHistoryAfresh) {
  startPlaying();
  typeExpression("1+1");
  main()->ui.编辑框6->setCursorPosition(1);
  ASSERT_TRUE(main()->ui.编辑框6->isUndoAvailable());
  EXPECT_EQ(check(), kWrong);
  EXPECT_EQ(main()->ui.编辑框6->text(), "1+1");
  EXPECT_EQ(main()->ui.编辑框6->cursorPosition(), 1) << "the cursor stays where the player left it";
  EXPECT_FALSE(main()->ui.编辑框6->isUndoAvailable()) << "a field edited all evening must not keep every edit";
}

TEST_F(ProgramFixture, EnterInTheExpressionFieldDoesNotCheck) {
  startPlaying();
  typeExpression("24");
  QTest::keyClick(main()->ui.编辑框6, Qt::Key_Return);
  QTest::keyClick(main()->ui.编辑框6, Qt::Key_Enter);
  QCoreApplication::processEvents();
  EXPECT_EQ(result(), nullptr);
  EXPECT_EQ(program->values.ResultCode, 0);
}

TEST_F(ProgramFixture, HardDifficultyDrawsUpToThirteen) {
  startPlaying();
  QTest::mouseClick(main()->ui.单选框2, Qt::LeftButton);
  EXPECT_TRUE(main()->ui.单选框2->isChecked());
  EXPECT_FALSE(main()->ui.单选框1->isChecked());
  int highest = 0;
  for (uint32_t t = 0; t < 300 && highest <= 10; t += 7) {
    tick = t;
    QTest::mouseClick(main()->ui.按钮1, Qt::LeftButton);
    for (const QString &n : board()) highest = std::max(highest, n.toInt());
  }
  EXPECT_GT(highest, 10);
  EXPECT_LE(highest, 13);
}

TEST_F(ProgramFixture, DealingListsThePreviousBoardsSolutions) {
  startPlaying();
  setBoard(1, 2, 3, 4);
  main()->ui.编辑框1->setPlainText("old");
  QTest::mouseClick(main()->ui.按钮1, Qt::LeftButton);
  EXPECT_EQ(answerBoxDuringPauses, QStringList{""}) << "the box is empty during the pause";
  const QStringList lines = main()->ui.编辑框1->toPlainText().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 49);
  EXPECT_EQ(lines.first(), "((1+2)+3)*4=24");
  EXPECT_NE(board(), QStringList({"1", "2", "3", "4"}));
  // The caret ends at the end of the listing.
  EXPECT_TRUE(main()->ui.编辑框1->textCursor().atEnd());
}

TEST_F(ProgramFixture, PuzzleButtonsFollowTheClock) {
  start();
  MainWindow *w = main();
  QTest::mouseClick(w->ui.计时按钮, Qt::LeftButton);
  EXPECT_EQ(w->ui.计时按钮->text(), "暂停");
  EXPECT_TRUE(w->ui.按钮1->isEnabled() && w->ui.按钮2->isEnabled());
  tickClock();
  EXPECT_EQ(w->ui.透明标签2->text(), "0:04:59");
  QTest::mouseClick(w->ui.计时按钮, Qt::LeftButton);
  EXPECT_EQ(w->ui.计时按钮->text(), "开始");
  EXPECT_FALSE(w->ui.按钮1->isEnabled() || w->ui.按钮2->isEnabled());
  EXPECT_EQ(w->倒计时.period(), 0);
}

TEST_F(ProgramFixture, TimeUpAnnouncesTheScoreInAMessageBox) {
  startPlaying();
  program->values.Score = 2;
  tickClock(299);
  QString message;
  whenMessageBox([&] { message = closeMessageBox(); });
  tickClock();
  EXPECT_EQ(message, "恭喜同学您答对了2题|信息：");
  EXPECT_EQ(main()->ui.透明标签2->text(), "0:00:00");
  EXPECT_EQ(main()->ui.计时按钮->text(), "开始");
  EXPECT_EQ(program->values.Score, 0);
}

TEST_F(ProgramFixture, RightAnswerDealsANewProblemAndScoresAfterTheWindowCloses) {
  startPlaying();
  setBoard(2, 2, 9, 1);
  typeExpression("(1+2+9)*2");
  const QString verdict = check([&] {
    EXPECT_FALSE(main()->isVisible()) << "the verdict replaces the main window";
    EXPECT_FALSE(main()->isEnabled());
    EXPECT_EQ(result()->focusWidget(), result()->ui.继续);
    EXPECT_EQ(result()->size(), QSize(321, 119));
    EXPECT_EQ(program->values.Score, 0);
    EXPECT_EQ(program->values.ResultCode, 1);
    tickClock();  // the countdown goes on behind the verdict
    EXPECT_EQ(main()->ui.透明标签2->text(), "0:04:59");
  });
  EXPECT_EQ(verdict, kRight);
  EXPECT_EQ(result(), nullptr);
  EXPECT_TRUE(main()->isVisible());
  EXPECT_TRUE(main()->isEnabled());
  EXPECT_EQ(program->values.Score, 1);
  EXPECT_NE(board(), QStringList({"2", "2", "9", "1"}));
  EXPECT_TRUE(main()->ui.编辑框1->toPlainText().startsWith("((2+9)+1)*2=24\n")) << "the solved board's solutions";
}

TEST_F(ProgramFixture, VerdictsForTypedExpressions) {
  startPlaying();
  setBoard(1, 2, 3, 4);
  const struct {
    const char *typed;
    bool right;
  } cases[] = {
      {"2+", false},    {"10/0", false},     {"（1+2+9）*2", false}, {"25", false},
      {"  24  ", true}, {"8/(3-8/3)", true}, {"　24　", true},
  };
  int score = 0;
  for (const auto &c : cases) {
    const QStringList before = board();
    typeExpression(QString::fromUtf8(c.typed));
    EXPECT_EQ(check(), c.right ? kRight : kWrong) << c.typed;
    EXPECT_TRUE(main()->isVisible());
    if (c.right) ++score;
    EXPECT_EQ(program->values.Score, score) << c.typed;
    if (!c.right) { EXPECT_EQ(board(), before) << "a wrong answer keeps the board: " << c.typed; }
  }
}

TEST_F(ProgramFixture, OnlyBlanksOpenNoWindow) {
  startPlaying();
  setBoard(1, 2, 3, 4);
  typeExpression("  　 ");
  check({}, false);
  EXPECT_EQ(result(), nullptr);
  EXPECT_EQ(program->values.ResultCode, 0);
  EXPECT_TRUE(main()->ui.编辑框1->toPlainText().startsWith("((1+2)+3)*4=24")) << "the solver still ran";
  EXPECT_FALSE(main()->ui.标签2->isVisible());
}

TEST_F(ProgramFixture, RightAnswerAtTimeUpCountsIntoTheNextGame) {
  startPlaying();
  tickClock(299);
  typeExpression("24");
  QString message;
  check([&] {
    whenMessageBox([&] { message = closeMessageBox(); });
    tickClock();  // the last second runs out while the verdict is up
  });
  EXPECT_EQ(message, "恭喜同学您答对了0题|信息：");
  EXPECT_EQ(program->values.Score, 1);
  EXPECT_EQ(main()->ui.计时按钮->text(), "开始");
}

TEST_F(ProgramFixture, EscOnTheResultWindowReturnsToTheGame) {
  startPlaying();
  for (const char *typed : {"24", "2+"}) {
    typeExpression(typed);
    const QStringList before = board();
    check([&] { QTest::keyClick(result(), Qt::Key_Escape); });
    EXPECT_EQ(result(), nullptr);
    EXPECT_TRUE(main()->isVisible()) << typed;
    EXPECT_TRUE(main()->isEnabled()) << typed;
    EXPECT_EQ(board() != before, QString(typed) == "24") << "Esc acts as 继续";
  }
  EXPECT_EQ(program->values.Score, 1);
  EXPECT_EQ(programEnds, 0);
}

TEST_F(ProgramFixture, AWholeTimedGameIntoTheNext) {
  startPlaying();
  for (int i = 0; i < 3; ++i) {
    typeExpression("12*2");
    ASSERT_EQ(check(), kRight);
    tickClock(10);
  }
  QString message;
  whenMessageBox([&] { message = closeMessageBox(); });
  tickClock(270);
  EXPECT_EQ(message, "恭喜同学您答对了3题|信息：");
  QTest::mouseClick(main()->ui.按钮3, Qt::LeftButton);
  QTest::mouseClick(main()->ui.计时按钮, Qt::LeftButton);
  tickClock();
  EXPECT_EQ(main()->ui.透明标签2->text(), "0:04:59");
  EXPECT_EQ(program->values.Score, 0);
}

TEST_F(ProgramFixture, ControlsHaveMeaningfulAccessibleNames) {
  startPlaying();
  QTest::mouseClick(main()->ui.按钮1, Qt::LeftButton);
  tickClock();
  auto name = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
  MainWindow *w = main();
  EXPECT_EQ(name(w->ui.a标签), "第1个数：" + w->ui.a标签->text());
  EXPECT_EQ(name(w->ui.d标签), "第4个数：" + w->ui.d标签->text());
  EXPECT_EQ(name(w->ui.透明标签2), "剩余时间：0:04:59");
  EXPECT_EQ(name(w->ui.编辑框6), "算式");
  EXPECT_EQ(name(w->ui.按钮2), "检验计算");
  EXPECT_EQ(name(w->ui.计时按钮), "暂停");
}
