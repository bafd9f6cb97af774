// A timer backend fired by hand, for running the countdown without waiting
// for real seconds: the tests and the soak benchmark drive it.
#pragma once

#include "clock/period_timer.h"

namespace numvella {

class ManualTimer : public TimerBackend {
 public:
  int running = 0;  // period while started, 0 when stopped
  int starts = 0;
  void start(int ms) override {
    running = ms;
    ++starts;
  }
  void stop() override { running = 0; }
  // One tick, as the period's end would deliver it; nothing when stopped.
  void fire() {
    if (running > 0 && onTick) onTick();
  }
};

}  // namespace numvella
