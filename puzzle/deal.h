// The deal: four numbers from a generator reseeded from the tick count before
// every draw.
#pragma once

#include <cstdint>

namespace numvella {

// The generator's state; all zero when the program starts.
struct DealGenerator {
  // Grows before every draw so that draws in the same millisecond differ.
  int32_t ReseedCounter = 0;
  uint32_t GeneratorState = 0;
};

// How long the deal shows its new numbers with the answer box cleared before
// it lists the solutions of the previous ones.
inline constexpr int kDealPauseMs = 200;

// One draw as a deal makes it: reseed from the tick count, then the
// generator's first value after that seed, from low to high.
int32_t DrawNumber(DealGenerator &generator, uint32_t tickCount, int32_t low, int32_t high);

}  // namespace numvella
