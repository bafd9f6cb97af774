#include "ui/main_window.h"

#include <QIcon>
#include <QPixmap>
#include <QPushButton>

#include "clock/texts.h"
#include "puzzle/check.h"
#include "ui/program.h"
#include "ui/result_window.h"
#include "ui/startup.h"
#include "ui/text_fit.h"

namespace numvella {

MainWindow::MainWindow(Program &program)
    : FormWindow(program.windows, nullptr,
                 Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      倒计时(program.env.makeTimer()),
      game{program.values, program.generator, *this, program.env.services},
      clock{program.clockValues, program.values.Score, *this},
      program_(program) {
  backgroundPicture = QStringLiteral(":/assets/pictures/main_bg.png");
  WindowSystem::centre(this, kMainWindowOuterSize);
  倒计时.onTick = [this] {
    if (!program_.mainWindow()) return;  // closed, waiting to be deleted
    ClockTick(clock);
  };
}

void MainWindow::buildControls() {
  if (controlsBuilt_) return;
  controlsBuilt_ = true;
  ui.setupUi(this);
  // The countdown toggles on this caption: it starts as the countdown's own.
  ui.计时按钮->setText(kStartCaption);
  WindowSystem::centre(this, kMainWindowOuterSize);
  FitTextInLabel(ui.透明标签1);  // the hint

  // Bindings: each control's event runs its operation.
  connect(ui.按钮1, &QPushButton::clicked, this, [this] { DealProblem(game); });
  connect(ui.按钮2, &QPushButton::clicked, this, [this] {
    StartExpressionHistoryAfresh();
    CheckAnswer(game);
  });
  connect(ui.按钮3, &QPushButton::clicked, this, [this] { ResetClock(clock); });
  connect(ui.计时按钮, &QPushButton::clicked, this, [this] { ToggleClock(clock); });
}

void MainWindow::created() {
  StartUp(program_);
  // Set here rather than when the controls are built: they are built while
  // the intro holds the window disabled, and a disabled window takes no
  // focus.  The window is hidden still; the focus waits for it to show.
  buildControls();
  ui.编辑框1->setFocus();
}

void MainWindow::destroying() { 倒计时.setPeriod(0); }

void MainWindow::showEvent(QShowEvent *event) {
  buildControls();  // never shown empty, even when start-up stopped early
  // Pictures only a shown window needs, decoded when it is first shown.
  if (ui.图片框1->pixmap().isNull()) {
    ui.图片框1->setPixmap(QPixmap(QStringLiteral(":/assets/pictures/tiles.png")));
    setWindowIcon(QIcon(QStringLiteral(":/assets/pictures/icon.png")));
  }
  FormWindow::showEvent(event);
}

QLabel *MainWindow::numberLabel(int index) const {
  QLabel *const labels[] = {ui.a标签, ui.b标签, ui.c标签, ui.d标签};
  return labels[index];
}

QString MainWindow::numberText(int index) const { return numberLabel(index)->text(); }

void MainWindow::setNumberText(int index, const QString &text) {
  QLabel *label = numberLabel(index);
  label->setText(text);
  // The deal pauses right after this without running the event loop; the
  // player must already see the new numbers.
  label->repaint();
}

bool MainWindow::easyChosen() const { return ui.单选框1->isChecked(); }
bool MainWindow::showAllChosen() const { return ui.选择框1->isChecked(); }
void MainWindow::clearAnswerBox() { ui.编辑框1->clear(); }

void MainWindow::appendToAnswerBox(const QString &text) {
  QPlainTextEdit *box = ui.编辑框1;
  box->moveCursor(QTextCursor::End);
  box->insertPlainText(text);
  box->moveCursor(QTextCursor::End);
  box->ensureCursorVisible();
}

void MainWindow::showBusyNotice() { ui.标签2->setVisible(true); }
void MainWindow::hideBusyNotice() { ui.标签2->setVisible(false); }
QString MainWindow::expressionText() const { return ui.编辑框6->text(); }
void MainWindow::openResultWindow() { OpenResultWindow(program_); }

void MainWindow::StartExpressionHistoryAfresh() {
  QLineEdit *field = ui.编辑框6;
  const int cursor = field->cursorPosition();
  field->setText(field->text());
  field->setCursorPosition(cursor);
}

QString MainWindow::budgetText() const { return ui.编辑框2->text(); }
QString MainWindow::startButtonCaption() const { return ui.计时按钮->text(); }
void MainWindow::setStartButtonCaption(const QString &caption) { ui.计时按钮->setText(caption); }
void MainWindow::setTimerPeriod(int milliseconds) { 倒计时.setPeriod(milliseconds); }

void MainWindow::setPuzzleButtonsEnabled(bool enabled) {
  ui.按钮1->setEnabled(enabled);
  ui.按钮2->setEnabled(enabled);
}

void MainWindow::setDisplay(const QString &text) { ui.透明标签2->setText(text); }
void MainWindow::showMessage(const QString &text) { program_.windows.messageBox(text); }

}  // namespace numvella
