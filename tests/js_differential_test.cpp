// The expression evaluator against a real JavaScript engine, used here only as
// the judge of what a script engine reads and computes: random texts from the
// evaluator's grammar, the same texts slightly broken, and token soup.  Values
// are compared bit for bit (any NaN equals any NaN; +0 and -0 differ), never
// as text, since the value's text is ours on purpose.
//
// NUMVELLA_SEED=<n> replays another run; a failure names the seed and the text.
#include <gtest/gtest.h>

#include <QJSEngine>
#include <QJSValue>
#include <QRegularExpression>
#include <QString>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "puzzle/expression.h"

namespace {

constexpr uint32_t kDefaultSeed = 240613;

uint32_t Seed() {
  const QByteArray value = qgetenv("NUMVELLA_SEED");
  if (value.isEmpty()) return kDefaultSeed;
  bool ok = false;
  const uint seed = value.toUInt(&ok, 0);
  if (!ok) ADD_FAILURE() << "NUMVELLA_SEED is not a number: " << value.constData();
  return ok ? seed : kDefaultSeed;
}

// Not QString::fromUtf16, which drops a leading U+FEFF as a byte order mark.
QString FromUtf16(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

std::optional<double> Ours(const QString &text) {
  return numvella::EvaluateExpression(
      std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())));
}

bool SameNumber(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

std::string Shown(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g (bits %016llx)", value,
                static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
  return buffer;
}

// The text with everything outside printable ASCII escaped, so that a failure
// can be pasted back into a table.
std::string Shown(const QString &text) {
  std::string out = "u\"";
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'"' || u == u'\\') {
      out += '\\';
      out += char(u);
    } else if (u >= 0x20 && u < 0x7F) {
      out += char(u);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(u));
      out += escape;
    }
  }
  return out + "\"";
}

// ---------------------------------------------------------------------------
// The engine as a judge of single expressions.
class Oracle {
 public:
  // The number the engine makes of the text read as one expression, or nothing
  // when it refuses it or the value is not a number.
  //
  // The text goes in as the only element of an array literal, "[" text "\n]",
  // not as a program and not inside brackets: as an array element it must be
  // one expression, so no statement, no automatic semicolon and no ")" that
  // closes a wrapping bracket early ("1)+(2" would become "(1)+(2)") can turn
  // it into something valid.  The line break ends a "//" comment before the
  // closing "]" rather than letting the comment swallow it.  Only "," "[" and
  // "]" could break out of an element; the generators never make them.
  std::optional<double> evaluate(const QString &text) {
    for (const QChar c : text)
      if (c == u',' || c == u'[' || c == u']') {
        ADD_FAILURE() << "not a text the engine can judge as one element: " << Shown(text);
        return std::nullopt;
      }
    const QJSValue result = engine_.evaluate(QStringLiteral("[") + text + QStringLiteral("\n]"));
    if (engine_.hasError()) {
      engine_.catchError();
      return std::nullopt;
    }
    if (result.isError() || !result.isArray() || result.property(QStringLiteral("length")).toInt() != 1)
      return std::nullopt;
    const QJSValue element = result.property(0);
    if (!element.isNumber()) return std::nullopt;
    return element.toNumber();
  }

  // This engine multiplies two numbers it holds as integers in integer
  // arithmetic, and there a zero product loses its sign: "0*-1" and
  // "(1-1)*-1" come out +0 where IEEE arithmetic, and the language, give -0.
  // Multiplying by (-0-1), a -1 the engine holds as a double, and then by -1
  // is exact for every double and sends each product down the double path.
  // Only for texts in our grammar, where every '*' is a product.
  std::optional<double> evaluateWithDoubleProducts(QString text) {
    return evaluate(text.replace(u'*', QStringLiteral("*(-0-1)*-1*")));
  }

 private:
  QJSEngine engine_;
};

// ---------------------------------------------------------------------------
// Texts the engine reads as a number and ours refuses, on purpose.

bool IsOurBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u00A0' ||
         c == u'\u3000';
}
bool IsEngineSpace(char16_t c) { return IsOurBlank(c) || QChar(c).isSpace(); }

// A '/' with no operand before it: the engine starts a regular expression
// literal there.  After a digit, a name, a '.' ending a number or a ')' it is
// a division.
bool HasSlashWhereAnOperandGoes(const QString &text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'/') continue;
    qsizetype before = i - 1;
    while (before >= 0 && IsEngineSpace(text[before].unicode())) --before;
    if (before < 0) return true;
    const QChar c = text[before];
    if (!(c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'.' || c == u')')) return true;
  }
  return false;
}

