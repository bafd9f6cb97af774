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
  if (program_.values.ResultCode == kRightAnswer)
    ui.透明标签1->setText(kRightVerdictText);
  else if (program_.values.ResultCode == kWrongAnswer)
    ui.透明标签1->setText(kWrongVerdictText);
}

void ResultWindow::ResultContinue() {
  // The verdict as the window shows it, not as ResultCode holds it.
  const QString verdict = ui.透明标签1->text();
  if (verdict == kRightVerdictText) {
    DealProblem(program_.mainWindow()->game);
  } else if (verdict != kWrongVerdictText) {
    return;
  }
  MainWindow *main = program_.mainWindow();
  main->show();
  main->raise();
  main->activateWindow();
  windowSystem().destroyLater(this);
}

}  // namespace numvella
