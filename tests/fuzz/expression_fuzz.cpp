// libFuzzer target for the expression evaluator: it must end, never crash,
// and give either nothing or a number's text; and brackets or blanks around a
// text must not change what it is worth.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "puzzle/expression.h"

namespace {

// Bytes above 0x7F stand for the characters a player's text may carry that
// matter here: blanks the engine skips, full-width forms it refuses, NUL.
char16_t widen(uint8_t b) {
  static const char16_t special[] = {u'\u3000', u'\u00A0', u'\uFF08',        u'\uFF09', u'\uFF0B', u'\uFF0D',
                                     u'\uFF0A', u'\uFF0F', u'\uFF10',        u'\uFF14', u'\u2605', u'\0',
                                     u'\uFEFF', u'\u2028', char16_t(0xD800), u'\uFFFF'};
  if (b < 0x80) return b;
  return special[b % (sizeof special / sizeof special[0])];
}

bool same(const std::optional<double> &a, const std::optional<double> &b) {
  if (!a || !b) return !a && !b;
  return (std::isnan(*a) && std::isnan(*b)) || std::bit_cast<uint64_t>(*a) == std::bit_cast<uint64_t>(*b);
}

// No ")" closes a bracket the text did not open, so a bracket around it can
// only be matched at the ends.
bool bracketsNeverDipBelowZero(const std::u16string &text) {
  long depth = 0;
  for (const char16_t c : text)
    if ((depth += c == u'(' ? 1 : c == u')' ? -1 : 0) < 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string text;
  text.reserve(size);
  for (size_t i = 0; i < size; ++i) text.push_back(widen(data[i]));
  const std::string result = numvella::EvaluateToText(text);
  static const std::regex number(R"(-?(Infinity|NaN|\d+(\.\d+)?(e[+-]\d+)?))");
  if (!result.empty() && !std::regex_match(result, number)) std::abort();

  // Same double bits (any NaN for a NaN), or a failure for both.
  using numvella::EvaluateExpression;
  const std::optional<double> value = EvaluateExpression(text);
  if (!same(value, EvaluateExpression(u" " + text + u"\u3000"))) std::abort();
  if (!same(value, EvaluateExpression(u"\n" + text + u"\t"))) std::abort();
  if (!bracketsNeverDipBelowZero(text)) {
    if (value) std::abort();  // a ")" with no "(" before it
  } else {
    if (!same(value, EvaluateExpression(u"(" + text + u")"))) std::abort();
    // A minus before the bracket flips the sign bit and nothing else.
    const std::optional<double> negated = value ? std::optional<double>(-*value) : std::nullopt;
    if (!same(negated, EvaluateExpression(u"-(" + text + u")"))) std::abort();
  }
  return 0;
}
