// Small stand-ins for the main window's controls, for testing the game's
// handlers without any window.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>

#include "clock/countdown.h"
#include "puzzle/script_engine.h"
#include "puzzle/deal.h"
#include "puzzle/game.h"
#include "support/manual_timer.h"

namespace numvella::testing {

// The handlers' calls land in public fields, which tests set before a call and read after it.
class FakeBoard : public BoardControls {
 public:
  QString numbers[4] = {"10", "10", "10", "10"};
  bool easy = true;
  bool showAll = true;
  QString answerBox;
  bool busyVisible = false;
  QString expression;
  int resultWindowsOpened = 0;
  // Called from inside openResultWindow, so a test can act while the handler is still waiting on
  // the result window.
  std::function<void()> whileResultWindowOpen;

  QString numberText(int i) const override { return numbers[i]; }
  void setNumberText(int i, const QString &t) override { numbers[i] = t; }
  bool easyChosen() const override { return easy; }
  bool showAllChosen() const override { return showAll; }
  void clearAnswerBox() override { answerBox.clear(); }
  void appendToAnswerBox(const QString &t) override { answerBox += t; }
  void showBusyNotice() override { busyVisible = true; }
  void hideBusyNotice() override { busyVisible = false; }
  QString expressionText() const override { return expression; }
  void openResultWindow() override {
    ++resultWindowsOpened;
    if (whileResultWindowOpen) whileResultWindowOpen();
  }

  // Splits on "\r\n" and drops empty pieces, so a trailing line break adds no empty line.
  QStringList lines() const { return answerBox.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }
  void setBoard(int a, int b, int c, int d) {
    numbers[0] = QString::number(a);
    numbers[1] = QString::number(b);
    numbers[2] = QString::number(c);
    numbers[3] = QString::number(d);
  }
};

// Fixed tick count; the pause only records what the answer box held.
struct FakeServices {
  uint32_t tick = 123456;
  QStringList answerBoxDuringPauses;
  Services services;
  // The board is held by reference and must outlive these services; pause returns at once, but
  // records the answer box as it stood at each pause.
  explicit FakeServices(FakeBoard &board) {
    services.tickCount = [this] { return tick; };
    services.pause = [this, &board](int ms) {
      EXPECT_EQ(ms, 200);  // the deal's pause
      answerBoxDuringPauses << board.answerBox;
    };
    // Evaluate is the real evaluator, so expressions are checked exactly as the game checks them.
    services.evaluate = Evaluate;
  }
};

using numvella::ManualTimer;

}  // namespace numvella::testing
