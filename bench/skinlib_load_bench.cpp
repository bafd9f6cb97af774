// Loading the skin library when the program's directory is read-only (an
// installed game), three ways, each in a fresh process since a library is
// mapped once per process:
//   copy    the per-user copy is there and current (every start but the first)
//   first   no per-user copy yet: it is written, then loaded
//   memory  no per-user copy at all: the carried bytes are loaded from memory
// Times EnsureSkinLibrary and the first operation (the load) together, the
// runs interleaved so that the machine's load falls on all three alike.
//
// Usage: skinlib_load_bench [runs]     (default 40 of each)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "skin/loader/skin_library.h"

namespace {

// One measurement in this process; prints microseconds.
int measure(const QString &mode, const QString &work) {
  const QString installed = work + "/installed/bin";  // below a plain file: never writable
  const QString perUser = work + "/user";
  if (mode == "first") QDir(perUser).removeRecursively();
  numvella::SkinLibrary skin(numvella::SkinLibrary::Config{
      .programDir = installed,
      .fallbackDir = mode == "memory" ? QString() : perUser,
      .fail =
          [](const QString &m) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(m));
            std::exit(1);
          },
  });
  QElapsedTimer clock;
  clock.start();
  skin.EnsureSkinLibrary();
  skin.SetAero(1);
  std::printf("%lld\n", clock.nsecsElapsed() / 1000);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc == 4 && QByteArray(argv[1]) == "--one") return measure(argv[2], argv[3]);

  const int runs = argc > 1 ? std::atoi(argv[1]) : 40;
  QTemporaryDir work;
  QFile plain(work.path() + "/installed");
  if (!plain.open(QIODevice::WriteOnly)) return 1;
  plain.close();
  const QStringList modes{"copy", "first", "memory"};
  std::map<QString, std::vector<long long>> samples;
  for (int i = 0; i < runs + 1; ++i) {
    for (const QString &mode : modes) {
      QProcess one;
      one.start(QCoreApplication::applicationFilePath(), {"--one", mode, work.path()});
      if (!one.waitForFinished(60000) || one.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(mode), one.readAllStandardError().constData());
        return 1;
      }
      if (i > 0) samples[mode].push_back(one.readAllStandardOutput().trimmed().toLongLong());  // the first warms caches
    }
  }
  std::printf("%-8s %10s %10s %10s   (microseconds, %d runs each)\n", "mode", "median", "min", "max", runs);
  for (const QString &mode : modes) {
    auto &v = samples[mode];
    std::sort(v.begin(), v.end());
    std::printf("%-8s %10lld %10lld %10lld\n", qPrintable(mode), v[v.size() / 2], v.front(), v.back());
  }
  return 0;
}
