// A long evening of play through the real windows (offscreen): by default
// 10,000 rounds, each one a deal, a right answer checked and continued, a
// wrong answer checked and continued, and a time-up every 100 rounds.  The
// pause the deal makes is injected as nothing and the countdown is fired by
// hand, so the figures are the program's own work.
//
// Reports resident memory after the first 100 rounds and at the end, and the
// time per round at both ends: rounds 101-600 and the last 500 (the first
// 100 carry one-time costs and are shown apart), with the trend between.  Caches, lists
// of windows, connections and objects that pile up while each stays
// reachable show as growth in one or the other.
//
// Usage: soak_bench [rounds]     (a multiple of 100, at least 300: the trend
// needs two hundreds after the first)
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "puzzle/check.h"
#include "puzzle/solver.h"
#include "support/manual_timer.h"
#include "ui/intro_window.h"
#include "ui/main_window.h"
#include "ui/process.h"
#include "ui/program.h"
#include "ui/result_window.h"

using namespace numvella;

namespace {

// CPU time of this thread: unlike the time on the clock, it does not grow
// while other programs on the machine have the processor.
qint64 threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

long residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "soak_bench: %s\n", what);
  std::fflush(nullptr);
  std::_Exit(1);
}

class Soak : public QObject {
 public:
  Soak(Program &program, ManualTimer *&timer, int rounds) : program_(program), timer_(timer), rounds_(rounds) {
    // Acts inside the modal loop a click opens: continues from the verdict,
    // closes the time-up message.  Armed before each such click.
    responder_.setInterval(0);
    connect(&responder_, &QTimer::timeout, this, [this] { respond(); });
    // The record of round times is written over its whole length now, so
    // that its own pages do not show as growth in the resident memory later.
    times_.resize(rounds);
    times_.clear();
    cpu_.resize(rounds);
    cpu_.clear();
  }

  // The intro first, left with Esc as a player in a hurry would.
  void start() {
    QTimer::singleShot(0, this, [this] {
      arm();
      program_.start();  // returns once the intro has gone
      responder_.stop();
      MainWindow *main = program_.mainWindow();
      if (!main || !main->isVisible()) fail("the main window did not appear after the intro");
      QTest::mouseClick(main->ui.计时按钮, Qt::LeftButton);  // 开始
      QTimer::singleShot(0, this, [this] { round(); });
    });
  }

 private:
  MainWindow &main() { return *program_.mainWindow(); }

  void arm() { responder_.start(); }

