// Access rights by cost centre on each back end, with a scripted person at the password window.
#include "library/business/acesso.h"

#include <filesystem>

#include "framework/criptografia/f_criptografia.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

namespace text = platform::text;
namespace ui = platform::ui;
using platform::Value;

// "AB12" and "XYZ" as the suite's programs store them (two digits per character).
constexpr const char* kSenhaAB12 = "65664950";
// Decimal character codes side by side: X is 88, Y is 89 and Z is 90.
constexpr const char* kSenhaXYZ = "888990";

// Centre 01 has a main password and a second one but an empty first; centre 02 has none. The
// restriction rows pair a blocked flag with a DEPENSENHA code, and the tests combine the two to
// reach each outcome. Changing a row here changes what several tests below expect.
class Acesso : public SuiteTablesTest {
 protected:
  void SetUp() override {
    SuiteTablesTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked before any table is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    insert("centro_custo", {{"centr", Value("01")}, {"senha", Value(kSenhaAB12)}, {"senha1", Value("")},
                            {"senha2", Value(kSenhaXYZ)}});
    insert("centro_custo", {{"centr", Value("02")}, {"senha", Value("")}, {"senha1", Value("")}, {"senha2", Value("")}});
    // As the cases below show, "O" and blank ask for the main password, "1" to "3" for a numbered
    // one, and "N" on a blocked row refuses without asking.
    struct { const char* restr; bool bloqu; const char* depende; } restricoes[] = {
        {"LIVRE", false, "N"}, {"SEMSENHA", true, "N"}, {"PRINCIPAL", true, "O"}, {"BRANCO", true, " "},
        {"SEGUNDA", true, "2"}, {"PRIMEIRA", true, "1"}, {"TERCEIRA", true, "3"},
    };
    for (const auto& r : restricoes)
      insert("cadcenrestr", {{"centr", Value("01")}, {"restr", Value(r.restr)}, {"bloqu", Value(r.bloqu)},
                             {"depensenha", Value(r.depende)}});
    insert("cadcenrestr", {{"centr", Value("02")}, {"restr", Value("PRINCIPAL")}, {"bloqu", Value(true)},
                           {"depensenha", Value("O")}});
    // The password is read from the record this alias is positioned on, so the tests start on
    // centre 01 and move it when they need another centre.
    open_as_host("centro_custo", "CENTRO_CUSTO");
    position("CENTRO_CUSTO", "centr", Value("01"));
  }

  // Counts the password windows in the transcript, which covers only what happened since the last
  // clear.
  std::size_t windows() {
    std::size_t n = 0;
    for (const auto& e : ui().transcript())
      if (e.kind == ui::UiEvent::Kind::Password) ++n;
    return n;
  }
};

// An empty typed list means that no window may open. The box texts carry the icon first, "!" for
// an exclamation, so a message shown with the wrong icon also fails.
TEST_P(Acesso, RestrictionsReleaseRefuseOrAskForTheirPassword) {
  const std::string invalida = "!||Senha inválida!";
  struct Case {
    const char* restr;
    std::vector<std::optional<std::string>> typed;  // nullopt: Escape
    const char* mensagem;
    bool expected;
    std::size_t windows;
    std::vector<std::string> boxes;
  } cases[] = {
      {"NENHUMA", {}, "", true, 0, {}},  // no restriction row at all
      {"LIVRE", {}, "", true, 0, {}},    // not blocked, whatever DEPENSENHA says
      {"SEMSENHA", {}, "", false, 0, {}},  // refused silently
      {"PRINCIPAL", {"ab12"}, "", true, 1, {}},  // typed in lower case: the box makes it upper case
      {"PRINCIPAL", {"AB13"}, "", false, 1, {invalida}},
      {"PRINCIPAL", {""}, "", false, 1, {invalida}},
      {"PRINCIPAL", {std::nullopt}, "", false, 1, {}},  // closed without OK: nothing compared
      {"BRANCO", {"AB12"}, "", true, 1, {}},         // blank: the main password
      {"SEGUNDA", {"XYZ"}, "Operação restrita", true, 1, {"!||Operação restrita"}},
      {"SEGUNDA", {"AB12"}, "", false, 1, {invalida}},  // the main one does not open the second
      {"PRIMEIRA", {}, "Operação restrita", true, 0, {}},  // the centre has no such password
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restr);
    for (const auto& t : c.typed) ui().type_password(t);
    // Drops the events of the previous case, so windows() counts this case alone. The answer
    // queued just above survives the clear, otherwise the cases that expect a right password to be
    // accepted would fail.
    ui().clear();
    EXPECT_EQ(library::ACESSOPARAMETROS(session(), "01", c.restr, text::lit(c.mensagem)), c.expected);
    EXPECT_EQ(windows(), c.windows);
    std::vector<std::string> boxes;
    for (const auto& b : c.boxes) boxes.push_back(b);
    EXPECT_EQ(shown(), boxes);
  }
}