// A '.' outside a number followed by a name: the engine reads a property of
// the value before it.  Numbers are skipped as the engine scans them, longest
// first, so that "1.e5" stays a number and "1.5.e" does not.
bool ReadsAProperty(const QString &text) {
  const auto digit = [&](qsizetype k) { return k < text.size() && text[k] >= u'0' && text[k] <= u'9'; };
  for (qsizetype i = 0; i < text.size();) {
    if (digit(i) || (text[i] == u'.' && digit(i + 1))) {
      while (digit(i)) ++i;
      if (i < text.size() && text[i] == u'.')
        for (++i; digit(i);) ++i;
      if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype k = i + 1;
        if (k < text.size() && (text[k] == u'+' || text[k] == u'-')) ++k;
        if (digit(k))
          for (i = k; digit(i);) ++i;
      }
      continue;
    }
    if (text[i] == u'.') {
      qsizetype k = i + 1;
      while (k < text.size() && IsEngineSpace(text[k].unicode())) ++k;
      if (k < text.size() && (text[k].isLetter() || text[k] == u'_' || text[k] == u'$')) return true;
    }
    ++i;
  }
  return false;
}

struct Difference {
  const char *reason;
  bool (*matches)(const QString &text);
  std::vector<std::u16string_view> examples;
};

// The first that matches names the difference, so the narrower come first:
// "1/**/" is a comment before it is a "**".
const std::vector<Difference> &DeliberateDifferences() {
  static const std::vector<Difference> differences = {
      {"comments: the engine skips /* */ and // to the end of the line; an answer has none",
       [](const QString &t) { return t.contains(u"//") || t.contains(u"/*"); },
       {u"2//3", u"2/*3*/+4", u"/*1*/1", u"1/**/"}},
      {"hexadecimal, binary and octal literals: players write decimal numbers, and \"0x1A\" is no answer",
       [](const QString &t) {
         static const QRegularExpression radix(QStringLiteral("0[xXbBoO]"));
         return t.contains(radix);
       },
       {u"0x1A", u"0X1a+1", u"0b11", u"0o17", u"0xe+1"}},
      {"Infinity and NaN are names of global values to the engine; ours has numbers and no names",
       [](const QString &t) { return t.contains(u"Infinity") || t.contains(u"NaN"); },
       {u"Infinity", u"-Infinity", u"NaN", u"Infinity/Infinity", u"1/Infinity"}},
      {"\"**\" raises to a power; the game's operations are + - * / only",
       [](const QString &t) { return t.contains(u"**"); },
       {u"2**3", u"(-2)**2", u"2**-1", u"2 ** .5"}},
      {"\"%\" is the remainder; the game's operations are + - * / only",
       [](const QString &t) { return t.contains(u'%'); },
       {u"5%3", u"1%0"}},
      {"a '/' where an operand goes starts a regular expression, whose value as a number is NaN",
       HasSlashWhereAnOperandGoes,
       {u"-/2/", u"/2/-1", u"1/ /1/", u"+/1/", u"/1/i*1"}},
      {"a '.' that is no decimal point reads a property, undefined here, whose value as a number is NaN",
       ReadsAProperty,
       {u"21..E+37", u"1 .e*2", u"(1).e-1", u"-1.5.E", u"2. . e/2"}},
      {"other Unicode spaces and line separators: ours skips the blanks a text field gives "
       "(ASCII, U+00A0, U+3000); engines disagree on the rest (this one even skips U+0085)",
       [](const QString &t) {
         for (const QChar c : t)
           if (c.unicode() >= 0x80 && c.isSpace() && !IsOurBlank(c.unicode())) return true;
         return false;
       },
       {u"2\u2003+1", u"2\u2028+1", u"2\u2029*1", u"\u16802", u"2\u205F-1", u"2\u0085+1", u"\u202F2"}},
  };
  return differences;
}

