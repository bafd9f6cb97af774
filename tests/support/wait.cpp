#include "support/wait.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace numvella::testing {

Waiter::Waiter(std::function<WindowSystem *()> windows, QObject *parent, std::function<bool()> ready,
               std::function<void()> action, int timeoutMs, std::function<void()> timedOut)
    : QObject(parent),
      findWindows_(std::move(windows)),
      ready_(std::move(ready)),
      action_(std::move(action)),
      onTimeout_(std::move(timedOut)) {
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    if (acted_) return;
    timedOut_ = true;
    if (windows_) windows_->disconnect(this);
    if (onTimeout_) onTimeout_();
  });
  deadline_.start(timeoutMs);
  checkSoon();
}

void Waiter::listen() {
  if (windows_) return;
  windows_ = findWindows_();
  if (!windows_) return;
  // A notice comes before its window's modal wait begins: the check is
  // queued, so that it runs inside that wait.
  connect(windows_, &WindowSystem::windowLoaded, this, &Waiter::checkSoon);
  connect(windows_, &WindowSystem::windowDestroyed, this, &Waiter::checkSoon);
  connect(windows_, &WindowSystem::messageBoxOpening, this, &Waiter::checkSoon);
}

void Waiter::checkSoon() { QMetaObject::invokeMethod(this, &Waiter::check, Qt::QueuedConnection); }

void Waiter::check() {
  if (acted_ || timedOut_) return;
  listen();
  if (!ready_()) return;
  // Marked first: an action that opens a nested event loop (a click that
  // shows a modal window) must not run again inside it.
  acted_ = true;
  deadline_.stop();
  action_();
}

bool DeliverQueued(int timeoutMs) {
  QEventLoop loop;
  // Posted events are delivered in order: once this one arrives, everything
  // posted before it has been.  Both calls die with the loop, so neither can
  // outlive this frame.
  bool delivered = false;
  QMetaObject::invokeMethod(
      &loop,
      [&] {
        delivered = true;
        loop.quit();
      },
      Qt::QueuedConnection);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return delivered;
}

}  // namespace numvella::testing
