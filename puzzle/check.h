// Checking the player's expression: the check, the verdict and its two texts.
#pragma once

#include <QString>
#include <cstdint>

namespace numvella {

struct Game;

// The verdict as ResultCode holds it (0 until the first check).
inline constexpr int32_t kRightAnswer = 1;
inline constexpr int32_t kWrongAnswer = 2;

// What the result window shows for each verdict.  The window reads its
// verdict back from the text it shows, so these are also what it compares.
inline const QString kRightVerdictText = QStringLiteral("成功算出24，继续努力！！！");
inline const QString kWrongVerdictText = QStringLiteral("很抱歉该式子算不出24！！！");

// Judges the expression in 编辑框6 and shows the verdict.
void CheckAnswer(Game &game);

}  // namespace numvella
