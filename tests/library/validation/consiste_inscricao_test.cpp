/*
 * Puts state registrations through the routines by name, in a test session and through the
 * command-line program, and through the PE rule as a plain function too. The cases pin down an
 * order: an empty registration is refused first, a marker file then accepts whatever is left, and
 * only after that does the rules object judge state, form and digits. What that object records
 * when it is created is shown to the user, while a failure recorded during its check only makes
 * the answer false.
 */
#include "library/validation/consiste_inscricao.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "framework/base/f_pravix.h"
#include "helpers/run_program.h"
#include "library/validation/f_inscricaoEstadual.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using keldora::testing::ScratchFolder;
using keldora::testing::TestSession;
using keldora::testing::write_file;
using platform::Value;
using platform::text::lit;

namespace {

const char* const kInvalida = "Inscrição estadual inválida. Verifique.";

// Hands back the Result unopened, so that a test can tell a refused call from the answer .F.
platform::Result<Value> chama(TestSession& t, std::vector<Value> args) {
  return t.session.routines().call(t.session, "consisteInscricaoEstadual", std::move(args));
}

// Has to run on every new session before a routine is called by name: it registers the routines
// and the rules class, then loads the library they are called from.
void registra(TestSession& t) {
  library::register_inscricao_estadual(t.session);
  t.session.routines().load_library("funcoesprincipal");
}

}  // namespace

TEST(ConsisteInscricaoEstadual, AnswersAndMessages) {
  struct Caso {
    const char* inscricao;
    const char* uf;
    // False silences the message about wrong digits only; the empty, ISENTO and "-.-" rows show
    // their box with it false.
    bool mensagem;
    bool valida;
    const char* caixa;  // the one box shown, or nullptr
  } casos[] = {
      {"110.042.490.114", "SP", true, true, nullptr},
      {" 110.042.490.114 ", "sp", true, true, nullptr},
      {"110.042.490.115", "SP", true, false, kInvalida},
      {"110.042.490.115", "SP", false, false, nullptr},
      {"0321418-40", "PE", false, true, nullptr},
      // Empty as passed: the message whatever tbmensagem says.
      {"", "SP", false, false, kInvalida},
      {"   ", "SP", false, false, kInvalida},
      // What the rules object cannot check is shown as it was recorded, also without tbmensagem,
      // and the invalid-registration message does not follow it.
      {"ISENTO", "SP", false, false,
       "ISENTO não é um número de inscrição estadual: o contribuinte isento não tem inscrição a validar."},
      {"1234567", "BA", true, false, "A inscrição estadual de BA tem 8 ou 9 dígitos; a informada tem 7 dígitos."},
      {"110042490114", "XX", true, false, "UF desconhecida para a inscrição estadual: XX."},
      {"-.-", "SP", false, false, "Inscrição estadual não informada."},  // not empty until stripped
  };
  for (const auto& c : casos) {
    // One session per row, since the boxes of a session add up and the count below must be of this
    // call alone.
    TestSession t;
    registra(t);
    auto r = chama(t, {Value(c.inscricao), Value(c.uf), Value(c.mensagem)});
    ASSERT_TRUE(r.ok()) << c.inscricao;
    EXPECT_EQ(*r, Value(c.valida)) << c.inscricao << " " << c.uf;
    auto caixas = t.ui().boxes();
    if (!c.caixa) {
      EXPECT_TRUE(caixas.empty()) << c.inscricao << " " << c.uf;
      continue;
    }
    ASSERT_EQ(caixas.size(), 1u) << c.inscricao << " " << c.uf;
    EXPECT_EQ(caixas[0].text, lit(c.caixa));
    EXPECT_EQ(caixas[0].title, "");
    EXPECT_EQ(caixas[0].icon, platform::ui::Icon::Information);
    EXPECT_EQ(caixas[0].buttons, platform::ui::Buttons::Ok);
  }
  // A registration kept in a numeric field.
  TestSession t;
  registra(t);
  // The number has to become the text 110042490114, without decimals or exponent, for the 12-digit
  // SP form to fit.
  EXPECT_EQ(*chama(t, {Value(110042490114.0), Value("SP"), Value(true)}), Value(true));
  // 123456797 checks out by hand: 1234567 weighted 8 to 2 gives 112, remainder 2, digit 9;
  // 12345679 weighted 9 to 2 gives 158, remainder 4, digit 7.
  EXPECT_EQ(*t.session.routines().call(t.session, "consisteNovaInscricaoEstadualPE", {Value(123456797.0)}), Value(true));
  // Arguments of a kind the routines do not take stop the call before it runs.
  auto errado = chama(t, {Value("110042490114"), Value("SP"), Value("S")});
  // The third argument is the text "S" where a logical value belongs, so there is an error instead
  // of an answer.
  ASSERT_FALSE(errado.ok());
  EXPECT_EQ(errado.error().code, 11);
  EXPECT_FALSE(t.session.routines().call(t.session, "consisteNovaInscricaoEstadualPE", {Value(true)}).ok());
  // Covers every call made in this session: the two numeric registrations were valid, and the
  // refused calls showed nothing.
  EXPECT_TRUE(t.ui().boxes().empty());
}

