// Checking the player's expression: the check, the verdict and its two texts.
#pragma once

#include <QString>
#include <cstdint>

#include "puzzle/texts.h"

namespace numvella {

struct Game;

// The verdict as ResultCode holds it (0 until the first check).
inline constexpr int32_t kRightAnswer = 1;
inline constexpr int32_t kWrongAnswer = 2;


// Judges the expression in 编辑框6 and shows the verdict.
void CheckAnswer(Game &game);

}  // namespace numvella
