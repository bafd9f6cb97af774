// What the puzzle says and its limits, each written once.
#pragma once

#include <QString>
#include <cstdint>

namespace numvella {

// The numbers a deal draws: from 1 to 10 on the easy board, to 13 on the
// hard one, which is also the range the solver accepts.
inline constexpr int32_t kLowestNumber = 1;
inline constexpr int32_t kHighestEasyNumber = 10;
inline constexpr int32_t kHighestNumber = 13;

// What the result window shows for each verdict.  The window reads its
// verdict back from the text it shows, so these are also what it compares.
inline const QString kRightVerdictText = QStringLiteral("成功算出24，继续努力！！！");
inline const QString kWrongVerdictText = QStringLiteral("很抱歉该式子算不出24！！！");

// The solver's lines in the answer box.
inline const QString kOutOfRangeLine = QStringLiteral("输入的数字应在1～13之间\r\n");
inline const QString kNoSolutionLine = QStringLiteral("无法算出24\r\n");
inline const QString kSeparatorLine = QStringLiteral("============================\r\n");

}  // namespace numvella
