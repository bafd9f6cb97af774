// What every process that runs the game sets up once, the program's own and
// the tests' and benchmarks' alike, so that they cannot drift apart.
#pragma once

namespace numvella {

// Qt's argument list for a program that reads no command line: its name
// alone.  Handed the real one, QApplication would act on its own options
// (-reverse, -style, -stylesheet, -platform, ...) and change the game.
struct QtArguments {
  explicit QtArguments(char *programName) : argv{programName, nullptr} {}
  // QApplication keeps references to both for its whole life.
  int argc = 1;
  char *argv[2];
};

// Before QApplication is built: the program's name, no plugins from the
// program's folder (or, where the system cannot say which it is, the one Qt
// would take from programName), and no display scale factor that would hide
// the windows or blow them up.
void PrepareProcess(const char *programName);

// After the QApplication exists and before any window is built: Qt's own
// texts in Chinese, fonts this system has for the faces the forms name, the
// labels' accessible names, and the window layer (not Qt) deciding when the
// program ends.
void SetUpProcess();

}  // namespace numvella
