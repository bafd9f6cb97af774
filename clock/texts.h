// What the countdown says and its limits, each written once.  The main
// window's start button takes its first caption from here too, so the form
// and the countdown cannot disagree on it.
#pragma once

#include <QString>

namespace numvella {

inline const QString kStartCaption = QStringLiteral("开始");
inline const QString kPauseCaption = QStringLiteral("暂停");

// Shown when the time is up, with the number of right answers.
inline QString TimeUpMessage(const QString &score) {
  return QStringLiteral("恭喜同学您答对了") + score + QStringLiteral("题");
}

// The countdown's tick.
inline constexpr int kTickMs = 1000;

}  // namespace numvella
