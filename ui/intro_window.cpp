#include "ui/intro_window.h"

#include <QPushButton>
#include <QTimer>

#include "ui/program.h"
#include "ui/text_fit.h"
#include "ui/texts.h"

namespace numvella {

const QString IntroWindow::kRulesText = numvella::kRulesText;

IntroWindow::IntroWindow(WindowSystem &windows, QWidget *parent)
    : FormWindow(windows, parent, Qt::Dialog | Qt::FramelessWindowHint) {
  ui.setupUi(this);
  backgroundPicture = QStringLiteral(":/assets/pictures/intro_bg.png");
  WindowSystem::centre(this, size());
  connect(ui.按钮1, &QPushButton::clicked, this, [this] { IntroNext(); });
  ui.按钮1->setFocus();
}

void IntroWindow::shown() {
  // Fitted in the face really used, once the window is on screen: the face
  // is read from disk the first time it is measured, and the screen maps
  // the window meanwhile.
  FitTextInLabel(ui.透明标签1);
}

void IntroWindow::paintEvent(QPaintEvent *event) {
  FormWindow::paintEvent(event);
  if (firstFramePainted_) return;
  firstFramePainted_ = true;
  // The label and the button are painted after this, in the same pass, and
  // the frame is sent to the screen at its end; a zero timer runs after that.
  if (afterFirstFrame) QTimer::singleShot(0, this, afterFirstFrame);
}

void IntroWindow::IntroNext() {
  if (ui.按钮1->text() != kContinueCaption) {
    ui.透明标签1->setText(kRulesText);
    FitTextInLabel(ui.透明标签1);
    ui.按钮1->setText(kContinueCaption);
    return;
  }
  // The main window is already loaded: loading it again only brings it
  // forward, without showing it.
  windowSystem().activate(kMainWindowName);
  windowSystem().destroyLater(this);
}

}  // namespace numvella
