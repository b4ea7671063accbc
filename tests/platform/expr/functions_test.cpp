/*
 * Fixes the results of the built-in functions, with tables for numbers, pictures, text, types and
 * system calls, and object creation. The rows pass through the evaluator, so they check argument
 * handling and error texts along with the function itself. Whatever a function takes from its
 * surroundings is prepared on the session first: number marks in its settings, the text limit,
 * files in its folder, and variables and classes.
 */
#include <gtest/gtest.h>

#include "expr_test_support.h"
#include "support/test_session.h"

using namespace keldora::platform;
using keldora::testing::Case;
using keldora::testing::outcome;
using keldora::testing::TestSession;
using keldora::testing::write_file;

namespace {

void expect_cases(Session& s, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(outcome(s, c.source), c.expected) << c.source;
}

// ini must be text that Settings::parse accepts, since the result is dereferenced directly.
Settings marks(const char* ini) { return *Settings::parse(ini); }

}  // namespace

// STR uses a width of 10 and no decimals unless told otherwise. Decimals are given up to fit the
// width: 123.46 needs six places, so width 5 gives 123.5, and width 4 gives 123 with a space in
// front. Stars fill the width when even the whole part is too long.
TEST(Functions, StrWidthsAndRounding) {
  TestSession t;
  // MOD follows the divisor's sign: MOD(7, -3) is 7 - 9 = -2. Negative places in ROUND work to the
  // left of the point, so 1234.5 becomes 1200. VAL reads as far as the text is a number and gives
  // 0 if it does not start as one.
  expect_cases(t.session, {
      {"STR(5)", "         5"},
      {"STR(-2.5)", "        -3"},         // half away from zero
      {"STR(2.5)", "         3"},
      {"STR(0.4)", "         0"},
      {"STR(-0.4)", "         0"},         // a rounded zero has no sign
      {"STR(123.456, 8, 2)", "  123.46"},
      {"STR(2.675, 5, 2)", " 2.68"},        // rounds the decimal the user wrote, not its binary neighbour
      {"STR(1.005, 4, 2)", "1.01"},
      {"STR(123.456, 5, 2)", "123.5"},     // decimals give way when the number does not fit
      {"STR(123.456, 4, 2)", " 123"},
      {"STR(1234, 3)", "***"},             // a whole part that does not fit
      {"STR(12345678901)", "**********"},
      {"STR(-12, 3)", "-12"},
      {"STR(1, 0)", ""},
      {"ROUND(2.675, 2)", "2.68"},
      {"ROUND(-2.5, 0)", "-3"},
      {"ROUND(1234.5, -2)", "1200"},
      {"INT(-3.7)", "-3"},
      {"CEILING(1.2) + FLOOR(-1.2)", "0"},
      {"MOD(-7, 3)", "2"},
      {"MOD(7, -3)", "-2"},
      {"ABS(-2)", "2"},
      {"VAL(\"  12.5abc\")", "12.5"},
      {"VAL(\"-3\")", "-3"},
      {"VAL(\"abc\")", "0"},
      {"VAL(\"1E3\")", "1000"},
      {"SQRT(16) + EXP(0) + LOG(1)", "5"},
      {"SQRT(-1)", "error 11: Argumento inválido em SQRT(): número negativo"},
      {"LOG(0)", "error 11: Argumento inválido em LOG(): o número deve ser maior que zero"},
      {"MAX(1, 5, 3)", "5"},
      {"MIN(\"b\", \"a\")", "a"},
      {"MAX({^2026-01-01}, {^2025-01-01})", "01/01/2026"},
      {"MAX(1, \"a\")", "error 11: Argumento inválido em MAX(): tipos diferentes"},
  });
}