const Difference *DeliberateDifference(const QString &text) {
  for (const Difference &d : DeliberateDifferences())
    if (d.matches(text)) return &d;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The comparison every text goes through: empty when ours and the engine
// agree as they must, else what went wrong.
//  - whatever ours accepts, the engine accepts with the same double;
//  - whatever the engine accepts and ours refuses is a listed difference.
std::string Disagreement(Oracle &js, const QString &text, bool *bothAccept = nullptr) {
  const std::optional<double> ours = Ours(text);
  const std::optional<double> theirs = js.evaluate(text);
  if (bothAccept) *bothAccept = ours && theirs;
  if (ours) {
    if (!theirs) return "ours accepts " + Shown(*ours) + ", the engine refuses";
    if (SameNumber(*ours, *theirs)) return {};
    // A zero product's sign, lost in the engine's integer arithmetic, shows
    // in the sign of a zero or an infinity further on ("1/(0*-1)").
    if (text.contains(u'*')) {
      const std::optional<double> exact = js.evaluateWithDoubleProducts(text);
      if (!exact) return "the engine refuses the text with its products made in doubles";
      if (SameNumber(*ours, *exact)) return {};
      return "ours gives " + Shown(*ours) + ", the engine " + Shown(*theirs) +
             " and with its products made in doubles " + Shown(*exact);
    }
    return "ours gives " + Shown(*ours) + ", the engine " + Shown(*theirs);
  }
  if (theirs && !DeliberateDifference(text))
    return "the engine accepts " + Shown(*theirs) + ", ours refuses, and no listed difference explains it";
  return {};
}

// ---------------------------------------------------------------------------
// Random texts.

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // A text of the evaluator's grammar: numbers in every form, unary signs,
  // brackets, blanks between tokens and now and then deep nesting.  A few
  // numbers get a leading zero, which both must refuse.
  QString expression() {
    QString out;
    budget_ = 1 + below(20);
    blanks(out);
    if (chance(4))
      deep(out, 20 + below(400));
    else
      sum(out, 0);
    blanks(out);
    return out;
  }

  // A short grammar text with one to three characters deleted, inserted,
  // doubled or swapped: the texts near the grammar's edge.
  QString edited() {
    QString out;
    do out = expression();
    while (out.size() > 80);
    for (int edits = 1 + below(3); edits > 0; --edits) {
      const qsizetype at = out.isEmpty() ? 0 : below(int(out.size()));
      switch (below(4)) {
        case 0:
          if (!out.isEmpty()) out.remove(at, 1);
          break;
        case 1: out.insert(at, token()); break;
        case 2:
          if (!out.isEmpty()) out.insert(at, out[at]);
          break;
        default:
          if (at + 1 < out.size()) std::swap(out[at], out[at + 1]);
          break;
      }
    }
    return out;
  }

  // Tokens of the grammar's alphabet in any order, with now and then one from
  // outside it that a script engine gives a meaning.
  QString soup() {
    QString out;
    for (int n = 1 + below(16); n > 0; --n) out += token();
    return out;
  }

 private:
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  QString digits(int count, bool leadingZeroAllowed) {
    QString out;
    for (int i = 0; i < count; ++i) out += QChar(u'0' + ((i == 0 && !leadingZeroAllowed) ? 1 + below(9) : below(10)));
    return out;
  }
  int digitCount() {
    if (chance(2)) return 1 + below(800);  // beyond what a double's shortest form needs
    if (chance(12)) return 1 + below(40);
    return 1 + below(3);
  }

  void number(QString &out) {
    // Literals at the edges of the double format and of correct rounding.
    static const char16_t *const hard[] = {u"0",
                                           u"0.1",
                                           u"0.2",
                                           u"0.3",
                                           u"1e23",
                                           u"8.98846567431158e307",
                                           u"9007199254740993",
                                           u"9007199254740993.000000000000000000000000000001",
                                           u"9007199254740995",
                                           u"2.2250738585072011e-308",
                                           u"2.2250738585072012e-308",
                                           u"4.9e-324",
                                           u"2.4703282292062327e-324",
                                           u"2.4703282292062328e-324",
                                           u"1.7976931348623157e308",
                                           u"1.7976931348623158e308",
                                           u"1.7976931348623159e308",
                                           u"1e309",
                                           u"1e-400",
                                           u"1e21",
                                           u"0.000001",
                                           u"1e-7",
                                           u"5.",
                                           u".5",
                                           u"1.e5",
                                           u"0e99999999999999999999",
                                           u"1e99999999999999999999",
                                           u"1e-99999999999999999999",
                                           u"0.00000000000000000000000000001e29"};
    if (chance(10)) {
      out += QStringView(hard[below(int(std::size(hard)))]);
      return;
    }
    QString integer, fraction;
    const int shape = below(10);
    if (shape < 5)
      integer = QString::number(below(11));  // the game's numbers
    else if (shape < 9)
      integer = digits(digitCount(), false);
    if (!integer.isEmpty() && chance(3)) integer.prepend(u'0');  // "017", "00": both refuse
    if (integer.isEmpty())
      fraction = u'.' + digits(digitCount(), true);
    else if (chance(25))
      fraction = chance(20) ? QStringLiteral(".") : u'.' + digits(digitCount(), true);
    out += integer + fraction;
    if (chance(20)) {
      out += chance(50) ? u'e' : u'E';
      if (chance(50)) out += chance(50) ? u'-' : u'+';
      out += chance(3) ? u'0' + digits(1 + below(25), true) : QString::number(below(chance(50) ? 30 : 400));
    }
  }

  void blanks(QString &out) {
    static const char16_t kBlanks[] = {u' ', u' ', u' ', u'\t', u'\n', u'\r', u'\v', u'\f', u'\u00A0', u'\u3000'};
    if (chance(80)) return;
    for (int n = 1 + below(2); n > 0; --n) out += kBlanks[below(int(std::size(kBlanks)))];
  }

  // "+" or "-" with a blank between two alike: "--" and "++" are increment
  // and decrement to the engine, which both must refuse on numbers.
  void sign(QString &out, char16_t c) {
    if (!out.isEmpty() && out.back() == c) out += u' ';
    out += c;
  }

  void operand(QString &out, int depth) {
    if (chance(25))
      for (int n = 1 + below(3); n > 0; --n) {
        sign(out, chance(70) ? u'-' : u'+');
        blanks(out);
      }
    if (depth < 6 && budget_ > 1 && chance(25)) {
      out += u'(';
      blanks(out);
      sum(out, depth + 1);
      blanks(out);
      out += u')';
    } else {
      number(out);
      --budget_;
    }
  }

  void product(QString &out, int depth) {
    operand(out, depth);
    while (budget_ > 0 && chance(45)) {
      blanks(out);
      out += chance(50) ? u'*' : u'/';
      blanks(out);
      operand(out, depth);
    }
  }

  void sum(QString &out, int depth) {
    product(out, depth);
    while (budget_ > 0 && chance(50)) {
      blanks(out);
      sign(out, chance(50) ? u'+' : u'-');
      blanks(out);
      product(out, depth);
    }
  }

  // Brackets inside brackets, each level with its own signs and operations.
  // Kept well below the engine's own nesting limit, which is not a reading
  // difference.
  void deep(QString &out, int levels) {
    const auto binary = [&] {
      blanks(out);
      const char16_t op = u"+-*/"[below(4)];
      if (op == u'+' || op == u'-')
        sign(out, op);
      else
        out += op;
      blanks(out);
    };
    for (int i = 0; i < levels; ++i) {
      if (chance(20)) sign(out, chance(50) ? u'-' : u'+');
      out += u'(';
      blanks(out);
      if (chance(40)) {
        number(out);
        binary();
      }
    }
    number(out);
    for (int i = 0; i < levels; ++i) {
      blanks(out);
      out += u')';
      if (chance(30)) {
        binary();
        number(out);
      }
    }
  }

  QString token() {
    static const char16_t *const kForeign[] = {u"0x", u"0b", u"0o",     u"Infinity", u"NaN",    u"%",     u"x",
                                               u"_",  u"$",  u"\u2003", u"\u2028",   u"\u0085", u"\uFEFF"};
    // Operators and brackets twice: they are what make a soup nearly valid.
    static const char16_t kAlphabet[] = u".eE+-*/()+-*/() \t\n\r\v\f\u00A0\u3000";
    const int r = below(100);
    if (r < 40) return QString(QChar(u'0' + below(10)));
    if (r < 97) return QString(QChar(kAlphabet[below(int(std::size(kAlphabet)) - 1)]));
    return FromUtf16(kForeign[below(int(std::size(kForeign)))]);
  }

  std::mt19937 rng_;
  int budget_ = 0;
};

