// Dealing, solving and checking through the real handlers on a fake board.
#include <gtest/gtest.h>

#include <QSet>
#include <array>

#include "puzzle/check.h"
#include "puzzle/deal.h"
#include "puzzle/solver.h"
#include "support/fake_controls.h"
#include "text/text.h"

using namespace numvella;
using namespace numvella::testing;

namespace {

// Members initialise in declaration order, so board and fake exist before game binds to them;
// moving game above either would hand it references to objects not yet built.
struct PuzzleFixture : ::testing::Test {
  FakeBoard board;
  FakeServices fake{board};
  GameValues values;
  DealGenerator generator;
  Game game{values, generator, board, fake.services};
};

}  // namespace

TEST_F(PuzzleFixture, OneTwoThreeFourListsAllFortyEightWaysThenTheSeparator) {
  SolveAndList(game, 1, 2, 3, 4);
  const QStringList lines = board.lines();
  // 49 lines: the 48 listed ways plus the separator line.
  ASSERT_EQ(lines.size(), 49);
  EXPECT_EQ(lines.first(), "((1+2)+3)*4=24");
  EXPECT_EQ(lines.last(), "============================");
  // The raw box ends each line with \r\n, which lines() hides; this checks that the separator is
  // written last with that ending.
  EXPECT_TRUE(board.answerBox.endsWith("=24\r\n============================\r\n"));
}

TEST_F(PuzzleFixture, ShowAllOffStopsAtTheFirstWay) {
  board.showAll = false;
  // Set beforehand so the assertion shows that the solve hid the busy notice, rather than that it
  // was never shown.
  board.busyVisible = true;
  SolveAndList(game, 1, 2, 3, 4);
  EXPECT_EQ(board.answerBox, "((1+2)+3)*4=24\r\n============================\r\n");
  EXPECT_FALSE(board.busyVisible);
}

TEST_F(PuzzleFixture, RepeatedNumbersRepeatLines) {
  SolveAndList(game, 4, 4, 4, 4);
  QStringList lines = board.lines();
  // 25 lines: 24 identical ways for four equal numbers plus the separator; the second hand, with
  // one pair repeated, gives 12 ways plus the separator.
  ASSERT_EQ(lines.size(), 25);
  lines.removeLast();
  for (const QString &l : lines) EXPECT_EQ(l, "((4*4)+4)+4=24");

  // Cleared between the two hands so that the second listing is counted alone.
  board.clearAnswerBox();
  SolveAndList(game, 2, 2, 9, 1);
  lines = board.lines();
  ASSERT_EQ(lines.size(), 13);
  EXPECT_EQ(lines.first(), "((2+9)+1)*2=24");
}

TEST_F(PuzzleFixture, NumbersOutOfRangeOnlyGetTheRangeMessage) {
  // One hand below 1, one above 13 and one negative; each must stop at the range check.
  for (auto hand : {std::array{0, 1, 2, 3}, std::array{1, 2, 3, 14}, std::array{-5, 5, 5, 5}}) {
    board.answerBox.clear();
    board.busyVisible = true;
    SolveAndList(game, hand[0], hand[1], hand[2], hand[3]);
    EXPECT_EQ(board.answerBox, "输入的数字应在1～13之间\r\n");
    EXPECT_TRUE(board.busyVisible) << "the range path leaves the busy notice alone";
    EXPECT_EQ(board.numbers[0], "10") << "and deals nothing";
  }
}

TEST_F(PuzzleFixture, ValuesNearTwentyFourCountWithinTheTolerance) {
  // (5/3+1)*9 comes out at 24.000000000000004 in doubles: it counts, and its
  // line shows 24.
  SolveAndList(game, 5, 3, 1, 9);
  EXPECT_EQ(board.lines(), QStringList({
                               "((5*3)*1)+9=24",
                               "((5*3)/1)+9=24",
                               "((5/3)+1)*9=24",
                               "((5*3)+9)*1=24",
                               "((5*3)+9)/1=24",
                               "((5*1)*3)+9=24",
                               "((5/1)*3)+9=24",
                               "((3*5)*1)+9=24",
                               "((3*5)/1)+9=24",
                               "((3*5)+9)*1=24",
                               "((3*5)+9)/1=24",
                               "((3*1)*5)+9=24",
                               "((3/1)*5)+9=24",
                               "((1*5)*3)+9=24",
                               "((1*3)*5)+9=24",
                               "============================",
                           }));
  // Guards the premise: if this product came out exactly 24, the listing above would no longer
  // exercise the tolerance.
  EXPECT_NE((5.0 / 3 + 1) * 9, 24.0) << "the case needs the tolerance";
  // The values bracket the tolerance: 0.9e-7 away still counts and 1.5e-7 away does not; sign
  // matters too, so -24 fails.
  for (double r : {24.0, 24 + 0.5e-7, 24 - 0.9e-7, 23.999999999999996}) EXPECT_TRUE(CountsAsTwentyFour(r)) << r;
  for (double r : {24 + 1.5e-7, 24 - 2e-7, 23.0, -24.0}) EXPECT_FALSE(CountsAsTwentyFour(r)) << r;
}