TEST(ConsisteInscricaoEstadual, TheMarkerSwitchesTheCheckOff) {
  {
    TestSession t;
    registra(t);
    write_file(t.folder / "NAOVALIDAIE.TXT", "");  // names are found whatever their case, as on Windows
    // Both the length and the state are wrong here, so .T. shows that the marker is honoured
    // before the rules are consulted.
    EXPECT_EQ(*chama(t, {Value("123"), Value("XX"), Value(true)}), Value(true));
    EXPECT_EQ(*chama(t, {Value("ISENTO"), Value("SP"), Value(true)}), Value(true));
    EXPECT_TRUE(t.ui().boxes().empty());
    // The test for an empty registration comes before the search for the marker, and its box
    // appears even with the message flag false.
    EXPECT_EQ(*chama(t, {Value(""), Value("SP"), Value(false)}), Value(false));  // empty still is not
    ASSERT_EQ(t.ui().boxes().size(), 1u);
  }
  // On the search path, after the current folder; a folder that does not exist is passed over.
  ScratchFolder marcas;
  // This folder is not the session's own, so the marker can be found only through the "caminho"
  // setting.
  write_file(marcas / "naoValidaIE.txt", "");
  TestSession t;
  registra(t);
  // The search path is written in Windows form with semicolons, so the scratch folder's path is
  // converted before it is joined in.
  std::string pasta = t.session.paths().to_windows(marcas.path());
  t.session.settings().set("ambiente", "caminho", "C:\\naoExiste;" + pasta);
  EXPECT_EQ(*chama(t, {Value("110.042.490.115"), Value("SP"), Value(true)}), Value(true));
  // With the folder taken off the path, the same session checks again: the marker is looked for on
  // each call and not remembered from the last one.
  t.session.settings().set("ambiente", "caminho", "C:\\naoExiste");
  EXPECT_EQ(*chama(t, {Value("110.042.490.115"), Value("SP"), Value(true)}), Value(false));
}

namespace {

// A rules class of the suite's own put in the place of ours: its check records a failure.
class RegrasQueFalham : public framework::f_pravix {
 public:
  std::string class_name() const override { return "f_inscricaoEstadual"; }
  std::optional<Value> call(platform::Session&, std::string_view method, platform::Arguments&) override {
    if (platform::text::iequals(method, "valida")) {
      excessao()->setExcessao("Tabela de regras indisponível");
      // True on purpose: the routine must look at the recorded failure and not rely on this result
      // alone.
      return Value(true);
    }
    return Value(true);
  }
};

}  // namespace

TEST(ConsisteInscricaoEstadual, AFailureOfTheCheckIsInvalidAndNotShown) {
  TestSession t;
  registra(t);
  // Has to follow registra, so that this definition is the one in force when the routine creates
  // its object by class name.
  t.session.classes().define("f_inscricaoEstadual", [](platform::Session&) { return std::make_shared<RegrasQueFalham>(); });
  // The registration is valid under the real SP rule, so .F. can come only from the failure
  // recorded in the check.
  EXPECT_EQ(*chama(t, {Value("110042490114"), Value("SP"), Value(true)}), Value(false));
  EXPECT_TRUE(t.ui().boxes().empty());
}

