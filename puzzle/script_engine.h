// 脚本组件1: the expression evaluator as the program sees it, text in, text out.
#pragma once

#include <QString>

namespace numvella {

// The value's text as NumberToScriptText writes it (a fraction below 1 as
// "0.5", never ".5"); the empty text when the expression cannot be evaluated.
QString Evaluate(const QString &expression);

}  // namespace numvella
