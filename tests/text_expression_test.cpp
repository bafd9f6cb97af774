// The shared text helpers and the expression evaluator.
#include <gtest/gtest.h>

#include <limits>

#include "puzzle/expression.h"
#include "puzzle/script_engine.h"
#include "text/text.h"

using namespace numvella;

TEST(Text, TextToIntReadsLikeAtofAndTruncates) {
  // The limits compare against min - 1.0 and max + 1.0. For "2147483647.9", the value is below
  // 2147483648, so it truncates to max. For "2147483648", the value is not below that bound, so it
  // saturates to max.
  const int32_t max = std::numeric_limits<int32_t>::max(), min = std::numeric_limits<int32_t>::min();
  const struct {
    const char *text;
    int32_t value;
  } cases[] = {
      {"300", 300},
      {"  \t12abc", 12},
      {"-7.9", -7},
      {"7.9", 7},
      {"+3", 3},
      {"1e2", 100},
      {"1e", 1},
      {"2.5e1x", 25},
      {".5", 0},
      {"-.9", 0},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"0x1A", 0},
      {"inf", 0},
      {"nan", 0},
      {"１３", 13},
      {"－５", -5},
      {"\u3000 8", 8},
      {"１．９", 1},
      {"1e10", max},
      {"-1e10", min},
      {"1e999", max},
      {"-1e999", min},
      {"2147483647", max},
      {"-2147483648", min},
      {"2147483647.9", max},
      {"2147483648", max},
  };
  // The texts are UTF-8 literals, so fromUtf8 is needed for the full-width and U+3000 cases.
  for (const auto &c : cases) EXPECT_EQ(TextToInt(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(Text, FullWidthFormsAndStarsNarrowToAscii) {
  // Each full-width form maps by subtracting 0xFF01 and adding 0x21. For example, （ U+FF08 becomes
  // ( U+0028. U+3000 becomes a space, and both stars become *.
  EXPECT_EQ(NarrowFullWidth(QString::fromUtf8("（１０－６）＊２～　★☆")), "(10-6)*2~ **");
}

TEST(Text, TrimRemovesOnlyAsciiAndIdeographicSpaces) {
  EXPECT_EQ(Trim(QString::fromUtf8(" \u3000 24 \u3000")), "24");
  // Tab and newline are not blanks to Trim, unlike the C spaces that TextToInt skips.
  EXPECT_EQ(Trim("\t24\n"), "\t24\n");
  // All-blank text shrinks to empty, because the second loop stops at b.
  EXPECT_EQ(Trim("   "), "");
}

TEST(Text, NumbersToText) {
  EXPECT_EQ(IntToText(-42), "-42");
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(RealToText(24), "24");
  // %.13g rounds this value to 13 significant digits, which gives 24.00000000000, and then drops
  // the trailing zeros.
  EXPECT_EQ(RealToText(23.999999999999996), "24");
  EXPECT_EQ(RealToText(0.1), "0.1");
  EXPECT_EQ(RealToText(1.0 / 3), "0.3333333333333");
  // The exponent 20 is not below the precision 13, so %g switches to exponent form.
  EXPECT_EQ(RealToText(1e20), "1e+20");
}

// Evaluate gives the engine's own text of the result, such as 15 digits for 1/3 against
// RealToText's 13. Anything that is not plain ASCII arithmetic gives empty text.
TEST(ScriptEngine, EvaluatesArithmeticAsAScriptEngineShowsIt) {
  const struct {
    const char *expression;
    const char *text;
  } cases[] = {
      {"(1+2+9)*2", "24"},
      {"8/(3-8/3)", "24"},
      {"(10-6)*(2+4)", "24"},
      {" \t24\r\n ", "24"},
      {"\u00A024\u3000", "24"},
      {"2*3+4*5-2", "24"},
      {"48/2/1", "24"},
      {"10-2-3", "5"},
      {"-(-24)", "24"},
      {"- -24", "24"},
      {"+24", "24"},
      {"2*-12*-1", "24"},
      {"-3*-8", "24"},
      {".5*48", "24"},
      {"24.", "24"},
      {"2.4e1", "24"},
      {"240E-1", "24"},
      {"1/3", "0.333333333333333"},
      {"0.1+0.2", "0.3"},
      {"1/8", "0.125"},
      {"-1/8", "-0.125"},
      {"1e21", "1e+21"},
      {"1e20", "100000000000000000000"},
      {"123456789*1000", "123456789000"},
      {"1e-7", "1e-7"},
      {"0.000001", "0.000001"},
      {"10/0", "Infinity"},
      {"-10/0", "-Infinity"},
      {"0/0", "NaN"},
      {"0*-1", "0"},
      {"0.5*48", "24"},
      {"0e5+24", "24"},
      // Failures: the empty text.
      {"", ""},
      {"2+", ""},
      {"(2+3", ""},
      {"2+3)", ""},
      {"()", ""},
      {"2 3", ""},
      {"2(3)", ""},
      {"--2", ""},
      {"2--2", ""},
      {"2++2", ""},
      {"1e", ""},
      {"1.2.3", ""},
      // A zero followed by digits reads by the engine's mode: "030" is 24 to
      // a loose engine and "08" is 8, a strict one refuses both; refused.
      {"024", ""},
      {"08*3", ""},
      {"030-6", ""},
      {"00.5*48", ""},
      {"01e1", ""},
      {".", ""},
      {"2x", ""},
      {"（1+2+9）*2", ""},
      {"２４", ""},
      {"2＋2", ""},
      {"2^3", ""},
      {"2**3", ""},
      {"alert(1)", ""},
      {"24;", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(Evaluate(QString::fromUtf8(c.expression)), c.text) << c.expression;
}

// Deep nesting, long runs of signs or digits, and embedded NULs must give a result or empty text.
TEST(ScriptEngine, HostileInputEndsQuietly) {
  const QString deep = QString(100000, u'(') + "24" + QString(100000, u')');
  EXPECT_EQ(Evaluate(deep), "24");
  EXPECT_EQ(Evaluate(QString(100000, u'(') + "24"), "");
  // Replacing "--" in 200001 minus signs leaves 100000 "- " pairs and one final "-". That makes an
  // odd count of 100001 signs, so the result is -24.
  EXPECT_EQ(Evaluate(QString(200001, u'-').replace("--", "- ") + "24"), "-24");
  // A run of 2^20 nines is beyond the largest double, so it reads as Infinity.
  EXPECT_EQ(Evaluate(QString(1 << 20, u'9')), "Infinity");
  // The 2^20 zeros after the point outweigh the exponent 1000, so the value underflows to 0.
  EXPECT_EQ(Evaluate("0." + QString(1 << 20, u'0') + "24e1000"), "0");
  EXPECT_EQ(Evaluate(QString("24") + QChar(0)), "");
  EXPECT_EQ(Evaluate(QString(QChar(0)) + "24"), "");
  // The view's length of 4 carries the NUL in the middle to the evaluator.
  EXPECT_EQ(EvaluateToText(std::u16string_view(u"2\0+2", 4)), "");
}
