#include "support/poll.h"

#include <QElapsedTimer>
#include <QPointer>

namespace numvella::testing {

namespace {
constexpr int kPollIntervalMs = 5;
}

QTimer *Poll(QObject *owner, std::function<bool()> step, int timeoutMs, std::function<void()> timedOut) {
  auto *poll = new QTimer(owner);
  QElapsedTimer started;
  started.start();
  poll->setInterval(kPollIntervalMs);
  QObject::connect(poll, &QTimer::timeout, poll, [=] {
    // Stopped while step runs: a step that opens a nested event loop (a
    // click that shows a modal window) must not be called again inside it.
    const QPointer<QTimer> alive = poll;
    poll->stop();
    const bool done = step();
    if (!alive) return;  // deleted by the step itself
    if (done) {
      poll->deleteLater();
    } else if (started.elapsed() > timeoutMs) {
      poll->deleteLater();
      if (timedOut) timedOut();
    } else {
      poll->start();
    }
  });
  poll->start();
  return poll;
}

QTimer *WhenReady(QObject *owner, std::function<bool()> ready, std::function<void()> action, int timeoutMs,
                  std::function<void()> timedOut) {
  return Poll(
      owner,
      [ready = std::move(ready), action = std::move(action)] {
        if (!ready()) return false;
        action();
        return true;
      },
      timeoutMs, std::move(timedOut));
}

}  // namespace numvella::testing
