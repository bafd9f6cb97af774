// The same numbers and verdicts whatever locale the player runs: ctest runs
// this suite once per locale, with LANG and LC_ALL set, and the test's
// QApplication sets the C library's locale from them as the program's does.
#include <QLocale>
#include <clocale>
#include <cstdio>

#include "program_fixture.h"
#include "puzzle/check.h"
#include "text/text.h"

using namespace numvella;
using namespace numvella::testing;

namespace {

// The locale this run was started for, and the decimal mark its C library
// writes.
struct Expected {
  std::string name;
  char mark;
};

// Reads LC_ALL, which ctest sets; the mark is ',' for a name starting "de" or "ru" (so
// "de_DE.UTF-8" gives ','), and '.' for any other name.
Expected expected() {
  const QString lang = qEnvironmentVariable("LC_ALL");
  return {lang.toStdString(), lang.startsWith("de") || lang.startsWith("ru") ? ',' : '.'};
}

}  // namespace

TEST(Locale, TheCLibraryReallyFollowsTheEnvironment) {
  const Expected want = expected();
  ASSERT_FALSE(want.name.empty()) << "run through ctest, which sets LC_ALL";
  // A null second argument only queries LC_NUMERIC, so the locale the QApplication set is read
  // without being changed.
  const char *active = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_EQ(std::string(active), want.name) << "locale not generated? scripts/setup.sh --test makes it";
  char printed[16];
  std::snprintf(printed, sizeof printed, "%g", 2.5);
  // "%g" writes 2.5 as three characters, so index 1 holds the decimal mark the C library uses.
  EXPECT_EQ(printed[1], want.mark) << "the hazard the conversions must not see";
}

TEST(Locale, ConversionsBetweenTextAndNumberIgnoreIt) {
  // These expected values hold in every locale: the fraction is dropped, and full-width digits and
  // point are read like ASCII ones.
  EXPECT_EQ(TextToInt("2.5e1"), 25);
  EXPECT_EQ(TextToInt("7.9"), 7);
  EXPECT_EQ(TextToInt("7,9"), 7);
  EXPECT_EQ(TextToInt("１．９e１"), 19);
  // Output always uses '.', and a value such as 23.999999999999996 is written as the whole number
  // it rounds to.
  EXPECT_EQ(RealToText(2.5), "2.5");
  EXPECT_EQ(RealToText(23.999999999999996), "24");
  EXPECT_EQ(RealToText(1.0 / 3), "0.3333333333333");
  EXPECT_EQ(RealToText(1e20), "1e+20");
  const struct {
    const char *expression;
    const char *text;
  } cases[] = {
      {"(1+2+9)*2", "24"}, {"8/(3-8/3)", "24"},          {"2.5*9.6", "24"}, {".5*48", "24"},   {"2.4e1", "24"},
      {"1/8", "0.125"},    {"1/3", "0.333333333333333"}, {"2,5*9.6", ""},   {"1e21", "1e+21"}, {"1e-7", "1e-7"},
  };
  for (const auto &c : cases) EXPECT_EQ(Evaluate(c.expression), c.text) << c.expression;
}

TEST_F(ProgramFixture, AWholeRoundIsJudgedAlikeInEveryLocale) {
  startPlaying();
  setBoard(2, 2, 9, 1);
  QTest::mouseClick(main()->ui.按钮1, Qt::LeftButton);
  const QStringList listed = main()->ui.编辑框1->toPlainText().split('\n', Qt::SkipEmptyParts);
  // Twelve lines must end in "=24"; the thirteenth is checked only by the count.
  ASSERT_EQ(listed.size(), 13);
  EXPECT_EQ(listed.first(), "((2+9)+1)*2=24");
  for (const QString &line : listed.mid(0, 12)) EXPECT_TRUE(line.endsWith("=24")) << line.toStdString();

  const struct {
    const char *typed;
    bool right;
  } cases[] = {
      {"(1+2+9)*2", true}, {"8/(3-8/3)", true}, {"2.5*9.6", true}, {"0.5*48", true},
      {"24.0", true},      {"2,4e1", false},    {"24.5", false},   {"23.9999", false},
  };
  // Counts the true cases, five, which the program's score must equal after all eight checks.
  int score = 0;
  for (const auto &c : cases) {
    typeExpression(c.typed);
    EXPECT_EQ(check(), c.right ? QStringLiteral("成功算出24，继续努力！！！") : QStringLiteral("很抱歉该式子算不出24！！！"))
        << c.typed;
    score += c.right;
  }
  EXPECT_EQ(program->values.Score, score);
  // One hand-fired tick after the checks shows one second gone from the five minutes.
  tickClock();
  EXPECT_EQ(main()->ui.透明标签2->text(), "0:04:59");
}
