#include <gtest/gtest.h>

#include "expr_test_support.h"
#include "platform/expr/data_access.h"
#include "platform/expr/expr.h"
#include "support/test_session.h"

using namespace keldora::platform;
using keldora::testing::Case;
using keldora::testing::outcome;
using keldora::testing::TestSession;

namespace {

// Adds the source to the failure text, since the line number would be the same for all rows.
// EXPECT rather than ASSERT lets the remaining rows run after a failure.
void expect_cases(Session& s, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(outcome(s, c.source), c.expected) << c.source;
}

}  // namespace

// Powers group from the left: 2 ^ 3 ^ 2 is 8 ^ 2 = 64, not 2 ^ 9 = 512. The sign is applied after
// the power, so -2 ^ 2 is -4. The remainder follows the divisor's sign: -7 % 3 is -7 + 9 = 2. AND
// binds tighter than OR, or .T. OR .F. AND .F. would end as .F.
TEST(Expressions, PrecedenceAndArithmetic) {
  TestSession t;
  // .NULL. spreads through arithmetic, but a logical operator still answers when the other side
  // decides the result. The last row would give error 1307 if the right side of AND ran after a
  // false left side.
  expect_cases(t.session, {
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"2 ^ 3 ^ 2", "64"},
      {"2 ** 3", "8"},
      {"-2 ^ 2", "-4"},
      {"2 ^ -1", "0.5"},
      {"7 / 2", "3.5"},
      {"10 % 3", "1"},
      {"-7 % 3", "2"},
      {"1 + 1 = 2", ".T."},
      {"1 < 2 AND 2 < 1 OR .T.", ".T."},
      {".T. OR .F. AND .F.", ".T."},
      {".NOT. .T. OR .T.", ".T."},
      {"!.F. .AND. .T.", ".T."},
      {"NOT 1 = 2", ".T."},
      {"1 <> 2 AND 1 != 2 AND 1 # 2", ".T."},
      {"3 >= 3 AND 3 <= 3 AND 4 > 3", ".T."},
      {"0.1 + 0.2", "0.30000000000000004"},
      {"123456789012345", "123456789012345"},
      {"1e15", "1e+15"},
      {".5 * 2", "1"},
      {".NULL. + 1", ".NULL."},
      {".NULL. AND .F.", ".F."},
      {".NULL. OR .T.", ".T."},
      {"IIF(.F., 1 / 0, 2)", "2"},  // the branch not taken is never evaluated
      {".F. AND 1 / 0 = 1", ".F."},
  });
}

// The - operator moves the left text's trailing spaces to the end, so "AB  " - "CD" keeps all six
// characters as "ABCD  ". <> is the opposite of =, not of ==, which is why "ABC" <> "AB" is .F. An
// empty right side satisfies =, while $ does not find an empty text.
TEST(Expressions, TextComparisonAndConcatenation) {
  TestSession t;
  expect_cases(t.session, {
      {"\"AB  \" + \"CD\"", "AB  CD"},
      {"\"AB  \" - \"CD\"", "ABCD  "},
      {"'um' + [dois] + \"tres\"", "umdoistres"},
      {"\"ABC\" = \"AB\"", ".T."},   // = compares as far as the right side reaches
      {"\"AB\" = \"ABC\"", ".F."},
      {"\"ABC\" = \"\"", ".T."},
      {"\"ABC\" == \"AB\"", ".F."},  // == compares exactly
      {"\"AB \" == \"AB\"", ".F."},
      {"\"AB\" == \"AB\"", ".T."},
      {"\"ABC\" <> \"AB\"", ".F."},
      {"\"B\" $ \"ABC\"", ".T."},
      {"\"b\" $ \"ABC\"", ".F."},
      {"\"\" $ \"ABC\"", ".F."},
      {"\"A\" < \"B\"", ".T."},
  });
}

