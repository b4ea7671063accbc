// Routines of the library called by name. One with an argument of a kind it cannot take fails with
// the language's error 11 before it runs, whichever way it is called.
#include <gtest/gtest.h>

#include <cmath>

#include "library/registry/register.h"
#include "platform/expr/expr.h"
#include "platform/expr/statements.h"
#include "platform/text/text.h"
#include "support/test_session.h"

namespace keldora {
namespace {

using platform::Value;
using testing::TestSession;

// Calls library routines by name and checks that the kinds of their arguments are tested before
// they run. Library is a test session with the whole library registered; it is used through
// expressions, direct calls and DO ... WITH, where a wrong kind must give error 11. The last two
// tests pass objects and arrays, and check what the routine changed in the caller's own data.
struct Library : TestSession {
  Library() { library::register_library(session); }
};

TEST(ArgumentKinds, AWrongKindIsErrorElevenNotAnEmptyAnswer) {
  Library t;
  // Some cases are of the wrong type, others are numbers that do not fit 32 bits. 2147483648 is
  // one above the largest int, and 4294967337 is 2^32 + 41, which would turn into 41 if it were
  // cut to 32 bits.
  struct Case {
    const char* expression;
  } wrong[] = {
      {"CGC(12345678901234)"},
      {"EXTENSO(\"12\")"},
      {"QUEBRADETEXTO(\"abc def\", 1e12, 0)"},
      {"QUEBRADETEXTO(\"abc def\", 3, -1e12)"},
      {"QUEBRADETEXTO(\"abc def\", 2147483648, 0)"},
      {"CAMPOMEMO(\"abc def\", 1e10)"},
      {"VERIF(400638133393)"},
      {"DV_CNAB(\"123\", \"11\")"},
      {"MASCARA(DATE())"},
      {"DIASMES(2, 1e12)"},
      {"SABDOM(\"01/02/2026\")"},
      {"WIN_EXEC(\"ls\", \"sim\")"},
      {"ERROR_ARQUIVO(4294967337, \"x\")"},
      {"barraEAN13(7891000000014)"},
  };
  for (const auto& c : wrong) {
    auto r = platform::expr::evaluate_text(t.session, c.expression);
    // The streamed part is evaluated when the assertion fails, and r then holds a value.
    ASSERT_FALSE(r.ok()) << c.expression << " gave " << r->text_or("?");
    EXPECT_EQ(r.error().code, 11) << c.expression << ": " << r.error().message;
    EXPECT_NE(r.error().message.find("argumento"), std::string::npos) << r.error().message;
  }
}

TEST(ArgumentKinds, TheKindsEachRoutineTakesStillWork) {
  Library t;
  // 2147483647.5 passes because it fits once the fraction is dropped. DIGITO_PONTO and DIASMES
  // take a number or its text. VERIF adds the check digit: for 400638133393 the weights 1 and 3
  // give 20 + 69 = 89, and 1 more reaches 90. DECTOBIN writes the lowest bit first, so 6 gives
  // 01100000.
  struct Case {
    const char* expression;
    Value expected;
  } right[] = {
      {"CGC(\"11222333000181\")", Value(true)},
      {"QUEBRADETEXTO(\"abc\", 10, 0)", Value("abc ")},
      {"QUEBRADETEXTO(\"abc\", 2147483647.5, 0)", Value("abc ")},
      {"DIGITO_PONTO(123)", Value("0012318")},
      {"DIGITO_PONTO(\"123\")", Value("0012318")},
      {"VERIF(\"400638133393\")", Value("4006381333931")},
      {"DIASMES(2, 2024)", Value(29)},
      {"DIASMES(\"2\", \"2000\")", Value(29)},
      {"DECTOBIN(6)", Value("01100000")},
  };
  for (const auto& c : right) {
    auto r = platform::expr::evaluate_text(t.session, c.expression);
    ASSERT_TRUE(r.ok()) << c.expression << ": " << r.error().message;
    EXPECT_EQ(*r, c.expected) << c.expression;
  }
}

TEST(ArgumentKinds, CallsFromTheHostAndDoWithAreCheckedTheSameWay) {
  Library t;
  auto& routines = t.session.routines();
  auto by_call = routines.call(t.session, "EXTENSO", {Value("12")});
  ASSERT_FALSE(by_call.ok());
  EXPECT_EQ(by_call.error().code, 11);
  // The message names the routine and the position of the argument, counted from 1.
  EXPECT_EQ(by_call.error().message, platform::text::lit("Argumento inválido em EXTENSO(): o argumento 1 deve ser número"));

  platform::expr::StatementRunner runner(t.session);
  // The second argument is the one refused; 1e12 does not fit an int.
  auto by_do = runner.run("DO QUEBRADETEXTO WITH \"abc\", 1e12, 0");
  ASSERT_FALSE(by_do.ok());
  EXPECT_EQ(by_do.error().code, 11);
}

TEST(ArgumentKinds, ARoutineDeclaresWhatItTakesAndOmittedArgumentsAreFree) {
  TestSession t;
  auto& routines = t.session.routines();
  // Counts the runs of the two routines. A refused call must leave it unchanged, which is how the
  // test knows that the check comes first.
  int ran = 0;
  // As the calls below show, the first argument may be text or number, the second must be a number
  // that fits an int, and the third is free. A fourth is accepted although three names are given.
  routines.define("m", "takes", [&](platform::Session&, platform::Arguments&) { return Value(++ran); },
                  {"a", "b", "c"}, "CN I  *");
  routines.define("m", "anything", [&](platform::Session&, platform::Arguments&) { return Value(++ran); }, {"a"});
  routines.set_main_module("m");
  EXPECT_TRUE(routines.call(t.session, "takes", {Value("x"), Value(3), Value::null()}).ok());
  // Null passes whatever kind the place asks for.
  EXPECT_TRUE(routines.call(t.session, "takes", {Value::null(), Value::null()}).ok());
  EXPECT_TRUE(routines.call(t.session, "takes", {Value(1.5)}).ok());
  EXPECT_TRUE(routines.call(t.session, "takes", {}).ok());
  // -2147483648 is the lowest int and still fits.
  EXPECT_TRUE(routines.call(t.session, "takes", {Value("x"), Value(-2147483648.0), Value(true), Value(1)}).ok());
  // Without a list of kinds nothing is checked, so even NaN gets through.
  EXPECT_TRUE(routines.call(t.session, "anything", {Value(std::nan(""))}).ok());
  EXPECT_EQ(ran, 6);
  // The first case has a logical where text or number is asked; the others fail on the second
  // argument with NaN, a number too large and a number written as text.
  for (auto args : {std::vector<Value>{Value(true)}, std::vector<Value>{Value("x"), Value(std::nan(""))},
                    std::vector<Value>{Value("x"), Value(1e300)}, std::vector<Value>{Value("x"), Value("3")}}) {
    auto r = routines.call(t.session, "takes", args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, 11);
  }
  EXPECT_EQ(ran, 6);
}

}  // namespace
}  // namespace keldora