// The result is as wide as the picture: 9,999,999.99 has twelve places, so the eight characters of
// 1,234.50 get four spaces in front, and a group mark with no digit before it is left blank. A
// number that does not fit fills the same width with stars.
TEST(Functions, TransformPictures) {
  TestSession t;
  // With @R the literals are inserted and no character is lost: 14 digits grow to 18 characters.
  // Without it, the dash in 99-99 stands where the 3 of 12345 was, giving 12-45.
  expect_cases(t.session, {
      {"TRANSFORM(1234.5, \"9,999,999.99\")", "    1,234.50"},
      {"TRANSFORM(-1234.5, \"9,999,999.99\")", "   -1,234.50"},
      {"TRANSFORM(1234567.891, \"9,999,999.99\")", "1,234,567.89"},
      {"TRANSFORM(0.5, \"999.99\")", "  0.50"},
      {"TRANSFORM(12345678, \"9,999.99\")", "********"},
      {"TRANSFORM(-999, \"999\")", "***"},       // no room for the sign
      {"TRANSFORM(0, \"@Z 9,999.99\")", "        "},
      {"TRANSFORM(5, \"@Z 9,999.99\")", "    5.00"},
      {"TRANSFORM(42, \"@L 99999\")", "00042"},
      {"TRANSFORM(1234.5, \"@E 9,999.99\")", "1.234,50"},
      {"TRANSFORM(\"11222333000181\", \"@R 99.999.999/9999-99\")", "11.222.333/0001-81"},
      {"TRANSFORM(\"12345\", \"99-99\")", "12-45"},  // without @R a literal takes a character's place
      {"TRANSFORM(\"abc\", \"@!\")", "ABC"},
      {"TRANSFORM(\"abcd\", \"!XX\")", "Abc"},
      {"TRANSFORM(\"  ab  \", \"@T!\")", "AB"},
      {"TRANSFORM(12.5)", "12.5"},
      {"TRANSFORM({^2026-12-21})", "21/12/2026"},
      {"TRANSFORM(.T.)", ".T."},
      {"TRANSFORM(\"x\", 1)", "error 11: Argumento inválido em TRANSFORM(): o argumento 2 deve ser texto"},
  });
}

// Pictures and literals are still written with a comma for groups and a point for decimals; the
// settings change what TRANSFORM and PADL write and what VAL reads. The VAL row shows 12.5 because
// the display used by outcome keeps the point.
TEST(Functions, NumberMarksComeFromTheSettings) {
  TestSession t(marks("[ambiente]\nponto = ,\nseparador = .\n"));
  expect_cases(t.session, {
      {"TRANSFORM(1234.5, \"9,999,999.99\")", "    1.234,50"},
      {"TRANSFORM(12.5)", "12,5"},
      {"VAL(\"12,5\")", "12.5"},
      {"PADL(1.5, 4)", " 1,5"},
  });
}

TEST(Functions, Text) {
  TestSession t;
  // Several rows join small results into one text. 2404 is the first B in ABAB at 2, the second at
  // 4, no C, and the last B at 4. CHRTRAN turns a into X and drops b, which has no partner.
  // STRTRAN with 2, 1 starts at the second match and replaces one. SUBSTR past the end is empty,
  // but a start of 0 is an error.
  expect_cases(t.session, {
      {"\"B\" + PADL(ALLTRIM(STR(42)), 5, \"0\") + \"7891\" + CHR(13)", "B000427891\r"},
      {"'[' + ALLTRIM('  a b  ') + '|' + LTRIM('  a ') + '|' + RTRIM(' a  ') + '|' + TRIM(' a ') + ']'", "[a b|a | a| a]"},
      {"UPPER('ação') + LOWER('ÇÃO')", "AÇÃOção"},
      {"PROPER('joão da SILVA')", "João Da Silva"},
      {"LEFT('ABCDEF', 2) + RIGHT('ABCDEF', 2) + LEFT('AB', 5) + LEFT('AB', -1)", "ABEFAB"},
      {"SUBSTR('ABCDEF', 2, 3) + SUBSTR('ABCDEF', 5) + SUBSTR('ABC', 9)", "BCDEF"},
      {"SUBSTR('ABC', 0)", "error 11: Argumento inválido em SUBSTR(): início antes do primeiro caractere"},
      {"STUFF('ABCDEF', 2, 3, 'xy')", "AxyEF"},
      {"STUFF('ABC', 4, 0, 'D')", "ABCD"},
      {"STR(AT('B', 'ABAB'), 1) + STR(AT('B', 'ABAB', 2), 1) + STR(AT('C', 'ABAB'), 1) + STR(RAT('B', 'ABAB'), 1)", "2404"},
      {"OCCURS('A', 'BANANA')", "3"},
      {"STRTRAN('a.b.c', '.', '')", "abc"},
      {"STRTRAN('a.b.c', '.')", "abc"},
      {"STRTRAN('a.b.c.d', '.', '-', 2, 1)", "a.b-c.d"},
      {"CHRTRAN('abcab', 'ab', 'X')", "XcX"},
      {"PADR('ab', 4, '*') + PADC('ab', 6, '-') + PADL('abcdef', 3)", "ab**--ab--abc"},
      {"LEN(SPACE(3) + REPLICATE('ab', 2))", "7"},
      {"SPACE(-1)", ""},
      {"STR(ASC('A'), 2) + CHR(66) + STR(ASC(''), 1)", "65B0"},
      {"CHR(256)", "error 11: Argumento inválido em CHR(): código fora de 0 a 255"},
      {"REPLICATE('ab', 10000000)", "error 1903: Texto longo demais"},
      {"SUBS('ABC', 2) + ALLT('  x ')", "BCx"},  // four-letter abbreviations
  });
}

