// Waiting for what the window layer announces (a window loaded or destroyed,
// a message box opening) instead of looking at the clock: how the tests act
// inside a modal wait that a click is about to start, and how they know that
// the input they queued has arrived.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "platform/window_system.h"

namespace numvella::testing {

// Long enough for a sanitizer build on a busy machine; reached only when
// what a test waits for never happens.
inline constexpr int kWaitMs = 10000;

// Runs an action once, from whichever event loop runs next (the main one, a
// modal window's wait, a message box's), as soon as a condition holds.  The
// condition is checked once that loop runs and again after every notice of
// the window layer.  When it has not held within the time-out, the waiter
// calls its timedOut handler instead and stops.  Deleting the waiter (or its
// parent) stops it.
//
// The window layer is looked up when the first event loop runs, and again
// whenever the one it listened to has gone, so a waiter may be made before
// the program it waits on: loading a window runs the event loop before it
// builds the window.
class Waiter : public QObject {
 public:
  Waiter(std::function<WindowSystem *()> windows, QObject *parent, std::function<bool()> ready,
         std::function<void()> action, int timeoutMs, std::function<void()> timedOut = {});

  bool acted() const { return acted_; }
  bool timedOut() const { return timedOut_; }

 private:
  void checkSoon();
  void check();
  void listen();

  std::function<WindowSystem *()> findWindows_;
  QPointer<WindowSystem> windows_;
  std::function<bool()> ready_;
  std::function<void()> action_;
  std::function<void()> onTimeout_;
  QTimer deadline_;
  bool acted_ = false;
  bool timedOut_ = false;
};

// Returns once every event posted before the call has been delivered (input
// the test queued has reached its windows, or found them gone), running the
// event loop meanwhile.  False when that took longer than timeoutMs.
bool DeliverQueued(int timeoutMs = kWaitMs);

}  // namespace numvella::testing