TEST_P(Acesso, TheMessageComesBeforeTheWindowAndTheWindowIsTheSuitesOwn) {
  ui().type_password("XYZ");
  ASSERT_TRUE(library::ACESSOPARAMETROS(session(), "01", "SEGUNDA", "Confirme"));
  const auto& t = ui().transcript();
  // Exactly two events, so a right password brings no further box; the assertion also guards the
  // indexing below.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].kind, ui::UiEvent::Kind::MessageBox);
  EXPECT_EQ(t[0].box.icon, ui::Icon::Exclamation);
  EXPECT_EQ(t[1].kind, ui::UiEvent::Kind::Password);
  EXPECT_EQ(t[1].password.title, "Senha");
  EXPECT_EQ(t[1].password.label, text::lit("Entre com a senha ou passe o cartão"));
  EXPECT_EQ(t[1].password.max_length, 5u);
  EXPECT_TRUE(t[1].password.upper_case);
}

// Each call asks once; the caller asks again, and a wrong try leaves no trace of what was typed.
TEST_P(Acesso, ARetryAfterAWrongPasswordAsksAgainAndNothingTypedIsKept) {
  // Five letters, the most the window accepts, so the text isn't shortened and the search for it
  // in the transcript below is meaningful.
  ui().type_password("SEGRE");
  ui().type_password("AB12");
  EXPECT_FALSE(library::ACESSOPARAMETROS(session(), "01", "PRINCIPAL"));
  EXPECT_TRUE(library::ACESSOPARAMETROS(session(), "01", "PRINCIPAL"));
  EXPECT_EQ(windows(), 2u);
  // Looks in both the event text and the box text, so that an error message quoting the wrong
  // password would be caught too.
  for (const auto& e : ui().transcript()) {
    EXPECT_EQ(e.text.find("SEGRE"), std::string::npos);
    EXPECT_EQ(e.box.text.find("SEGRE"), std::string::npos);
  }
  EXPECT_EQ(shown(), std::vector<std::string>{"!||Senha inválida!"});
  // The passwords stay in the suite's form.
  auto c = connect();
  ASSERT_TRUE(c->executa(session(), "SELECT senha, senha2 FROM centro_custo WHERE centr = '01'", "lido"));
  EXPECT_EQ(field("lido", "senha"), Value(kSenhaAB12));
  EXPECT_EQ(field("lido", "senha2"), Value(kSenhaXYZ));
  // Ties the constant to the suite's own routine: if the stored form changed, this would fail
  // along with the comparisons that depend on it.
  EXPECT_EQ(framework::ENCRIPTA(session(), "AB12"), kSenhaAB12);
}