// Every ordered draw counts separately: 10^4 = 10000 hands for 1..10 and 13^4 = 28561 for 1..13.
// The callback accepts nothing, so the count rests only on SearchHand's return value.
TEST(Solver, CountsOfHandsWithoutASolutionOverAllOrderedDraws) {
  for (auto [high, expected] : {std::pair{10, 2077}, std::pair{13, 7771}}) {
    int none = 0;
    for (int a = 1; a <= high; ++a)
      for (int b = 1; b <= high; ++b)
        for (int c = 1; c <= high; ++c)
          for (int d = 1; d <= high; ++d) {
            const int32_t n[4] = {a, b, c, d};
            if (!SearchHand(n, [](const Solution &) { return false; })) ++none;
          }
    EXPECT_EQ(none, expected) << "numbers 1.." << high;
  }
}

// Four draws from (tick count, reseed counter), worked out once by hand from
// the rule: seed = tick + counter, the counter then grows by seed mod 256 plus
// 100, state = seed * 214013 + 2531011, number = low + bits 16..30 of the
// state mod the range; everything wraps at 32 bits.
struct DealCase {
  uint32_t tick;
  int32_t counter;
  bool easy;
  const char *numbers;
  int32_t nextCounter;
};
// Worked case for the first row: seeds 1000, 1332, 1484 and 1788 add 232+100, 52+100, 204+100 and
// 252+100 to the counter, ending at 1140; the first draw's bits 3304 give 1 + 3304 mod 10 = 5 when
// easy and 1 + 3304 mod 13 = 3 otherwise.
const DealCase kDeals[] = {
    {1000, 0, true, "5 9 5 8", 1140},
    {1000, 0, false, "3 8 10 2", 1140},
    // tick + counter wraps past 2^32 to a seed of 44.
    {0xFFFFFF00u, 300, true, "3 3 4 9", 1180},
    {0xFFFFFF00u, 300, false, "1 3 8 13", 1180},
    // The counter wraps past the largest int32 (undefined if done signed).
    {123, 2147483600, true, "4 6 8 2", -2147482863},
    {123, 2147483600, false, "11 11 9 12", -2147482863},
    {0xFFFFFFFFu, -1, true, "3 9 9 3", 957},
};

TEST_F(PuzzleFixture, DealDrawsFromTheGeneratorReseededBeforeEveryNumber) {
  for (const DealCase &c : kDeals) {
    // The deal lists the board it replaces, so a known solvable board makes the answer box
    // predictable.
    board.setBoard(1, 2, 3, 4);
    board.easy = c.easy;
    board.clearAnswerBox();
    fake.answerBoxDuringPauses.clear();
    // Fixing both the counter and the tick makes every draw in the deal deterministic.
    generator.ReseedCounter = c.counter;
    fake.tick = c.tick;
    DealProblem(game);
    EXPECT_EQ(QStringList(std::begin(board.numbers), std::end(board.numbers)).join(' '), c.numbers)
        << c.tick << " " << c.counter << " easy " << c.easy;
    EXPECT_EQ(generator.ReseedCounter, c.nextCounter) << c.tick << " " << c.counter;
    // The answer box is cleared before the pause and lists the old board after.
    ASSERT_EQ(fake.answerBoxDuringPauses, QStringList{""});
    EXPECT_TRUE(board.answerBox.startsWith("((1+2)+3)*4=24\r\n"));
  }
}

TEST(DrawNumber, OneDrawReseedsThenStepsOnce) {
  // Seed 1000: state 216544011, whose bits 16..30 are 3304.
  DealGenerator generator;
  // 1 + 3304 mod 10 = 5; the counter left behind is what the next draw's seed adds to the tick.
  EXPECT_EQ(DrawNumber(generator, 1000, 1, 10), 5);
  EXPECT_EQ(generator.GeneratorState, 216544011u);
  EXPECT_EQ(generator.ReseedCounter, 332);  // 1000 mod 256 = 232, plus 100
  // Reset so that each draw starts again from counter 0 and seed 1000.
  generator = {};
  EXPECT_EQ(DrawNumber(generator, 1000, 1, 13), 3);
  generator = {};
  // With low 0 and a range of 32768, the mod leaves the 15 bits unchanged.
  EXPECT_EQ(DrawNumber(generator, 1000, 0, 32767), 3304) << "the whole range: the bits themselves";
}

