// What the windows say beyond their forms, each written once.
#pragma once

#include <QString>

namespace numvella {

// The intro's second page, and the caption its button then carries.
inline const QString kRulesText = QStringLiteral(
    "‘Numvella’是一种数学游戏，游戏方式简单易学，能健脑益智，是一项极为有益的活动。\r\n"
    "Numvella游戏，规则如下：\r\n"
    "任取4个整数，将这4个数（每个数只能用1次）进行‘+、-、*、/、（、）’四则运算，使其结果为24。\r\n"
    "如：现有4个整数：2、2、9、1，应用上述规则，写出最终能算出24点的式子。（在比赛软件界面内容框输入以下式子即可）\r\n"
    "(1+2+9)*2     即可验证是否正确。");
inline const QString kContinueCaption = QStringLiteral("继续");

}  // namespace numvella
