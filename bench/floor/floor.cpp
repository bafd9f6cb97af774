// The intro's content and nothing else: a frameless 582 x 369 window with its
// picture stretched over it, the introduction in a 16 px CJK face and one
// button, in plain Qt (no form, no skin, no style sheet).  What the game's
// start-up is measured against.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include "intro_text.h"

namespace {

class Floor : public QWidget {
 public:
  Floor() : QWidget(nullptr, Qt::FramelessWindowHint) {
    setWindowTitle(QStringLiteral("floor"));
    setFixedSize(582, 369);

    auto *text = new QLabel(QString::fromUtf8(kIntroText), this);
    text->setGeometry(16, 24, 552, 256);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setWordWrap(true);
    QFont face;
    face.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    face.setPixelSize(16);
    text->setFont(face);
    QPalette colours = text->palette();
    colours.setColor(QPalette::WindowText, QColor(0x00, 0x60, 0xC0));
    text->setPalette(colours);

    auto *button = new QPushButton(QString::fromUtf8(kIntroButton), this);
    button->setGeometry(160, 312, 256, 40);
    button->setFocus();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    // Decoded at the first paint, at the window's size in device pixels.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (picture_.size() != pixels) {
      const QString file = ratio > 1 ? QStringLiteral(":/assets/pictures/intro_bg@2x.png")
                                     : QStringLiteral(":/assets/pictures/intro_bg.png");
      picture_ = QPixmap::fromImage(QImage(file).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      picture_.setDevicePixelRatio(ratio);
    }
    QPainter(this).drawPixmap(0, 0, picture_);
  }

 private:
  QPixmap picture_;
};

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  Floor window;
  window.show();
  return QApplication::exec();
}