// The password fields are those of the positioned cost centre, whatever centre is asked about.
TEST_P(Acesso, ThePasswordIsThatOfThePositionedCentre) {
  // Centre 02 has a blocked PRINCIPAL row that asks for the main password, but its password field
  // is empty, so access is granted without a window.
  position("CENTRO_CUSTO", "centr", Value("02"));
  EXPECT_TRUE(library::ACESSOPARAMETROS(session(), "02", "PRINCIPAL"));  // no main password: no window
  EXPECT_TRUE(library::SENHA_CENTRO(session()));
  EXPECT_EQ(windows(), 0u);
  // Without a positioned centre no password can be checked: refused.
  auto* t = cursor("CENTRO_CUSTO");
  // Skipping one past the last record leaves the table at end of file, where there is no current
  // centre.
  ASSERT_TRUE(t->go_bottom().ok() && t->skip(1).ok());
  EXPECT_FALSE(library::ACESSOPARAMETROS(session(), "01", "PRINCIPAL"));
  EXPECT_EQ(shown(), std::vector<std::string>{"x||Centro de custo não encontrado."});
  // A password field the table does not have releases nothing either.
  position("CENTRO_CUSTO", "centr", Value("01"));
  EXPECT_FALSE(library::ACESSOPARAMETROS(session(), "01", "TERCEIRA"));
  // One box again, not two: the earlier shown() had already taken the "not found" message.
  EXPECT_EQ(shown().size(), 1u);
  EXPECT_EQ(windows(), 0u);
}

TEST_P(Acesso, ResultSetsAndTheSelectedAreaAreLeftAsTheyWere) {
  auto& data = platform::tables::data_session(session());
  // Area 7 is selected so that a check which forgets to restore the selection is noticed; the list
  // of used areas reveals a result set left open.
  ASSERT_TRUE(data.select(7).ok());
  auto areas = data.used_areas();
  ui().type_password("AB12");
  EXPECT_TRUE(library::ACESSOPARAMETROS(session(), "01", "PRINCIPAL"));
  EXPECT_FALSE(library::PARAMETROLIBERADO(session(), "01", "SEMSENHA"));
  EXPECT_EQ(data.used_areas(), areas);
  EXPECT_EQ(data.selected(), 7);
  // A result set of the caller's stays open.
  auto c = connect();
  ASSERT_TRUE(c->executa(session(), "SELECT depensenha, bloqu FROM cadcenrestr WHERE restr = 'LIVRE'", "RESTRICAO"));
  // Selects area 7 again after the query, so the final check doesn't depend on which area the
  // query left selected.
  ASSERT_TRUE(data.select(7).ok());
  EXPECT_TRUE(library::PARAMETROLIBERADO(session(), "01", "LIVRE", "RESTRICAO"));
  EXPECT_TRUE(data.used("RESTRICAO"));
  EXPECT_EQ(data.selected(), 7);
}

TEST_P(Acesso, AFailedQueryShowsTheExceptionAndReleasesNothing) {
  // The LTB back end keeps the table as a file in the test folder, while the others drop it by
  // SQL. Either way the restriction query can no longer succeed.
  if (GetParam() == BackEnd::LTB) std::filesystem::remove(test().folder / "cadcenrestr.dbf");
  else run("DROP TABLE cadcenrestr");
  EXPECT_FALSE(library::ACESSOPARAMETROS(session(), "01", "LIVRE"));
  EXPECT_FALSE(library::PARAMETROLIBERADO(session(), "01", "LIVRE"));
  auto boxes = shown();
  // One box for each of the two calls. LIVRE is normally released, so both refusals come from the
  // failed query and not from the restriction.
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(windows(), 0u);
}

// The calling window gets its keyboard shortcuts back when the password window closes.
TEST_P(Acesso, TheCallingWindowInstallsItsShortcutsAgain) {
  struct Janela : platform::Object {
    int teclas = 0;
    std::string class_name() const override { return "formVenda"; }
    std::optional<Value> call(platform::Session&, std::string_view m, platform::Arguments&) override {
      if (!text::iequals(m, "TECLAS")) return std::nullopt;
      ++teclas;
      return Value(true);
    }
  };
  auto janela = std::make_shared<Janela>();
  // SENHA_CENTRO receives the window's name as text, so the object has to be reachable through a
  // public variable of that name.
  session().variables().declare_public("formVenda");
  session().variables().assign("formVenda", Value(std::static_pointer_cast<platform::Object>(janela)));
  ui().type_password("AB12");
  ui().type_password(std::nullopt);
  EXPECT_TRUE(library::SENHA_CENTRO(session(), std::string("formVenda")));
  EXPECT_FALSE(library::SENHA_CENTRO(session(), std::string("formVenda")));
  // Two calls, one after the right password and one after Escape: the shortcuts come back whether
  // or not access was granted.
  EXPECT_EQ(janela->teclas, 2);
}

