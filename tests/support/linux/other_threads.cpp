#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <cerrno>
#include <vector>

#include "support/other_threads.h"

// A descriptor for one thread, not its whole process (Linux 6.9 and later).
#ifndef PIDFD_THREAD
#define PIDFD_THREAD O_EXCL
#endif

namespace numvella::testing {

namespace {

QStringList otherThreads() {
  QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  tasks.removeAll(QString::number(gettid()));
  return tasks;
}

}  // namespace

bool WaitForOtherThreadsToEnd(int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // The kernel tells a thread's descriptor when the thread is gone, after
  // its thread-local data is torn down.
  std::vector<pollfd> threads;
  bool described = true;
  for (const QString &task : otherThreads()) {
    const int fd = int(syscall(SYS_pidfd_open, pid_t(task.toInt()), PIDFD_THREAD));
    if (fd >= 0)
      threads.push_back(pollfd{fd, POLLIN, 0});
    else if (errno != ESRCH)  // ESRCH: gone already
      described = false;
  }
  while (!threads.empty() && !deadline.hasExpired()) {
    if (poll(threads.data(), threads.size(), int(deadline.remainingTime())) < 0 && errno != EINTR) break;
    for (auto it = threads.begin(); it != threads.end();) {
      if (it->revents) {
        close(it->fd);
        it = threads.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const pollfd &thread : threads) close(thread.fd);
  // A kernel before 6.9 has no descriptor for a single thread: there, the
  // thread list is read again until it is empty.
  if (!described)
    while (!otherThreads().isEmpty() && !deadline.hasExpired()) QThread::msleep(1);
  return otherThreads().isEmpty();
}

}  // namespace numvella::testing
