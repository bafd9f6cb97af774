// Polling from the event loop: the one way the tests wait for something that
// a click or a modal wait is about to bring.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace numvella::testing {

// Calls step() every 5 ms from whichever event loop runs (the
// main one, a modal window's wait, a message box) until it returns true.
// After timeoutMs of wall-clock time without that, stops and calls timedOut
// instead.  The poller is a child of owner: deleting either stops it.
QTimer *Poll(QObject *owner, std::function<bool()> step, int timeoutMs = 10000,
             std::function<void()> timedOut = {});

// Runs action once, as soon as ready() holds: the way to act inside a modal
// wait that a click is about to start.
QTimer *WhenReady(QObject *owner, std::function<bool()> ready, std::function<void()> action,
                  int timeoutMs = 10000, std::function<void()> timedOut = {});

}  // namespace numvella::testing