  void respond() {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
      ++messages_;
      responder_.stop();
      box->button(QMessageBox::Ok)->click();
      return;
    }
    if (IntroWindow *intro = static_cast<IntroWindow *>(program_.windows.find(kIntroWindowName));
        intro && modal == intro) {
      QTest::keyClick(intro, Qt::Key_Escape);
      return;
    }
    if (ResultWindow *result = static_cast<ResultWindow *>(program_.windows.find(kResultWindowName));
        result && modal == result) {
      verdict_ = result->ui.透明标签1->text();
      responder_.stop();
      QTest::mouseClick(result->ui.继续, Qt::LeftButton);
    }
  }

  // A right answer for the numbers on the board, from the solver.
  QString rightAnswer() {
    int32_t numbers[4];
    for (int i = 0; i < 4; ++i) numbers[i] = main().numberText(i).toInt();
    QString answer;
    SearchHand(numbers, [&](const Solution &s) {
      answer = SolutionLine(numbers, s);
      return false;
    });
    return answer.left(answer.indexOf(u'='));
  }

  QString check(const QString &expression) {
    QLineEdit *field = main().ui.编辑框6;
    field->clear();
    QTest::keyClicks(field, expression);
    verdict_.clear();
    arm();
    QTest::mouseClick(main().ui.按钮2, Qt::LeftButton);  // 检验计算; returns when the verdict has gone
    responder_.stop();
    return verdict_;
  }

  void timeUp() {
    QTest::mouseClick(main().ui.按钮3, Qt::LeftButton);  // 时间重置: the whole budget again
    const int before = messages_;
    arm();
    for (int second = 0; second < 100000 && messages_ == before; ++second) timer_->fire();
    responder_.stop();
    if (messages_ == before) fail("the countdown never ran out");
    QTest::mouseClick(main().ui.计时按钮, Qt::LeftButton);  // 开始 again
    if (timer_->running == 0) fail("the countdown did not start again after time-up");
  }

  void round() {
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuBefore = threadCpuNs();
    // 给个题目, again while the numbers dealt have no solution (the board
    // only finds that out when it lists them).
    QString right;
    for (int deals = 0; right.isEmpty(); ++deals) {
      if (deals == 100) fail("a hundred deals in a row had no solution");
      QTest::mouseClick(main().ui.按钮1, Qt::LeftButton);
      right = rightAnswer();
    }
    if (check(right) != kRightVerdictText) fail("a right answer was not judged right");
    if (check(QStringLiteral("1+1")) != kWrongVerdictText) fail("a wrong answer was not judged wrong");
    ++done_;
    if (done_ % 100 == 0) timeUp();
    times_.push_back(clock.nsecsElapsed());
    cpu_.push_back(threadCpuNs() - cpuBefore);
    // The next round starts from the event loop, as a player's next click
    // would: whatever this round left for later (windows deleted later,
    // queued updates) is dealt with first.
    QTimer::singleShot(0, this, [this] { afterRound(); });
  }

  void afterRound() {
    if (done_ == 100) rssAt100_ = residentKiB();
    if (done_ % 1000 == 0) samples_.push_back({done_, residentKiB()});
    if (done_ < rounds_) {
      round();
      return;
    }
    report();
    QCoreApplication::exit(0);
  }

  // Median and mean of the rounds [from, to) of a series.
  template <class T>
  static std::pair<double, double> medianAndMean(const std::vector<T> &series, std::size_t from, std::size_t to) {
    std::vector<T> t(series.begin() + from, series.begin() + to);
    double sum = 0;
    for (T v : t) sum += double(v);
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    return {double(t[t.size() / 2]), sum / double(t.size())};
  }

  // ... of the round times, in milliseconds.
  std::pair<double, double> roundTimes(std::size_t from, std::size_t to) const {
    const auto [median, mean] = medianAndMean(times_, from, to);
    return {median / 1e6, mean / 1e6};
  }

  // Rise of a straight line fitted through the medians of every 100 rounds
  // after the first 100, from the first of them to the last, in per cent.
  template <class T>
  static double trend(const std::vector<T> &series) {
    std::vector<std::pair<double, double>> points;
    for (std::size_t from = 100; from + 100 <= series.size(); from += 100)
      points.push_back({double(from + 50), medianAndMean(series, from, from + 100).first});
    double mx = 0, my = 0;
    for (const auto &[x, y] : points) mx += x, my += y;
    mx /= double(points.size());
    my /= double(points.size());
    double sxy = 0, sxx = 0;
    for (const auto &[x, y] : points) sxy += (x - mx) * (y - my), sxx += (x - mx) * (x - mx);
    const double slope = sxy / sxx;
    const double first = my + slope * (points.front().first - mx);
    return slope * (points.back().first - points.front().first) / first * 100.0;
  }

  void report() {
    const long rssEnd = residentKiB();
    // The first 100 rounds carry what is done once (the first verdict
    // window, glyphs met for the first time); the comparison starts after.
    // Each end is a median over 500 rounds (100 at the least), which a few
    // seconds of load from elsewhere on the machine do not move.
    const std::size_t span = std::clamp<std::size_t>((times_.size() - 100) / 2, 100, 500);
    const auto [warmMedian, warmMean] = roundTimes(0, 100);
    const auto [earlyMedian, earlyMean] = roundTimes(100, 100 + span);
    const auto [lateMedian, lateMean] = roundTimes(times_.size() - span, times_.size());
    std::printf("Rounds played: %d (deal, right answer, wrong answer; a time-up every 100), %d time-ups\n", done_,
                messages_);
    std::printf("Resident memory by rounds played:");
    for (const auto &[rounds, kib] : samples_) std::printf(" %d: %ld kB;", rounds, kib);
    std::printf("\nMedian time per round by thousand rounds:");
    for (std::size_t from = 0; from + 1000 <= times_.size(); from += 1000)
      std::printf(" %.2f", roundTimes(from, from + 1000).first);
    std::printf(" ms\n");
    const double growthMiB = double(rssEnd - rssAt100_) / 1024.0;
    std::printf("Resident memory after 100 rounds: %ld kB, after %d: %ld kB, growth %.2f MB (target under 1 MB): %s\n",
                rssAt100_, done_, rssEnd, growthMiB, growthMiB < 1.0 ? "met" : "NOT MET");
    const double ends = (lateMedian - earlyMedian) / earlyMedian * 100.0;
    std::printf(
        "Time per round (median / mean): rounds 1-100 %.3f / %.3f ms, 101-%zu %.3f / %.3f ms, last %zu "
        "%.3f / %.3f ms (%+.1f %%)\n",
        warmMedian, warmMean, 100 + span, earlyMedian, earlyMean, span, lateMedian, lateMean, ends);
    // Flat means no trend.  Two ends of a few seconds each move by several
    // per cent with whatever else runs on the machine, so the verdict comes
    // from the trend through every 100 rounds, of the time on the clock and
    // of the thread's CPU time, which the machine's other work moves less.
    const std::size_t n = cpu_.size();
    std::printf("CPU time per round (median): rounds 101-%zu %.3f ms, last %zu %.3f ms\n", 100 + span,
                medianAndMean(cpu_, 100, 100 + span).first / 1e6, span, medianAndMean(cpu_, n - span, n).first / 1e6);
    const double timeTrend = trend(times_);
    const double cpuTrend = trend(cpu_);
    std::printf(
        "Trend from round 101 to the end: time per round %+.1f %%, CPU time per round %+.1f %% (target within "
        "10 %%): %s\n",
        timeTrend, cpuTrend, std::abs(timeTrend) <= 10.0 && std::abs(cpuTrend) <= 10.0 ? "met" : "NOT MET");
  }

  Program &program_;
  ManualTimer *&timer_;
  const int rounds_;
  QTimer responder_;
  QString verdict_;
  int done_ = 0;
  int messages_ = 0;
  long rssAt100_ = 0;
  std::vector<qint64> times_;
  std::vector<qint64> cpu_;
  std::vector<std::pair<int, long>> samples_;
};

}  // namespace

// The offscreen platform says so every time a window is raised.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

int main(int argc, char **argv) {
  qInstallMessageHandler(quietHandler);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (rounds < 300 || rounds % 100 != 0) fail("rounds must be a multiple of 100, at least 300");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  PrepareProcess(argv[0]);
  QtArguments qtArguments(argv[0]);
  QApplication app(qtArguments.argc, qtArguments.argv);
  SetUpProcess();

  // The real system, but for what the soak injects.
  QTemporaryDir dir;
  ManualTimer *timer = nullptr;
  Environment env = SystemEnvironment();
  env.services.pause = [](int) {};
  env.makeTimer = [&timer] {
    auto made = std::make_unique<ManualTimer>();
    timer = made.get();
    return made;
  };
  env.programDir = dir.path();
  env.fallbackDir = dir.path() + QStringLiteral("/user");
  env.terminate = [](int) { fail("the program stopped itself"); };

  Program program(env);
  program.windows.onProgramEnd = [] { fail("the last window went"); };
  Soak soak(program, timer, rounds);
  soak.start();
  return QApplication::exec();
}