TEST(ConsisteNovaInscricaoEstadualPE, TheLastTwoAgainstPositionsOneToEight) {
  // Worked for 0321418-40: 0321418 weighted 8 to 2 gives 73, remainder 7, digit 4; 03214184
  // weighted 9 to 2 gives 100, remainder 1, and 11 - 1 = 10 is written 0. In the 14-digit row the
  // last two are again 40 and the first eight unchanged, so it passes.
  struct Caso {
    const char* inscricao;
    bool valida;
  } casos[] = {
      {"0321418-40", true},
      {"0321418-41", false},
      {" 032141840 ", true},
      {"0321418-4O", false},          // a letter where a digit belongs
      {"03214184999940", true},       // the length is not tested
      {"18.1.001.0000004-9", false},  // the older form is not this rule's
      {"5", false},
      {"", false},
  };
  for (const auto& c : casos) EXPECT_EQ(library::consisteNovaInscricaoEstadualPE(c.inscricao), c.valida) << c.inscricao;
  TestSession t;
  registra(t);
  auto r = t.session.routines().call(t.session, "consisteNovaInscricaoEstadualPE", {Value("0321418-40")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Value(true));
}

TEST(ConsisteInscricaoEstadual, ByNameThroughTheCommandLine) {
  ScratchFolder f;
  write_file(f / "keldora.ini", "");
  // The program started below inherits this variable and so reads the empty settings file, not one
  // of the machine's own.
  setenv("KELDORA_CONFIG", (f / "keldora.ini").c_str(), 1);
  // Runs the program once for all the expressions and returns its standard output. The exit status
  // must be 0 even where an answer is .F.
  auto avaliar = [&](std::vector<std::string> expressoes, std::string* erro = nullptr) {
    expressoes.insert(expressoes.begin(), {KELDORA_PROGRAM, "avaliar"});
    EXPECT_EQ(keldora::testing::run_program(expressoes, f / "saida", f.path(), f / "erro"), 0);
    if (erro) *erro = keldora::testing::read_file(f / "erro");
    return keldora::testing::read_file(f / "saida");
  };
  std::string erro;
  // One line of output per expression, in their order. The third call leaves the message flag out,
  // which the routine accepts.
  EXPECT_EQ(avaliar({"consisteInscricaoEstadual('110.042.490.114', 'SP', .T.)",
                     "consisteInscricaoEstadual('110.042.490.115', 'SP', .F.)",
                     "consisteInscricaoEstadual('P-01100424.3/002', 'SP')",
                     "CREATEOBJECT('f_inscricaoEstadual', 'GO', '201234564').valida()",
                     "CREATEOBJECT('f_inscricaoEstadual', 'SP', 'ISENTO').excessao.getCodigo()",
                     "consisteNovaInscricaoEstadualPE('0321418-40')"},
                    &erro),
            ".T.\n.F.\n.T.\n.T.\nISENTO\n.T.\n");
  EXPECT_EQ(erro, "");
  EXPECT_EQ(avaliar({"consisteInscricaoEstadual('110.042.490.115', 'SP', .T.)"}, &erro), ".F.\n");
  // Without a window the box text goes to the error output, which keeps the answers on standard
  // output clear. The constant is compared as it stands, without lit.
  EXPECT_NE(erro.find(kInvalida), std::string::npos) << erro;  // the terminal speaks UTF-8
  write_file(f / "naoValidaIE.txt", "");
  EXPECT_EQ(avaliar({"consisteInscricaoEstadual('110.042.490.115', 'SP', .T.)"}, &erro), ".T.\n");
  EXPECT_EQ(erro, "");
  // The environment belongs to the whole test process; left set, it would point later tests at a
  // scratch folder.
  unsetenv("KELDORA_CONFIG");
}
