// The two-page intro shown once at start-up: who made the program, then the
// rules.  The page showing follows from the button's caption.
#pragma once

#include <functional>

#include "platform/window_system.h"
#include "ui_intro_window.h"

namespace numvella {

class IntroWindow : public FormWindow {
  Q_OBJECT
 public:
  IntroWindow(WindowSystem &windows, QWidget *parent);
  Ui::IntroWindow ui;

  // 按钮1: to the rules, then into the game.
  void IntroNext();

  // Runs once, when the event loop next runs after the window's first frame
  // has gone to the screen: the moment work the player is not waiting for
  // can be done without holding back what they are.
  std::function<void()> afterFirstFrame;

 protected:
  void shown() override;
  void paintEvent(QPaintEvent *event) override;

 private:
  bool firstFramePainted_ = false;
};

}  // namespace numvella