TEST_P(Acesso, ThePriceCodeTakesTheCompanysLettersForEachDigit) {
  Row empresa{{"empre", Value("001")}, {"quebrconco", Value(true)}};
  const char* letras = "QWERTYUIOP";  // ENCR0 = Q, ENCR1 = W, ...
  // Fills the fields encr0 to encr9 with one letter each, so digit 0 becomes Q and digit 9 becomes
  // P.
  for (int d = 0; d < 10; ++d) empresa.push_back({"encr" + std::to_string(d), Value(std::string(1, letras[d]))});
  insert("cadusu", empresa);
  open_as_host("cadusu", "cadUsu");
  position("cadUsu", "empre", Value("001"));
  // The value is written with two decimals, without point or sign, and each digit is then
  // replaced. 1234.5 gives 123450 and so WERTYQ; -12 gives 1200 and so WEQQ; 0.125 rounds up to
  // 0.13, whose digits 013 give QWR. Zero keeps one digit before the decimals, hence three
  // letters.
  struct { double valor; const char* codigo; } cases[] = {
      {1234.5, "WERTYQ"}, {-12, "WEQQ"}, {0, "QQQ"}, {0.125, "QWR"}, {99999999999.99, "PPPPPPPPPPPPP"},
  };
  for (const auto& c : cases) EXPECT_EQ(library::ENCRIPTA_PRECO(session(), c.valor), c.codigo) << c.valor;
  EXPECT_EQ(library::ACESSO("qualquer"), "   ");
}

// Runs each TEST_P above once per back end, with the back end's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(AllBackEnds, Acesso, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return PrintToString(info.param); });

TEST(SenhaEmTempoConstante, ComparesWholeTexts) {
  EXPECT_TRUE(library::iguaisEmTempoConstante("65664950", "65664950"));
  EXPECT_TRUE(library::iguaisEmTempoConstante("", ""));
  // A prefix, a longer text with the same start, a difference in the last character, an empty text
  // and a difference in the first character: an answer based on only part of the text would fail
  // on one of them.
  for (const char* other : {"6566495", "656649500", "65664951", "", "75664950"})
    EXPECT_FALSE(library::iguaisEmTempoConstante("65664950", other)) << other;
}

TEST(SenhaGenerica, GivesWhatWasTypedWithoutSurroundingBlanks) {
  TestSession t;
  t.ui().type_password("  abc d  ");
  t.ui().type_password(std::nullopt);
  // Ten characters more than the window takes, so the result must come back cut to 20. The typed
  // text also returns in upper case, and an inner blank, as in "ABC D", is kept.
  t.ui().type_password(std::string(30, 'x'));
  EXPECT_EQ(library::formSenha2(t.session), "ABC D");
  EXPECT_EQ(library::formSenha2(t.session), "");
  EXPECT_EQ(library::formSenha2(t.session), std::string(20, 'X'));
  ASSERT_EQ(t.ui().transcript().size(), 3u);
  EXPECT_EQ(t.ui().transcript()[0].password.max_length, 20u);
  EXPECT_EQ(t.ui().transcript()[0].password.title, "Senha");
  // With no stored password the window does not open.
  EXPECT_TRUE(library::formSenha(t.session, std::nullopt, std::string("   ")));
  // Still three events: a stored password made only of blanks counts as none, just like the
  // missing one before it.
  EXPECT_EQ(t.ui().transcript().size(), 3u);
}

}  // namespace
}  // namespace keldora::testing
