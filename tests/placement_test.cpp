// Where the windows come up on the screen the test is started with (see the
// screens in CMakeLists.txt): centred, unless that would put a window's
// top-left corner off the screen, its title bar and buttons out of reach.
#include <QScreen>

#include "program_fixture.h"

using namespace numvella::testing;

namespace {

// The corner lies inside the available area; a window that fits is centred.
void expectPlaced(QWidget *window, QSize outerSize, const char *what) {
  const QScreen *screen = QGuiApplication::primaryScreen();
  const QRect available = screen->availableGeometry();
  const QPoint corner = window->frameGeometry().topLeft();
  EXPECT_TRUE(available.contains(corner)) << what << " at " << corner.x() << ", " << corner.y() << " on a screen of "
                                          << available.width() << " x " << available.height();
  const QRect s = screen->geometry();
  if (outerSize.width() <= s.width()) { EXPECT_EQ(corner.x(), s.x() + (s.width() - outerSize.width()) / 2) << what; }
  if (outerSize.height() <= s.height()) {
    EXPECT_EQ(corner.y(), s.y() + (s.height() - outerSize.height()) / 2) << what;
  }
}

}  // namespace

TEST_F(ProgramFixture, IntroAndMainWindowCornersStayOnTheScreen) {
  bool sawIntro = false;
  start([&] {
    sawIntro = true;
    expectPlaced(intro(), intro()->size(), "the intro");
    QTest::keyClick(intro(), Qt::Key_Escape);
  });
  ASSERT_TRUE(sawIntro);
  ASSERT_TRUE(main()->isVisible());
  expectPlaced(main(), QSize(458, 284), "the main window");
}
