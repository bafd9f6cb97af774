// One QApplication for every test of a binary, headless unless told
// otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>
#include <cstdio>

#include "platform/library_search.h"
#include "skin/loader/skin_library.h"
#include "support/other_threads.h"
#include "ui/process.h"

int main(int argc, char **argv) {
  numvella::LoadLibrariesFromTheSystemOnly();
  // Started as the skin library's helper (where the system starts it as a
  // program of its own), the test program is that helper and nothing else.
  numvella::SkinLibrary::ServeIfHelper();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  int status;
  {
    // Started as the program starts: Qt sees the name alone, whatever
    // arguments the test was given.
    numvella::PrepareProcess(argv[0]);
    numvella::QtArguments qtArguments(argv[0]);
    QApplication app(qtArguments.argc, qtArguments.argv);
    numvella::SetUpProcess();
    status = RUN_ALL_TESTS();
  }
  // Idle threads of the global pool would otherwise linger until they
  // expire; this ends them.
  if (QThreadPool *pool = QThreadPool::globalInstance()) pool->waitForDone();
  if (!numvella::testing::WaitForOtherThreadsToEnd(5000)) {
    std::fprintf(stderr, "A thread of the process was still running 5 s after the tests ended.\n");
    status = 1;
  }
  return status;
}