// A number added to a date counts days, and to a datetime seconds: 10:30:00 + 90 is 10:31:30.
// SECONDS() counts from midnight: 15 * 3600 + 15 * 60 + 12 = 54912. GOMONTH falls back to the last
// day of a shorter month, so one month after 31/01/2026 is 28/02/2026.
TEST(Expressions, DatesAndDatetimes) {
  TestSession t;  // the fake clock stands at 21/12/2026 15:15:12
  // An impossible date is error 2034 when written as a literal, but CTOD turns it into an empty
  // date. The year of eleven digits exceeds a 32-bit integer and must end in the same error, not
  // in a wrapped number.
  expect_cases(t.session, {
      {"{^2026-12-21}", "21/12/2026"},
      {"{21/12/2026}", "21/12/2026"},
      {"{}", "  /  /    "},
      {"EMPTY({})", ".T."},
      {"{^2026-12-21} + 10", "31/12/2026"},
      {"{^2026-12-21} - 21", "30/11/2026"},
      {"{^2026-12-21} - {^2026-01-01}", "354"},
      {"{^2026-12-21} > {^2026-12-20}", ".T."},
      {"{^2026-12-21 10:30:00}", "21/12/2026 10:30:00"},
      {"{^2026-12-21 10:30:00} + 90", "21/12/2026 10:31:30"},
      {"{^2026-12-21 10:30:00} - {^2026-12-21 10:00:00}", "1800"},
      {"DATE()", "21/12/2026"},
      {"DATETIME()", "21/12/2026 15:15:12"},
      {"TIME()", "15:15:12"},
      {"SECONDS()", "54912"},
      {"DTOC({^2026-12-21})", "21/12/2026"},
      {"DTOC({^2026-12-21}, 1)", "20261221"},
      {"DTOS({^2026-12-21})", "20261221"},
      {"CTOD(\"21/12/2026\") = {^2026-12-21}", ".T."},
      {"EMPTY(CTOD(\"31/02/2026\"))", ".T."},
      {"TTOC({^2026-12-21 15:15:12})", "21/12/2026 03:15:12 PM"},
      {"TTOC({^2026-12-21 15:15:12}, 1)", "20261221151512"},
      {"DAY({^2026-12-21}) + MONTH({^2026-12-21}) + YEAR({^2026-12-21})", "2059"},
      {"DOW({^2026-12-21})", "2"},
      {"CDOW({^2026-12-21}) + ' ' + CMONTH({^2026-12-21})", "Monday December"},
      {"GOMONTH({^2026-01-31}, 1)", "28/02/2026"},
      {"GOMONTH({^2026-03-31}, -13)", "28/02/2025"},
      {"{21/12/2026 10:30 PM}", "21/12/2026 22:30:00"},
      {"{^2026/12/21 12:05 AM}", "21/12/2026 00:05:00"},
      {"{^2026-02-30}", "error 2034: Data inválida: {^2026-02-30}"},
      {"{^2026-12-21 x}", "error 2034: Data inválida: {^2026-12-21 x}"},
      {"{^99999999999-1-1}", "error 2034: Data inválida: {^99999999999-1-1}"},
  });
}

// Positions in the messages count from 1, and a missing operand is reported just past the end: "1
// +" has three characters, so the position is 4.
TEST(Expressions, ErrorsNameTheirCause) {
  TestSession t;
  // Three elements make vtipo(4) the first subscript out of range.
  t.session.variables().dimension("vtipo", 3);
  expect_cases(t.session, {
      {"lnNaoExiste + 1", "error 12: Variável não encontrada: lnNaoExiste"},
      {"naoExiste(1)", "error 1: Função não encontrada: naoExiste"},
      {"ALLTRIM(1)", "error 11: Argumento inválido em ALLTRIM(): o argumento 1 deve ser texto"},
      {"1 + \"a\"", "error 107: Tipos incompatíveis no operador +"},
      {".T. AND 1", "error 107: Tipos incompatíveis no operador AND"},
      {"1 / 0", "error 1307: Divisão por zero"},
      {"vtipo(4)", "error 31: Índice fora dos limites do vetor vtipo"},
      {"SUBSTR(\"a\")", "error 1229: Faltam argumentos em SUBSTR()"},
      {"CHR(1, 2)", "error 1230: Argumentos demais em CHR()"},
      {"1 +", "error 10: Erro de sintaxe: expressão incompleta na posição 4 em \"1 +\""},
      {"(1", "error 10: Erro de sintaxe: expressão incompleta na posição 3 em \"(1\""},
      {"\"abc", "error 10: Erro de sintaxe: texto sem fim em \"\"abc\""},
      {"1 2", "error 10: Erro de sintaxe: símbolo inesperado na posição 3 em \"1 2\""},
      {"", "error 10: Erro de sintaxe: expressão vazia em \"\""},
      {"&lcNada + 1", "error 12: Macro sem variável de texto: &lcNada"},
  });
}

