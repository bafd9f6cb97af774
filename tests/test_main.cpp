// One QApplication for every test of a binary, headless unless told
// otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <memory>

#include "ui/process.h"

namespace {

// Qt scales large pictures on its global thread pool.  Its threads are
// detached: waiting for the pool returns once they have finished their work,
// while each may still be tearing down its thread-local data.  The leak check
// at exit must not run in the middle of that, or it reports the thread's
// bookkeeping as lost, now and then, on a busy machine.
void waitForOtherThreadsToEnd() {
  if (QThreadPool *pool = QThreadPool::globalInstance()) pool->waitForDone();
  QElapsedTimer waited;
  waited.start();
  while (QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 1 &&
         waited.elapsed() < 5000)
    QThread::msleep(1);
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  int status;
  {
    // Started as the program starts: Qt sees the name alone, whatever
    // arguments the test was given.
    numvella::PrepareProcess();
    numvella::QtArguments qtArguments(argv[0]);
    QApplication app(qtArguments.argc, qtArguments.argv);
    numvella::SetUpProcess();
    status = RUN_ALL_TESTS();
  }
  waitForOtherThreadsToEnd();
  return status;
}