// ---------------------------------------------------------------------------

class JsDifferential : public ::testing::Test {
 protected:
  // Runs `count` texts from `make` through the comparison; returns how many
  // both accepted.
  int compareMany(int count, const std::function<QString(Generator &)> &make) {
    const uint32_t seed = Seed();
    Generator generator(seed);
    int bothAccepted = 0, failures = 0;
    for (int i = 0; i < count && failures < 10; ++i) {
      const QString text = make(generator);
      bool both = false;
      const std::string problem = Disagreement(js_, text, &both);
      bothAccepted += both;
      if (!problem.empty()) {
        ++failures;
        ADD_FAILURE() << problem << "\n  text #" << i << " (replay with NUMVELLA_SEED=" << seed << "): " << Shown(text);
      }
    }
    return bothAccepted;
  }

  Oracle js_;
};

TEST_F(JsDifferential, GrammarTextsReadAndComputeAlike) {
  constexpr int kCount = 4000;
  const int bothAccepted = compareMany(kCount, [](Generator &g) { return g.expression(); });
  // Most grammar texts must be valid, or this compares nothing: only the
  // occasional leading zero makes one invalid.
  EXPECT_GT(bothAccepted, kCount * 8 / 10);
}

TEST_F(JsDifferential, EditedGrammarTextsAgree) {
  const int bothAccepted = compareMany(4000, [](Generator &g) { return g.edited(); });
  EXPECT_GT(bothAccepted, 100);  // the edits leave some texts valid, with other values
}