// The four texts nest in different ways: a chain of operators, parentheses, signs and member
// accesses. Compiling has to refuse them itself, because a recursive walk 5000 levels deep could
// exhaust the stack, which no error result can report.
TEST(Expressions, DeepTextsAreRefusedNotOverflowed) {
  TestSession t;
  std::string sum;
  for (int i = 0; i < 5000; ++i) sum += "1+";
  for (const std::string& deep : {sum + "1", std::string(5000, '(') + "1" + std::string(5000, ')'),
                                  std::string(5000, '-') + "1", "a" + [] { std::string s; for (int i = 0; i < 5000; ++i) s += ".b"; return s; }()}) {
    auto e = expr::compile(deep);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().code, 10);
    EXPECT_NE(text::to_utf8(e.error().message).find("aninhada demais"), std::string::npos);
  }
  // The lower bound of the limit: 500 additions over 501 ones still have to compile and evaluate.
  std::string ok;
  for (int i = 0; i < 500; ++i) ok += "1+";
  EXPECT_EQ(outcome(t.session, ok + "1"), "501");
}

// The texts here are short, so the limit on their depth does not help: a text that evaluates
// itself and a routine that evaluates its own call grow only while they run.
TEST(Expressions, EndlessNestingIsRefused) {
  TestSession t;
  t.session.variables().assign("lcTexto", Value("EVALUATE(lcTexto)"));
  // The innermost refused evaluation becomes a text value, and the levels above hand it back
  // unchanged. That is why the second row expects the bare message without "error 0: " in front.
  t.session.routines().define("lib", "RECURSA", [](Session& s, Arguments&) {
    auto v = expr::evaluate_text(s, "RECURSA()");
    return v ? *v : Value(text::to_utf8(v.error().message));
  });
  t.session.routines().load_library("lib");
  expect_cases(t.session, {
      {"EVALUATE(lcTexto)", "error 0: Chamadas aninhadas acima do limite"},
      {"RECURSA()", "Chamadas aninhadas acima do limite"},
      {"EVALUATE('1 + 1')", "2"},  // nothing left behind
  });
}

// Splicing replaces characters before names are looked up: &lcCampo + 1 becomes qtd + 1, which is
// 6. In &lcCampo.&lcCampo the dot is used up as the end of the first name, so the two texts join
// into the single name qtdqtd.
TEST(Expressions, MacroSplicing) {
  TestSession t;
  auto& v = t.session.variables();
  v.assign("lcCampo", Value("qtd"));
  v.assign("qtd", Value(5));
  v.assign("C1", Value("100"));
  v.assign("lnNumero", Value(7));
  expect_cases(t.session, {
      {"&lcCampo + 1", "6"},
      {"&lcCampo. * 2", "10"},          // the dot ends the name and goes away
      {"\"X\" + \"&C1\"", "X100"},       // splicing happens inside texts too
      {"\"A&B\"", "A&B"},                // no such variable: left as it is
      {"\"&lnNumero\"", "&lnNumero"},    // not a text: left as it is
      {"&lcCampo.&lcCampo", "error 12: Variável não encontrada: qtdqtd"},
  });
  // Both dots end a name and vanish: P, 100, the comma, 100 and the final 0 give P100,1000.
  EXPECT_EQ(expr::splice(t.session, "P&C1.,&C1.0"), "P100,1000");
}

// The compiled form must hold the name qtd and not its value: the same e gives 2, 4 and 6 as the
// variable goes from 1 to 3.
TEST(Expressions, ParseOnceEvaluateMany) {
  TestSession t;
  auto e = expr::compile("qtd * 2");
  ASSERT_TRUE(e);
  for (int i = 1; i <= 3; ++i) {
    t.session.variables().assign("qtd", Value(i));
    auto v = expr::evaluate(*e, t.session);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->number(), i * 2);
  }
  // A line with & references is spliced at every evaluation.
  expr::Line line("\"P\" + \"&lcPos\"");
  // The third pass goes back to 10, so a form kept from an earlier pass may be used again only
  // when the spliced text matches.
  for (const char* pos : {"10", "20", "10"}) {
    t.session.variables().assign("lcPos", Value(pos));
    auto v = line.evaluate(t.session);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text(), std::string("P") + pos);
  }
}