namespace keldora {
namespace {

// A list control as the suite's windows give it to routines: ListIndex, ListCount,
// DisplayValue and List(n).
class TestList : public platform::Object {
 public:
  std::string class_name() const override { return "ComboBox"; }
  // Member names are compared without regard to case. A name the control does not know gives no
  // value.
  std::optional<Value> get(std::string_view m) const override {
    if (platform::text::iequals(m, "ListIndex")) return Value(index);
    if (platform::text::iequals(m, "ListCount")) return Value(static_cast<double>(items.size()));
    if (platform::text::iequals(m, "DisplayValue")) return Value(shown);
    return std::nullopt;
  }
  // Nothing but ListIndex can be set, and only to a number, so a routine can move the selection
  // but not change the items.
  bool set(std::string_view m, const Value& v) override {
    if (!platform::text::iequals(m, "ListIndex") || !v.is_number()) return false;
    index = static_cast<int>(v.number());
    return true;
  }
  std::optional<Value> call(platform::Session&, std::string_view m, platform::Arguments& a) override {
    if (!platform::text::iequals(m, "List")) return std::nullopt;
    auto n = static_cast<std::size_t>(a.number(0));
    // List(n) counts from 1, so item n sits at n - 1. Zero and numbers past the end give empty
    // text.
    return Value(n >= 1 && n <= items.size() ? items[n - 1] : std::string());
  }
  std::vector<std::string> items;
  std::string shown;
  int index = 0;
};

TEST(ReachableByName, ListindexEscSelectsTheItemTheControlShows) {
  Library t;
  // With nothing selected the shown text is matched as a beginning: "Ver" finds item 2. Text that
  // matches no item selects item 1, and an index already set stays, even though "Ver" would lead
  // to 2.
  struct Case {
    std::string shown;
    int index_before;
    int index_after;
  } cases[] = {{"Ver", 0, 2}, {"Versão cript", 0, 2}, {"nada disso", 0, 1}, {"Ver", 1, 1}};
  for (const auto& c : cases) {
    auto list = std::make_shared<TestList>();
    list->items = {"Nao atualizar Fiscal", "Versão criptografada"};
    list->shown = c.shown;
    list->index = c.index_before;
    // The variable and the test share one object, so the index set by the routine can be read from
    // list.
    t.session.variables().assign("oLista", Value(platform::ObjectRef(list)));
    auto r = platform::expr::evaluate_text(t.session, "LISTINDEX_ESC(oLista)");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(list->index, c.index_after) << c.shown;
  }
  auto wrong = platform::expr::evaluate_text(t.session, "LISTINDEX_ESC(\"lista\")");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().code, 11);
}

TEST(ReachableByName, SetArrayExcessaoRecordsAndTranslatesTheCallersArray) {
  Library t;
  platform::expr::StatementRunner runner(t.session);
  std::string out;
  // Collects what the ? lines print.
  runner.set_output([&](std::string_view s) { out += s; });
  auto ran = runner.run(
      "psBancoDados = \"SQL\"\n"
      "DIMENSION laErro(1, 7)\n"
      "laErro(1, 1) = 1526\n"
      "laErro(1, 2) = \"ERROR: value too long\"\n"
      "laErro(1, 4) = \"22001\"\n"
      "oErro = CREATEOBJECT(\"f_excessao\")\n"
      "oErro.setArrayExcessao(@laErro)\n"
      "? oErro.ocorreuExcessao(), oErro.ErrorNo\n"
      "? oErro.Message\n"
      "? laErro(1, 2)\n"
      "DIMENSION laUma(1)\n"
      "laUma(1) = 5\n"
      "oOutro = CREATEOBJECT(\"f_excessao\")\n"
      "oOutro.setArrayExcessao(@laUma)\n"
      "? oOutro.ocorreuExcessao()\n");
  ASSERT_TRUE(ran.ok()) << ran.error().message;
  const std::string translated = platform::text::lit("Tamanho do texto inválido. Verifique os textos informados.");
  // The @ passes the array itself, so the translated text also replaces the message in laErro(1,
  // 2). The one-element array does not count as an error and gives .F. The line break comes before
  // each ? but the first, hence none at the end.
  EXPECT_EQ(out, ".T. 1526\n" + translated + "\n" + translated + "\n.F.");
}

}  // namespace
}  // namespace keldora