TEST_F(PuzzleFixture, DifficultyBoundsTheNumbers) {
  for (bool easy : {true, false}) {
    board.easy = easy;
    QSet<int> seen;
    // 134 deals over spaced ticks, enough for both ends of each range to appear.
    for (uint32_t t = 0; t < 400; t += 3) {
      fake.tick = t;
      board.setBoard(1, 2, 3, 4);
      DealProblem(game);
      for (const QString &n : board.numbers) seen.insert(n.toInt());
    }
    EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 1);
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), easy ? 10 : 13);
  }
}

TEST_F(PuzzleFixture, BoardWithoutSolutionIsReplacedUntilASolvableOneIsMet) {
  // The start-up board 10 10 10 10 has no solution of the searched shape.
  fake.tick = 5;
  DealProblem(game);
  // Every deal in the chain cleared the box before its pause; the box ends up
  // listing the set dealt just before the final one.
  ASSERT_GE(fake.answerBoxDuringPauses.size(), 2);
  for (const QString &during : fake.answerBoxDuringPauses) EXPECT_EQ(during, "");
  EXPECT_FALSE(board.answerBox.contains("无法算出24"));
  EXPECT_TRUE(board.answerBox.endsWith("============================\r\n"));
  // Only the final, solvable listing writes a separator; the failed searches write none.
  EXPECT_EQ(board.answerBox.count("============================"), 1);
}

TEST_F(PuzzleFixture, NoSolutionAppendsTheMessageAndDealsAgain) {
  // The failing solve deals again, and that deal lists this board, so the answer box ends up
  // starting with its first way.
  board.setBoard(1, 2, 3, 4);  // the next deal will list 1 2 3 4: solvable
  SolveAndList(game, 3, 3, 8, 8);
  EXPECT_EQ(fake.answerBoxDuringPauses.size(), 1u);
  EXPECT_EQ(fake.answerBoxDuringPauses.first(), "") << "the deal cleared 无法算出24 again";
  EXPECT_TRUE(board.answerBox.startsWith("((1+2)+3)*4=24\r\n"));
  EXPECT_EQ(board.answerBox.count("============================"), 1)
      << "the call that found nothing writes no separator";
}

TEST_F(PuzzleFixture, CheckAnswerJudgesByTheValuesText) {
  struct Case {
    const char *expression;
    int resultCode;  // 0: no verdict at all
  } cases[] = {
      {"(1+2+9)*2", 1}, {"  24  ", 1}, {"\u3000 24\u3000", 1}, {"8/(3-8/3)", 1}, {"12*2", 1},
      {"2+", 2},        {"10/0", 2},   {"（1+2+9）*2", 2},     {"25", 2},        {"\t", 2},
      {"", 0},          {"   ", 0},    {"\u3000\u3000", 0},
  };
  // Blank input, including ideographic spaces U+3000, gets no verdict, while a tab counts as an
  // answer and is judged wrong; full-width parentheses and values other than 24 are wrong as well.
  for (const Case &c : cases) {
    board.setBoard(1, 2, 3, 4);
    board.expression = QString::fromUtf8(c.expression);
    values.ResultCode = 0;
    values.Score = 5;
    board.resultWindowsOpened = 0;
    // The callback runs while the window is open, so it proves that the score is raised only after
    // the window closes.
    board.whileResultWindowOpen = [&] { EXPECT_EQ(values.Score, 5) << "the point comes after the window"; };
    CheckAnswer(game);
    EXPECT_EQ(values.ResultCode, c.resultCode) << c.expression;
    EXPECT_EQ(board.resultWindowsOpened, c.resultCode ? 1 : 0) << c.expression;
    EXPECT_EQ(values.Score, c.resultCode == 1 ? 6 : 5) << c.expression;
    EXPECT_TRUE(board.answerBox.startsWith("((1+2)+3)*4=24")) << "the solver ran first: " << c.expression;
    // Checking never changes the board: the slots still hold 1 2 3 4 whatever the verdict.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(values.ProblemSlots[i], i + 1);
  }
}

TEST_F(PuzzleFixture, CheckingAnUnsolvableBoardDealsANewOneBeforeTheVerdict) {
  board.expression = "24";
  board.busyVisible = false;
  // Inside the verdict window the first two numbers are no longer 10 and 10, so the replacement
  // deal happened before the verdict showed.
  board.whileResultWindowOpen = [&] { EXPECT_NE(board.numbers[0] + board.numbers[1], "1010"); };
  CheckAnswer(game);  // board 10 10 10 10
  EXPECT_EQ(values.ResultCode, 1);
  // busyVisible was false from the start, and it must stay false after the extra deal.
  EXPECT_FALSE(board.busyVisible);
}
