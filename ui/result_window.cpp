/*
 * Opens the verdict window modally over the main window. On its created event, ResultShown hides
 * the main window and records which verdict it put on show. ResultContinue, reached by the button,
 * Esc or a close, acts on that record alone. A right verdict deals a fresh problem and a wrong one
 * deals nothing, and both bring the main window back and retire this one.
 */
#include "ui/result_window.h"

#include <QPushButton>

#include "puzzle/check.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace numvella {

void OpenResultWindow(Program &program) {
  MainWindow *main = program.mainWindow();
  program.windows.loadModal(kResultWindowName, [&] { return new ResultWindow(program, main); });
}

ResultWindow::ResultWindow(Program &program, QWidget *parent)
    : FormWindow(program.windows, parent, Qt::Dialog | Qt::FramelessWindowHint), program_(program) {
  ui.setupUi(this);
  WindowSystem::centre(this, size());
  connect(ui.继续, &QPushButton::clicked, this, [this] { ResultContinue(); });
  ui.继续->setFocus();
}

void ResultWindow::ResultShown() {
  program_.mainWindow()->hide();
  if (program_.values.ResultCode == kRightAnswer) {
    shown_ = Shown::Right;
    ui.透明标签1->setText(kRightVerdictText);
  } else if (program_.values.ResultCode == kWrongAnswer) {
    shown_ = Shown::Wrong;
    ui.透明标签1->setText(kWrongVerdictText);
  }
}

void ResultWindow::ResultContinue() {
  // The verdict the window showed, not what ResultCode holds now; a window
  // that showed none stays.
  if (shown_ == Shown::Right) {
    // Dealt before the main window reappears, so it shows the new numbers.
    DealProblem(program_.mainWindow()->game);
  } else if (shown_ != Shown::Wrong) {
    return;
  }
  MainWindow *main = program_.mainWindow();
  main->show();
  main->raise();
  main->activateWindow();
  // Destroyed later, not at once, since this runs inside one of its own handlers.
  windowSystem().destroyLater(this);
}

}  // namespace numvella