namespace {

// An object with a member, an assignable member, a method and a nested object, as the
// framework's objects are reached.
class Sample : public Object {
 public:
  std::string class_name() const override { return "amostra"; }
  // No value means that there is no such member, which the evaluator reports as error 1925. Names
  // are compared without regard to case.
  std::optional<Value> get(std::string_view m) const override {
    if (text::iequals(m, "nome")) return Value(nome);
    if (text::iequals(m, "excessao")) return Value(child);
    return std::nullopt;
  }
  // False refuses the assignment; excessao can be read but not set.
  bool set(std::string_view m, const Value& v) override {
    if (!text::iequals(m, "nome")) return false;
    nome = v.text_or();
    return true;
  }
  std::optional<Value> call(Session&, std::string_view m, Arguments& a) override {
    // The text is merely reversed, AB to BA, enough to show that argument and result pass through
    // the call.
    if (text::iequals(m, "encripta")) {
      std::string s = a.text(0);
      return Value(std::string(s.rbegin(), s.rend()));
    }
    if (text::iequals(m, "ocorreuExcessao")) return Value(false);
    if (text::iequals(m, "incrementa")) {
      // Writes to the argument's place in the list. Whether the caller's variable changes with it
      // depends on the @ in the call.
      a.at(0) = Value(a.number(0) + 1);
      return Value(true);
    }
    return std::nullopt;
  }
  std::string nome = "inicial";
  ObjectRef child;
};

}  // namespace

TEST(Expressions, ObjectsMembersAndMethods) {
  TestSession t;
  // o keeps the concrete type next to the reference held by the variable, so that the last check
  // can read nome without going through the evaluator.
  auto o = std::make_shared<Sample>();
  o->child = std::make_shared<Sample>();
  t.session.variables().assign("loObjeto", Value(ObjectRef(o)));
  t.session.variables().assign("n", Value(1));
  // The incrementa rows depend on their order. n starts at 1, the call with @n makes it 2 before
  // the right side of AND reads it, and the call by value then finds it still 2. With the rows
  // exchanged, the by-value one would see 1.
  expect_cases(t.session, {
      {"loObjeto.nome", "inicial"},
      {"loObjeto.encripta(\"AB\")", "BA"},
      {"loObjeto.excessao.ocorreuExcessao()", ".F."},
      {"loObjeto.naoHa", "error 1925: Membro não encontrado: naoHa"},
      {"loObjeto.naoHa()", "error 1925: Membro não encontrado: naoHa()"},
      {"loObjeto.incrementa(@n) AND n = 2", ".T."},  // by reference through a method
      {"loObjeto.incrementa(n) AND n = 2", ".T."},   // by value: n stays 2
  });
  auto target = expr::compile("loObjeto.nome");
  ASSERT_TRUE(target);
  // Assigning through a compiled member access ends in Sample::set.
  ASSERT_TRUE(expr::assign(*target, t.session, Value("novo")));
  EXPECT_EQ(o->nome, "novo");
}

// The parameter is declared as "@tnValor", yet inside an expression the call decides: DOBRA(x)
// leaves x at 5, DOBRA(@x) makes it 10. An element can be passed by reference too, and its
// neighbour stays as it was.
TEST(Expressions, ByReferenceCallsOfRegisteredRoutines) {
  TestSession t;
  t.session.routines().define("biblioteca", "DOBRA", [](Session&, Arguments& a) {
    a.at(0) = Value(a.number(0) * 2);
    return Value(true);
  }, {"@tnValor"});
  t.session.routines().load_library("biblioteca");
  t.session.variables().assign("x", Value(5));
  t.session.variables().dimension("aValores", 2);
  // Assigning to the bare name of an array fills its elements instead of replacing the array, so
  // both hold 3 before DOBRA turns the second into 6.
  t.session.variables().assign("aValores", Value(3));
  expect_cases(t.session, {
      {"DOBRA(x) AND x = 5", ".T."},
      {"DOBRA(@x) AND x = 10", ".T."},
      {"DOBRA(@aValores(2)) AND aValores(2) = 6 AND aValores(1) = 3", ".T."},
      {"DOBRA(@1)", "error 10: Erro de sintaxe: @ pede o nome de uma variável na posição 9 em \"DOBRA(@1)\""},
  });
}

