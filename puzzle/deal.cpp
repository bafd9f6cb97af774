/*
 * Deals four numbers: each draw reseeds from the tick count plus a growing counter, takes one
 * generator step and maps it into range; the deal then lists solutions for the numbers it
 * replaced.
 */
#include "puzzle/deal.h"

#include "puzzle/game.h"
#include "puzzle/texts.h"
#include "text/text.h"

namespace numvella {

namespace {

void Reseed(DealGenerator &generator, uint32_t tickCount) {
  // 32-bit wrap-around throughout, done on unsigned values so that it is
  // defined behaviour.
  const uint32_t seed = tickCount + uint32_t(generator.ReseedCounter);
  generator.GeneratorState = seed;
  // With counter 0 and tick 1000: seed 1000, state 1000, counter 0 + 232 + 100 = 332.
  generator.ReseedCounter = int32_t(uint32_t(generator.ReseedCounter) + (seed % 256u) + 100u);
}

}  // namespace

int32_t DrawNumber(DealGenerator &generator, uint32_t tickCount, int32_t low, int32_t high) {
  Reseed(generator, tickCount);
  generator.GeneratorState = generator.GeneratorState * 214013u + 2531011u;
  // Bits 16 to 30 of the state, 0 to 32767; with low 1 and high 13, x % 13 plus 1 gives 1 to 13.
  const int32_t x = int32_t((generator.GeneratorState >> 16) & 0x7FFF);
  return low + x % (high - low + 1);
}

void DealProblem(Game &game) {
  const int32_t high = game.board.easyChosen() ? kHighestEasyNumber : kHighestNumber;
  int32_t previous[4];
  for (int i = 0; i < 4; ++i) previous[i] = TextToInt(game.board.numberText(i));
  for (int i = 0; i < 4; ++i)
    game.board.setNumberText(i, IntToText(DrawNumber(game.generator, game.services.tickCount(), kLowestNumber, high)));
  game.board.clearAnswerBox();
  game.services.pause(kDealPauseMs);
  SolveAndList(game, previous[0], previous[1], previous[2], previous[3]);
}

}  // namespace numvella