TEST_F(JsDifferential, TokenSoupAgrees) {
  compareMany(4000, [](Generator &g) { return g.soup(); });
}

// Texts at the edges of the grammar and of the wrapping, with what the engine
// makes of them: these are the engine's readings this file relies on.
TEST_F(JsDifferential, TextsAtTheEdges) {
  const struct {
    std::u16string_view text;
    bool engineAccepts;
  } cases[] = {
      // Leading zeros: an old octal form, refused by this engine and by ours.
      {u"017", false},
      {u"08", false},
      {u"00", false},
      {u"00.5", false},
      {u"01e1", false},
      {u"-024", false},
      {u"0", true},
      {u"0.5", true},
      {u"0e5", true},
      {u"1e007", true},
      {u"1.007", true},
      {u".5", true},
      {u"5.", true},
      {u"1.e5", true},
      {u"1E+5", true},
      {u"1e-0", true},
      {u"1.e", false},
      {u"1e", false},
      {u".", false},
      {u"1..5", false},
      {u"1_000", false},
      {u"2--2", false},
      {u"2++2", false},
      {u"--2", false},
      {u"2\n++3", false},
      {u"- -2", true},
      {u"+-+2", true},
      // The wrapping must not make these valid.
      {u"1)+(2", false},
      {u"1)", false},
      {u"(1", false},
      {u"", false},
      {u" \n ", false},
      // Zero signs: the engine's integer products need the double-path retry.
      {u"0*-1", true},
      {u"(1-1)*-1", true},
      {u"-1*(0.0)", true},
      {u"-0", true},
      {u"0-0", true},
      {u"-0-0", true},
      {u"-0+0", true},
      {u"0/-1", true},
      {u"(0*-1)*(0*-1)", true},
      {u"1/(0*-1)", true},
      {u"0*-1/-3", true},
      // Rounding and the ends of the double format.
      {u"9007199254740993", true},
      {u"9007199254740993.0000000000000000000001", true},
      {u"2.4703282292062327e-324", true},
      {u"2.4703282292062328e-324", true},
      {u"1.7976931348623159e308", true},
      {u"1e99999999999999999999", true},
      {u"1e-400", true},
      {u"0/0", true},
      {u"-1/0", true},
      {u"1e308*10-1e308*10", true},
      // Blanks both skip, and characters neither takes for one.
      {u"\v2\f+\u00A03\u3000", true},
      {u"2\r\n*3", true},
      {u"\uFEFF24", false},
      {u"2\u200B+1", false},
      {u"x", false},
      {u"e", false},
      {u"1..e", false},
      {u"/2/", false},
  };
  for (const auto &c : cases) {
    const QString text = FromUtf16(c.text);
    EXPECT_EQ(js_.evaluate(text).has_value(), c.engineAccepts) << Shown(text);
    EXPECT_EQ(Disagreement(js_, text), "") << Shown(text);
  }
  const QString deep = QString(1000, u'(') + QStringLiteral("-24") + QString(1000, u')');
  EXPECT_EQ(Disagreement(js_, deep), "");
  EXPECT_TRUE(js_.evaluate(deep));
}

// Every listed difference is real: the engine reads its examples as numbers,
// ours refuses them, and the first difference that matches is that one.
TEST_F(JsDifferential, ListedDifferencesAreRealAndTheirOwn) {
  for (const Difference &d : DeliberateDifferences())
    for (const std::u16string_view example : d.examples) {
      const QString text = FromUtf16(example);
      EXPECT_TRUE(js_.evaluate(text)) << Shown(text) << ": " << d.reason;
      EXPECT_FALSE(Ours(text)) << Shown(text) << ": " << d.reason;
      EXPECT_EQ(DeliberateDifference(text), &d) << Shown(text) << ": " << d.reason;
    }
}

}  // namespace
