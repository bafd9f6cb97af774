// Conversions between decimal text and doubles that never look at the C
// library's locale.  Qt sets that locale from the environment at start-up, and
// under a locale with a decimal comma strtod and printf would read "2.5" as 2
// and write 2,5: every verdict and every listed value would change with the
// player's language settings.
#pragma once

#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace numvella {

// Reads a decimal literal made only of an optional sign, digits, an optional
// point with digits and an optional exponent (the caller has checked that
// form).  Like strtod, a magnitude too large for a double gives an infinity
// and one too small gives zero, each with the literal's sign.
inline double ParseDecimal(std::string_view literal) {
  bool negative = false;
  if (!literal.empty() && (literal.front() == '+' || literal.front() == '-')) {
    negative = literal.front() == '-';
    literal.remove_prefix(1);
  }
  double value = 0;
  const auto [end, error] =
      std::from_chars(literal.data(), literal.data() + literal.size(), value, std::chars_format::general);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Out of range means beyond the largest double or below the smallest
    // subnormal; the position of the first significant digit says which.
    long long magnitude = 0;  // decimal exponent of the first significant digit, roughly
    bool seenSignificant = false, afterPoint = false;
    size_t i = 0;
    for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
      const char c = literal[i];
      if (c == '.') {
        afterPoint = true;
      } else if (c != '0' || seenSignificant) {
        seenSignificant = true;
        if (!afterPoint) ++magnitude;
      } else if (afterPoint) {
        --magnitude;  // a zero between the point and the first significant digit
      }
    }
    long long exponent = 0;
    if (i < literal.size()) {
      ++i;
      bool negativeExponent = false;
      if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negativeExponent = literal[i++] == '-';
      for (; i < literal.size(); ++i)
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
      if (negativeExponent) exponent = -exponent;
    }
    value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

// printf's "%.<precision>g" of a finite or infinite double: no decimal point
// when there is no fraction to show ("24", "1e+20"), trailing zeros dropped.
inline std::string FormatGeneral(double value, int precision) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  return std::string(buffer, result.ptr);
}

// printf's "%.<precision>e"; a decimal point whenever precision is above 0.
inline std::string FormatScientific(double value, int precision) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision);
  return std::string(buffer, result.ptr);
}

}  // namespace numvella
