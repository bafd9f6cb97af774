// The main window: the board, the expression field, the buttons, the
// countdown display and the controls kept out of sight below the client area.
#pragma once

#include <memory>

#include "clock/countdown.h"
#include "clock/period_timer.h"
#include "platform/window_system.h"
#include "puzzle/game.h"
#include "ui_main_window.h"

namespace numvella {

class Program;

// The main window's size with its frame, which places it on the screen.
inline constexpr QSize kMainWindowOuterSize{458, 284};

class MainWindow : public FormWindow, public BoardControls, public ClockControls {
  Q_OBJECT
 public:
  // Only the window itself, hidden: its controls cost more to build than
  // the intro does to show, and the player sees none of them before the
  // intro has gone.
  explicit MainWindow(Program &program);

  // Builds the controls from the form, once; StartUp has it done after the
  // intro's first frame is on screen.  Until then every control in ui is
  // null.
  void buildControls();

  Ui::MainWindow ui{};
  PeriodTimer 倒计时;
  // What the puzzle's and the clock's handlers act on: the program's values
  // and this window's controls, for as long as the window lives.
  Game game;
  Clock clock;

  void created() override;
  // The window object outlives its place in the program by a moment (it is
  // deleted later); its timer must not tick on in between.
  void destroying() override;

  // BoardControls
  QString numberText(int index) const override;
  void setNumberText(int index, const QString &text) override;
  bool easyChosen() const override;
  bool showAllChosen() const override;
  void clearAnswerBox() override;
  void appendToAnswerBox(const QString &text) override;
  void showBusyNotice() override;
  void hideBusyNotice() override;
  QString expressionText() const override;
  void openResultWindow() override;

  // The expression field keeps every edit for undo until its text is set,
  // and the player edits it all evening: a check starts its history afresh,
  // leaving its text and cursor where they were.
  void StartExpressionHistoryAfresh();

  // ClockControls
  QString budgetText() const override;
  QString startButtonCaption() const override;
  void setStartButtonCaption(const QString &caption) override;
  void setTimerPeriod(int milliseconds) override;
  void setPuzzleButtonsEnabled(bool enabled) override;
  void setDisplay(const QString &text) override;
  void showMessage(const QString &text) override;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  QLabel *numberLabel(int index) const;
  Program &program_;
  bool controlsBuilt_ = false;
};

}  // namespace numvella
