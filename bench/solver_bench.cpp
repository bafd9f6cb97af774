// The solver and the evaluator in numbers.  Prints the cost of listing a
// hand's solutions against the bare search of the same hand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "puzzle/game.h"
#include "puzzle/script_engine.h"
#include "puzzle/solver.h"

using namespace numvella;

namespace {

// An answer box in memory, as plain as the listing allows.
struct MemoryBoard : BoardControls {
  // Collects the listing: clearAnswerBox empties it and appendToAnswerBox adds to its end.
  QString box;
  // Every number box reads as "1" and writes are dropped; SolveAndList is handed the hand
  // directly.
  QString numberText(int) const override { return QStringLiteral("1"); }
  void setNumberText(int, const QString &) override {}
  // Both choices report true, so the listing is measured with show-all chosen, as the benchmark's
  // name says.
  bool easyChosen() const override { return true; }
  bool showAllChosen() const override { return true; }
  void clearAnswerBox() override { box.clear(); }
  void appendToAnswerBox(const QString &t) override { box += t; }
  void showBusyNotice() override {}
  void hideBusyNotice() override {}
  QString expressionText() const override { return {}; }
  void openResultWindow() override {}
};

const int32_t kHand[4] = {1, 2, 3, 4};

// The callback returns true to go on, so every solution of 1 2 3 4 is visited and counted;
// DoNotOptimize keeps the count from being discarded.
void BareSearch(benchmark::State &state) {
  for (auto _ : state) {
    int found = 0;
    SearchHand(kHand, [&](const Solution &) {
      ++found;
      return true;
    });
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BareSearch);

void SolveAndListShowAll(benchmark::State &state) {
  MemoryBoard board;
  GameValues values;
  DealGenerator generator;
  Services services;
  // The game is built once, outside the timed loop, so only the solving and listing are measured.
  Game game{values, generator, board, services};
  for (auto _ : state) {
    board.box.resize(0);  // a box that keeps its memory, as an edit control does
    SolveAndList(game, 1, 2, 3, 4);
    benchmark::DoNotOptimize(board.box.size());
  }
}
BENCHMARK(SolveAndListShowAll);

void EvaluateExpression(benchmark::State &state) {
  const QString text = QStringLiteral("(10-6)*(2+4)");
  for (auto _ : state) benchmark::DoNotOptimize(Evaluate(text));
}
BENCHMARK(EvaluateExpression);

// Searches all 13^4 = 28,561 hands, counting those for which SearchHand returns false; the
// callback returns false at the first solution it is given.
void AllDrawsOneToThirteen(benchmark::State &state) {
  for (auto _ : state) {
    int none = 0;
    for (int a = 1; a <= 13; ++a)
      for (int b = 1; b <= 13; ++b)
        for (int c = 1; c <= 13; ++c)
          for (int d = 1; d <= 13; ++d) {
            const int32_t n[4] = {a, b, c, d};
            if (!SearchHand(n, [](const Solution &) { return false; })) ++none;
          }
    benchmark::DoNotOptimize(none);
  }
}
// One iteration covers all 28,561 hands, hence milliseconds.
BENCHMARK(AllDrawsOneToThirteen)->Unit(benchmark::kMillisecond);

// Remembers each benchmark's time per iteration for the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> perIteration;
  // Accumulated real time divided by iterations gives seconds per iteration; runs with no
  // iterations are skipped, so nothing is divided by zero.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.iterations > 0) perIteration[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto bare = reporter.perIteration.find("BareSearch");
  const auto listed = reporter.perIteration.find("SolveAndListShowAll");
  // Either name is missing when a filter left that benchmark out; then no ratio is printed. For
  // example, 30 µs listed against 2 µs bare prints 15.00.
  if (bare != reporter.perIteration.end() && listed != reporter.perIteration.end()) {
    const double ratio = listed->second / bare->second;
    std::printf("\nSolveAndList (48 lines) / bare search of 1 2 3 4: %.2f\n", ratio);
  }
  benchmark::Shutdown();
  return 0;
}