TEST(Expressions, Arrays) {
  TestSession t;
  auto& grid = t.session.variables().dimension("aGrade", 2, 3);
  // With rows of three cells, (2, 1) is cell (2 - 1) * 3 + 1 = 4, the one that aGrade(4) reads
  // below.
  grid.at(2, 1) = Value("linha 2");
  t.session.variables().dimension("paMora", 3);
  t.session.variables().assign("n", Value(2));
  // compile gets no session, so it cannot know whether paMora(n) is an element or a call; that is
  // settled at use. Here n is 2, and the second element receives 42. Elements without an
  // assignment read as .F.
  auto target = expr::compile("paMora(n)");
  ASSERT_TRUE(target);
  ASSERT_TRUE(expr::assign(*target, t.session, Value(42)));
  expect_cases(t.session, {
      {"paMora(n)", "42"},
      {"paMora[2] + 1", "43"},
      {"paMora(1)", ".F."},
      {"aGrade(2, 1)", "linha 2"},
      {"aGrade(4)", "linha 2"},  // one subscript counts the cells row by row
      {"aGrade(3, 1)", "error 31: Índice fora dos limites do vetor aGrade"},
      {"n(1)", "error 1: Função não encontrada: n"},  // not an array: a call
  });
}

namespace {

// A table engine stand-in with one open work area, "cadpro", current, on record 3 of 10.
class OneArea : public expr::DataAccess {
 public:
  // An empty alias stands for the current area. No value can mean an unknown alias or an unknown
  // field, so this answer alone cannot separate error 13 from error 47; alias_open supplies the
  // difference.
  std::optional<Value> field(std::string_view alias, std::string_view f) override {
    if (!alias.empty() && !text::iequals(alias, "cadpro")) return std::nullopt;
    if (text::iequals(f, "refer")) return Value("R001");
    if (text::iequals(f, "qtd")) return Value(3);
    return std::nullopt;
  }
  bool alias_open(std::string_view alias) override { return text::iequals(alias, "cadpro"); }
  // Fails only for a text that names a closed alias. The message carries no alias at its end,
  // which tells it apart in the table from the "Alias não encontrado: OUTRA" of a qualified field.
  Result<bool> eof(expr::AreaArgument area) override {
    if (area && area->is_text() && !alias_open(area->text())) return make_error(text::lit("Alias não encontrado"), 13);
    return false;
  }
  Result<bool> bof(expr::AreaArgument) override { return false; }
  Result<double> recno(expr::AreaArgument) override { return 3.0; }
  Result<double> reccount(expr::AreaArgument) override { return 10.0; }
  Result<bool> found(expr::AreaArgument) override { return true; }
  Result<bool> deleted(expr::AreaArgument) override { return false; }
  Result<std::string> alias(expr::AreaArgument) override { return std::string("CADPRO"); }
  Result<double> select(expr::AreaArgument) override { return 1.0; }
  // Without an argument the question is about the current area, which is open here; otherwise the
  // argument must be a text naming cadpro.
  Result<bool> used(expr::AreaArgument area) override { return !area || (area->is_text() && alias_open(area->text())); }
};

}  // namespace

TEST(Expressions, FieldsComeBeforeVariables) {
  TestSession t;
  t.session.variables().assign("qtd", Value(99));
  t.session.variables().assign("lsOutra", Value("v"));
  // Before a data access is set, qtd falls to the variable and the area functions give neutral
  // answers, but a qualified name is already an alias error.
  expect_cases(t.session, {{"qtd", "99"}, {"EOF()", ".F."}, {"RECNO()", "0"}, {"USED()", ".F."},
                           {"cadpro.refer", "error 13: Alias não encontrado: CADPRO"}});
  t.session.extension<expr::DataAccessSlot>().access = std::make_shared<OneArea>();
  // The same session and the same source now give 3 instead of 99 for qtd. lsOutra shows the way
  // back: field() has no value for it, so the variable answers.
  expect_cases(t.session, {
      {"qtd", "3"},         // the field of the current work area hides the variable
      {"m.qtd", "99"},      // m. always names the variable
      {"m->qtd", "99"},
      {"lsOutra", "v"},
      {"cadpro.refer + cadpro->refer", "R001R001"},
      {"cadpro.naoHa", "error 47: Campo não encontrado: cadpro.naoHa"},
      {"outra.refer", "error 13: Alias não encontrado: OUTRA"},
      {"STR(RECNO(), 2) + '/' + STR(RECCOUNT(), 2)", " 3/10"},
      {"EOF('cadpro') OR BOF() OR DELETED()", ".F."},
      {"EOF('outra')", "error 13: Alias não encontrado"},
      {"ALIAS() + IIF(USED('cadpro') AND FOUND(), ' aberto', '')", "CADPRO aberto"},
  });
}
