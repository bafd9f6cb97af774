// The program's skin style draws what the real skin library, loaded from
// disk, handed over: a skin with colours of its own goes in through
// SkinH_AttachRes and comes out in the palette and in a button's pixels.
#include <QPainter>
#include <QStyle>

#include "program_fixture.h"
#include "skin/style/skin_style.h"
#include "support/skin_file.h"

using namespace numvella;
using namespace numvella::testing;

namespace {

// Each role gets its own colour, and the button's top, bottom and frame each lean hard on one
// channel (red, blue, green), so the pixel checks below can tell them apart by whichever channel
// dominates.
std::array<skinh::Colour, skinh::RoleCount> vividColours() {
  std::array<skinh::Colour, skinh::RoleCount> c{};
  c[skinh::Window] = {230, 230, 200, 255};
  c[skinh::WindowText] = {10, 20, 30, 255};
  c[skinh::Base] = {250, 240, 230, 255};
  c[skinh::Text] = {40, 50, 60, 255};
  c[skinh::ButtonTop] = {220, 0, 0, 255};     // red at the top
  c[skinh::ButtonBottom] = {0, 0, 220, 255};  // blue at the bottom
  c[skinh::ButtonText] = {70, 80, 90, 255};
  c[skinh::Highlight] = {200, 0, 200, 255};
  c[skinh::HighlightedText] = {255, 255, 0, 255};
  c[skinh::Border] = {0, 160, 0, 255};  // green frame
  c[skinh::DisabledText] = {128, 128, 128, 255};
  return c;
}

QColor qcolour(const skinh::Colour &c) { return QColor(c.r, c.g, c.b, c.a); }

struct SkinStyleFixture : ProgramFixture {
  // Through the program's own calls into the loaded library.
  void attach(int radius) {
    const auto file = SkinFile(vividColours(), radius);
    // Goes through the program's own wrapper of the loaded library, so the look reaches the style
    // the way it does in the program.
    ASSERT_TRUE(program->skinLibrary.AttachRes(
        QByteArray(reinterpret_cast<const char *>(file.data()), int(file.size())), "", 0, 0, 0));
  }

  // A button drawn by the application's style onto a transparent picture:
  // only what the style paints shows.
  static QImage button() {
    QPushButton b;
    b.resize(60, 24);
    // Polished before rendering so that the application's current style and palette are the ones
    // that paint it.
    b.ensurePolished();
    QImage image(b.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The picture starts fully transparent, so any pixel with alpha above zero was painted by the
    // style.
    b.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
  }
};

TEST_F(SkinStyleFixture, TheStyleDrawsTheColoursRadiusAndGlassTheLibraryHandedOver) {
  start();
  const auto colours = vividColours();
  const struct {
    bool aero;
    int radius;
    bool squareCorner;  // the top left pixel is the frame's, not rounded away
    bool opaqueFace;
  } cases[] = {
      {false, 0, true, true}, {false, 10, false, true}, {true, 0, true, false},  // glass: a translucent face
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "aero " << c.aero << ", radius " << c.radius);
    // Glass is switched before attaching, so the attach hands over a look that already carries
    // this case's glass setting.
    ASSERT_TRUE(program->skinLibrary.SetAero(c.aero));
    attach(c.radius);

    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Window), qcolour(colours[skinh::Window]));
    EXPECT_EQ(palette.color(QPalette::WindowText), qcolour(colours[skinh::WindowText]));
    EXPECT_EQ(palette.color(QPalette::Base), qcolour(colours[skinh::Base]));
    EXPECT_EQ(palette.color(QPalette::Text), qcolour(colours[skinh::Text]));
    EXPECT_EQ(palette.color(QPalette::ButtonText), qcolour(colours[skinh::ButtonText]));
    EXPECT_EQ(palette.color(QPalette::Highlight), qcolour(colours[skinh::Highlight]));
    EXPECT_EQ(palette.color(QPalette::HighlightedText), qcolour(colours[skinh::HighlightedText]));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), qcolour(colours[skinh::DisabledText]));

    const QImage image = button();
    // With radius 0 the frame reaches the corner pixel; with radius 10 the rounding leaves (0, 0)
    // unpainted and transparent.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)) > 0, c.squareCorner);
    // (0, 12) is on the left frame at mid-height of the 24-pixel button; (30, 3) and (30, 20) are
    // on the face, near its top and near its bottom, in the middle column.
    const QColor edge = image.pixelColor(0, 12), top = image.pixelColor(30, 3), bottom = image.pixelColor(30, 20);
    // The border colour is {0, 160, 0}: green beats red and blue by 160, well past the margin of
    // 50.
    EXPECT_TRUE(edge.green() > edge.red() + 50 && edge.green() > edge.blue() + 50) << "the frame is the border colour";
    // Red falls from 220 at the top to 0 at the bottom, and blue rises from 0 to 220, so a face
    // painted with either end colour fails here.
    EXPECT_TRUE(top.red() > bottom.red() + 40 && bottom.blue() > top.blue() + 40)
        << "the face runs from the top colour to the bottom colour";
    // Under glass the face is translucent, so even a fully opaque skin colour comes out with alpha
    // below 255.
    EXPECT_EQ(top.alpha() == 255, c.opaqueFace);
  }
}

TEST_F(SkinStyleFixture, ALookThisProgramCannotReadChangesNothing) {
  start();
  const QPalette before = QApplication::palette();
  const QStyle *style = QApplication::style();
  // A look that is readable in every field; each case below breaks exactly one of them.
  SkinhLook good{};
  good.size = sizeof good;
  good.version = SKINH_LOOK_VERSION;
  good.radius = 4;
  for (SkinhRgba &c : good.colours) c = {1, 2, 3, 255};
  const struct {
    const char *what;
    uint32_t size, version;
    int32_t radius;
  } cases[] = {
      {"shorter than the fields known here", sizeof(SkinhLook) - 1, SKINH_LOOK_VERSION, 4},
      {"another version", sizeof(SkinhLook), SKINH_LOOK_VERSION + 1, 4},
      {"a negative radius", sizeof(SkinhLook), SKINH_LOOK_VERSION, -1},
      {"a radius past the format's", sizeof(SkinhLook), SKINH_LOOK_VERSION, 21},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SkinhLook look = good;
    look.size = c.size;
    look.version = c.version;
    look.radius = c.radius;
    EXPECT_FALSE(ApplySkinLook(look));
    EXPECT_EQ(QApplication::palette(), before);
    // The style object is compared by pointer: a refused look must not install a new one either.
    EXPECT_EQ(QApplication::style(), style);
  }
  // Once accepted, the look's colours {1, 2, 3} show up in the palette, while the installed style
  // stays the same object.
  EXPECT_TRUE(ApplySkinLook(good)) << "while a readable one is applied";
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(1, 2, 3));
  EXPECT_EQ(QApplication::style(), style) << "into the style already installed";
}

}  // namespace