TEST(Functions, LogicTypesAndSystem) {
  TestSession t;
  t.session.variables().assign("lcTexto", Value("x"));
  t.session.variables().dimension("aLista", 2);
  // Stored in mixed case and asked for in lower case below, so FILE has to ignore case even where
  // the file system does not.
  write_file(t.folder / "Existe.TXT", "x");
  // TYPE evaluates the text it is given. CNUADU reads as a text, a number, an unknown name, an
  // array, a date, and U again for 1 +, which cannot be parsed and yet raises no error.
  expect_cases(t.session, {
      {"INLIST(2, 1, 2, 3)", ".T."},
      {"INLIST('AB', 'A', 'C')", ".T."},  // compared with =
      {"INLIST(4, 1, 2)", ".F."},
      {"BETWEEN(5, 1, 10) AND !BETWEEN(0, 1, 10)", ".T."},
      {"NVL(.NULL., 'x') + NVL('y', 'z')", "xy"},
      {"ISNULL(.NULL.) AND !ISNULL(0)", ".T."},
      {"EMPTY('  ') AND EMPTY(0) AND EMPTY(.F.) AND !EMPTY('a')", ".T."},
      {"TYPE('lcTexto') + TYPE('1 + 1') + TYPE('naoHa') + TYPE('aLista') + TYPE('{}') + TYPE('1 +')", "CNUADU"},
      {"VARTYPE('a') + VARTYPE(1) + VARTYPE(.NULL.) + VARTYPE(.T.)", "CNXL"},
      {"EVALUATE('1 + ' + '2')", "3"},
      {"ALLTRIM(.NULL.)", ".NULL."},
      {"FILE('existe.txt') AND !FILE('falta.txt')", ".T."},
      {"LEN(SYS(2015)) = 10 AND LEFT(SYS(2015), 1) = '_'", ".T."},
      {"SYS(2015) == SYS(2015)", ".F."},
      {"SYS(9999)", "error 11: Argumento inválido em SYS(): função 9999 não suportada"},
      {"CREATEOBJECT('naoHa')", "error 1733: Classe não encontrada: naoHa"},
      {"NEWOBJECT('naoHa', 'biblioteca.vcx')", "error 1733: Classe não encontrada: naoHa"},
  });
}

TEST(Functions, TextLimitOfTheSession) {
  TestSession t;
  // Exactly 5000 characters pass and 5001 do not. The limit applies to the result, not the input:
  // STRTRAN starts from 2000 spaces and would reach 6000 characters. PADL refuses its width as a
  // bad argument, hence error 11 instead of 1903.
  expr::set_text_limit(t.session, 5000);
  expect_cases(t.session, {
      {"LEN(SPACE(2500) + SPACE(2500))", "5000"},
      {"SPACE(2500) + SPACE(2501)", "error 1903: Texto longo demais"},
      {"REPLICATE('ab', 2501)", "error 1903: Texto longo demais"},
      {"PADL('a', 5001)", "error 11: Argumento inválido em PADL(): texto longo demais"},
      {"STRTRAN(SPACE(2000), ' ', 'xyz')", "error 1903: Texto longo demais"},
  });
}

namespace {

// A class whose Init keeps its arguments joined, and answers .F. when asked to.
class WithInit : public Object {
 public:
  std::string class_name() const override { return "WithInit"; }
  std::optional<Value> get(std::string_view member) const override {
    if (text::iequals(member, "received")) return Value(received_);
    return std::nullopt;
  }
  // Arguments are appended in order, numbers cut to whole ones, so 'a', 2 becomes a2. The answer
  // is .F. only when the joined text is exactly "no"; without arguments it is empty and Init
  // succeeds.
  std::optional<Value> call(Session&, std::string_view method, Arguments& args) override {
    if (!text::iequals(method, "Init")) return std::nullopt;
    for (const Value& v : args.values()) received_ += v.is_text() ? v.text() : std::to_string(static_cast<int>(v.number()));
    return Value(received_ != "no");
  }

 private:
  std::string received_;
};

}  // namespace

TEST(Functions, CreateObjectPassesTheFurtherArgumentsToInit) {
  TestSession t;
  t.session.classes().define("WithInit", [](Session&) { return std::make_shared<WithInit>(); });
  // NEWOBJECT has a library and a third argument before those meant for Init, so just 'b' and 3
  // arrive there. When Init answers .F., the caller receives .NULL. and no object.
  expect_cases(t.session, {
      {"CREATEOBJECT('WithInit').received", ""},
      {"CREATEOBJECT('WithInit', 'a', 2).received", "a2"},
      {"NEWOBJECT('WithInit', 'lib.vcx', '', 'b', 3).received", "b3"},
      {"ISNULL(CREATEOBJECT('WithInit', 'no'))", ".T."},
  });
}
