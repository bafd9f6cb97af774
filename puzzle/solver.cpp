/*
 * Lists the solutions of a hand in the answer box: SearchHand supplies each solution, SolutionLine
 * formats it with OperatorText, and SolveAndList decides when to stop, what closes the listing and
 * whether to deal again.
 */
#include "puzzle/solver.h"

#include "puzzle/game.h"
#include "puzzle/texts.h"
#include "text/text.h"

namespace numvella {

namespace {
}

QString OperatorText(int op) {
  switch (op) {
    case 1: return QStringLiteral("+");
    case 2: return QStringLiteral("-");
    case 3: return QStringLiteral("*");
    case 4: return QStringLiteral("/");
    default: return QStringLiteral("?");
  }
}

QString SolutionLine(const int32_t numbers[4], const Solution &s) {
  // Positions {0,1,2,3} and ops {1,1,3} over the numbers 1, 2, 3, 4 give ((1+2)+3)*4=24 and a line
  // break.
  return QStringLiteral("((") + IntToText(numbers[s.positions[0]]) + OperatorText(s.ops[0]) +
         IntToText(numbers[s.positions[1]]) + u')' + OperatorText(s.ops[1]) + IntToText(numbers[s.positions[2]]) +
         u')' + OperatorText(s.ops[2]) + IntToText(numbers[s.positions[3]]) + u'=' + RealToText(s.value) +
         QStringLiteral("\r\n");
}

void SolveAndList(Game &game, int32_t first, int32_t second, int32_t third, int32_t fourth) {
  const int32_t numbers[4] = {first, second, third, fourth};
  for (int32_t n : numbers) {
    // One number outside 1 to 13 ends the listing before any search.
    if (n < kLowestNumber || n > kHighestNumber) {
      game.board.appendToAnswerBox(kOutOfRangeLine);
      return;
    }
  }

  bool stoppedAtFirst = false;
  const bool found = SearchHand(numbers, [&](const Solution &s) {
    game.board.appendToAnswerBox(SolutionLine(numbers, s));
    game.board.hideBusyNotice();
    // Returning false ends the search after this first line; the busy notice is already hidden, so
    // the early return below skips nothing.
    if (game.board.showAllChosen()) return true;
    stoppedAtFirst = true;
    return false;
  });
  if (stoppedAtFirst) {
    game.board.appendToAnswerBox(kSeparatorLine);
    return;
  }

  if (!found) {
    game.board.appendToAnswerBox(kNoSolutionLine);
    DealProblem(game);
  } else {
    game.board.appendToAnswerBox(kSeparatorLine);
  }
  game.board.hideBusyNotice();
}

}  // namespace numvella
