// The menu starters with a real class library (teste.app installed under the names the starters
// ask for) and real programs of the current folder.
#include "library/launch/starters.h"

#include <gtest/gtest.h>

#include "helpers/helpers.h"
#include "library/launch/menu.h"
#include "library/launch/register.h"
#include "platform/expr/expr.h"
#include "platform/files/share.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using namespace keldora::platform;
using keldora::testing::TestSession;
using keldora::testing::read_file;
using keldora::testing::write_file;
namespace fs = std::filesystem;
namespace files = keldora::platform::files;

namespace {

// Exercises the starters that menu items use to open windows, call library objects and launch
// outside programs. Store prepares a session with the launch routines and a "biblioteca" folder
// holding copies of the test library. Tests call a starter by name through eval() or directly in
// C++, then look at what it left behind: the calls the library's objects append to psChamadas, the
// boxes and notices of the test interface, or files written by a helper program that takes the
// place of the real one.
struct Store {
  TestSession t;
  Store() {
    library::register_launch(t.session);
    t.session.routines().load_library("funcoesprincipal");
    fs::create_directories(t.folder / "biblioteca");
    // The copies share one content, so it is the file name that decides whether a starter finds
    // its library. A name missing from this list, such as falta.app, leads to the "Biblioteca não
    // encontrada" message.
    for (const char* name : {"teste.app", "fci.app", "formAuxiliar.app", "keld.app", "EFDApoio.app", "informacao.app",
                             "indenizacao.app"})
      fs::copy_file(TEST_APP, t.folder / "biblioteca" / name);
  }
  Session& session() { return t.session; }
  // Before the first call the variable may not exist, which counts as no calls.
  std::string calls() { return t.session.variables().text("psChamadas").value_or(""); }
  // A failed evaluation is reported with its expression and answered with an empty Value, so the
  // test goes on to its later checks.
  Value eval(const std::string& e) {
    auto v = expr::evaluate_text(t.session, e);
    EXPECT_TRUE(v.ok()) << e << ": " << (v.ok() ? "" : text::to_utf8(v.error().message));
    return v.ok() ? *v : Value();
  }
  // Box texts are turned into UTF-8 so that they can be compared with the plain literals of this
  // source.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& b : t.ui().boxes()) out.push_back(text::to_utf8(b.text));
    return out;
  }
};

}  // namespace

TEST(MenuStarters, LibraryObjectsAreCreatedByNameAndTheirMethodCalled) {
  Store s;
  // The type is read without blanks and case; another type calls nothing.
  s.eval("executaFCI('  gerarfci ')");
  s.eval("executaFCI('retornoFCI')");
  s.eval("executaFCI('outro')");
  // gerarfci leads to executaTelaGeracao and retornoFCI to executaTelaRecepcao. The record keeps
  // the order of the calls, and "outro" has left nothing in it.
  EXPECT_EQ(s.calls(), "f_fci.executaTelaGeracao();f_fci.executaTelaRecepcao();");

  // The record grows with each call, so it is emptied before the next group is compared.
  s.session().variables().assign("psChamadas", Value(""));
  EXPECT_TRUE(s.eval("doFormAPP('abreTela_app', 'f_keld', 'keld.app')").logical());
  // Here the method goes to f_formAuxiliar and the 7 and 'x' are its arguments. In the call above,
  // with a method ending in _app, the second and third arguments name the class and the library.
  EXPECT_TRUE(s.eval("doFormAPP('abreAuxiliar', 7, 'x')").logical());
  // The method text brings its own argument along; the object sees it as GERAR(3), in capitals.
  EXPECT_TRUE(s.eval("executaMetodoApp('gerar(3)', 'fci', 'f_fci')").logical());
  // The number becomes part of the method's name: 2 calls executa2.
  EXPECT_TRUE(s.eval("executaEFDApoio(2)").logical());
  s.eval("alteraStatusSolicitacaoIndenizacao('A')");
  EXPECT_EQ(s.calls(), "f_keld.abreTela_app();f_formAuxiliar.abreAuxiliar(7,x);f_fci.GERAR(3);f_efdApoio.executa2();"
                       "f_indenizacao.alteraStatusSolicitacaoIndenizacao(A);");
  EXPECT_TRUE(s.messages().empty());

  // The object's exception is shown and the starter answers false.
  EXPECT_FALSE(s.eval("doFormAPP('falhaTela_app', 'f_keld', 'keld.app')").logical());
  EXPECT_EQ(s.messages(), std::vector<std::string>{"A tela falhou."});
}

TEST(MenuStarters, MissingArgumentsAndLibrariesAreToldToTheUser) {
  Store s;
  // The empty arguments are told one at a time: with both library and class empty, the message is
  // about the library. The last two cases pass those checks and fail later, one on a file that is
  // absent, the other on a class the existing file lacks.
  struct Case {
    const char* call;
    const char* says;
  } cases[] = {
      {"executaMetodoApp('', 'fci', 'f_fci')", "Método não informado."},
      {"executaMetodoApp('gerar', '', '')", "App não informada."},
      {"executaMetodoApp('gerar', 'fci', '')", "Classe não informada."},
      {"doFormAPP('')", "Método do Form não informado."},
      {"executaMetodoClasse('', 'x')", "Faltou passar o nome da classe ou do método."},
      {"executaMetodoApp('gerar', 'falta', 'f_fci')", "Biblioteca não encontrada: biblioteca\\falta.app"},
      {"doFormAPP('abre_app', 'f_nenhuma', 'keld.app')", "Classe f_nenhuma não encontrada na biblioteca biblioteca\\keld.app."},
  };
  for (const auto& c : cases) {
    // Without clearing, the boxes of earlier cases would be compared as well.
    s.t.ui().clear();
    EXPECT_FALSE(s.eval(c.call).logical()) << c.call;
    EXPECT_EQ(s.messages(), std::vector<std::string>{c.says}) << c.call;
  }
}

TEST(MenuStarters, AClassOfTheProgramRunsUnderANotice) {
  Store s;
  // The class is defined in the session itself, so no library file takes part in this call.
  s.session().classes().define("f_interna", [](Session&) -> ObjectRef {
    auto o = std::make_shared<DynamicObject>("f_interna");
    o->add("feito", Value(false));
    return o;
  });
  // A DynamicObject has no methods: the call fails, the failure is shown, no exception object.
  EXPECT_TRUE(s.eval("executaMetodoClasse('f_interna', 'processa')").logical());
  auto& events = s.t.ui().transcript();
  // Stops the test before events[0] and events[1] could be read past the end.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, ui::UiEvent::Kind::Notice);
  EXPECT_EQ(events[0].text, "Processando. Aguarde...");
  // The notice is taken down although the call failed; otherwise it would stay on the screen.
  EXPECT_EQ(events[1].kind, ui::UiEvent::Kind::ClearNotice);
}

TEST(MenuStarters, TheTimeClockFolderIsAskedForRememberedAndForgottenWhenTheProgramIsGone) {
  Store s;
  auto clock_folder = s.t.folder / "ponto";
  fs::create_directories(clock_folder);
  keldora::testing::program_copy(keldora::testing::helper_program("write_args"), clock_folder / "ponto.exe");
  // Prepares the answer to the folder question before the starter asks it.
  s.t.ui().choose(clock_folder.string());
  library::executaPonto(s.session(), 1);
  // The argument 1 is part of the file's name, and the folder is stored with a closing backslash.
  EXPECT_EQ(read_file(s.t.folder / "caminhoPonto1.TXT"), clock_folder.string() + "\\");
  // The starter must leave the session's current folder as it found it.
  EXPECT_EQ(s.session().paths().current_host(), s.t.folder.path());
  // The next call takes the remembered folder without asking.
  library::executaPonto(s.session(), 1);
  fs::remove(clock_folder / "ponto.exe");
  library::executaPonto(s.session(), 1);
  // With the program gone the third call drops the remembered folder, so a later call is free to
  // ask again.
  EXPECT_FALSE(fs::exists(s.t.folder / "caminhoPonto1.TXT"));
  // One box after three calls means that the first two, which found the program, showed none.
  ASSERT_EQ(s.t.ui().boxes().size(), 1u);
  EXPECT_EQ(s.t.ui().boxes()[0].text, text::lit("Arquivo ponto.exe não encontrado."));
  EXPECT_EQ(s.t.ui().boxes()[0].title, " ");
  // The comparison adds 1 for a folder question and 0 for other events. Three calls give one
  // question, so the third did not ask again either.
  int asked = 0;
  for (const auto& e : s.t.ui().transcript()) asked += e.kind == ui::UiEvent::Kind::FolderChoice;
  EXPECT_EQ(asked, 1);
}

TEST(MenuStarters, OutsideProgramsAreStartedFromTheCurrentFolderOrTheUserTold) {
  Store s;
  // The folder holds no such program yet, so the starter answers false and shows a message.
  EXPECT_FALSE(library::sintegra(s.session(), "01 2026", false));
  library::suporteRemoto(s.session());
  EXPECT_EQ(s.messages(), (std::vector<std::string>{"O arquivo para geração do Sintegra não foi encontrado.",
                                                     "Suporte remoto não está disponível. Entre em contato com a ORVANE."}));
  keldora::testing::program_copy(keldora::testing::helper_program("write_args"), s.t.folder / "exportaSintegra.exe");
  EXPECT_TRUE(library::sintegra(s.session(), "saida.bin 2026", false));
  // The file comes from a separate process, so it has to be waited for before it is read.
  EXPECT_TRUE(keldora::testing::wait_for_file(s.t.folder / "saida.bin"));
  // The argument text was split at the blank: "saida.bin" became the helper's first argument and
  // names the file, "2026" the second, written with a closing zero byte.
  EXPECT_EQ(read_file(s.t.folder / "saida.bin"), std::string("2026") + '\0');

  // The value carries its own quotes. The program's name has to go before the closing one, and an
  // empty name gives the value back unchanged.
  s.session().variables().assign("pUnidadeInicial", Value("\"C:\\KELDORA\\\""));
  EXPECT_EQ(library::unidadeExecutavel(s.session(), "ponto.exe"), "\"C:\\KELDORA\\ponto.exe\"");
  EXPECT_EQ(library::unidadeExecutavel(s.session(), ""), "\"C:\\KELDORA\\\"");
}

TEST(MenuStarters, TheAppointmentManagerStartsOnceAndIsEndedByForce) {
  Store s;
  // The user's name reaches the program as its first argument, so a file name is used here to make
  // the start visible.
  s.session().variables().assign("pUsuario", Value("agenda.bin"));
  // Not running: started with the user (the stand-in writes the file its first argument names).
  keldora::testing::program_copy(keldora::testing::helper_program("write_args"), s.t.folder / "gerenciadorCompromisso.exe");
  library::executaGerenciadorCompromisso(s.session());
  EXPECT_TRUE(keldora::testing::wait_for_file(s.t.folder / "agenda.bin"));

  // Running: its file is held, so it is not started again, and ending it takes it down.
  fs::remove(s.t.folder / "gerenciadorCompromisso.exe");  // the stand-in may still be ending
  auto program = keldora::testing::program_copy("/bin/sleep", s.t.folder / "gerenciadorCompromisso.exe");
  // Removes the trace of the first start, so that the last check speaks of the second half alone.
  fs::remove(s.t.folder / "agenda.bin");
  keldora::testing::Child running({program.string(), "30"});
  bool seen = false;
  // A new process takes a moment to be seen as running; this polls up to 200 times, 10 ms apart,
  // about two seconds.
  for (int i = 0; i < 200 && !seen; ++i, ::usleep(10000)) seen = files::running_program(program);
  ASSERT_TRUE(seen);
  library::executaGerenciadorCompromisso(s.session());
  library::finalizaGerenciadorCompromisso(s.session());
  // Left alone, sleep would end by itself after 30 seconds with status 0. The -1 shows that it was
  // ended from outside.
  EXPECT_EQ(running.wait(), -1) << "killed by a signal";
  EXPECT_FALSE(fs::exists(s.t.folder / "agenda.bin"));
}

namespace {

// The suite's system object, as far as the starters use it.
class SystemObject : public Object {
 public:
  std::string class_name() const override { return "f_sistema"; }
  // Writes down whether setBalcaoNFCe was called with true or false; another method name gets no
  // value.
  std::optional<Value> call(Session&, std::string_view method, Arguments& args) override {
    if (!text::iequals(method, "setBalcaoNFCe")) return std::nullopt;
    calls += args.logical(0) ? "on;" : "off;";
    return Value(true);
  }
  std::string calls;
};

// Writes arguments in the language's notation. A kind not expected here becomes "?" and breaks the
// comparison.
std::string shown(const Value& v) {
  if (v.is_text()) return v.text();
  if (v.is_logical()) return v.logical() ? ".T." : ".F.";
  return "?";
}

}  // namespace

TEST(MenuStarters, TheSuitesWindowsAreOpenedWithTheirArguments) {
  Store s;
  std::string opened;
  // These routines take the place of the windows and append their name and arguments to one
  // string, so a single comparison covers order and arguments. The name is captured by value
  // because the loop variable changes.
  for (const char* window : {"formCtaRecMov7", "formSaiRom1", "formcadproman1antigo", "formcadproman1", "sairdosistema"})
    s.session().routines().define("suite", window, [&opened, window](Session& session, Arguments& a) {
      opened += std::string(window) + "(";
      for (std::size_t i = 0; i < a.count(); ++i) opened += (i ? "," : "") + shown(a[i]);
      opened += ")";
      // This window alone leaves true in vbRetornaNovoCadastro, where the code that opened it can
      // read it.
      if (std::string_view(window) == "formcadproman1") session.variables().assign("vbRetornaNovoCadastro", Value(true));
      opened += ";";
      return Value(true);
    });
  s.session().routines().load_library("suite");
  // The test keeps its own pointer to the object to read its record of calls later.
  auto system = std::make_shared<SystemObject>();
  s.session().variables().assign("poSistema", Value(std::static_pointer_cast<Object>(system)));

  // Blanks and case do not matter: " r " opens the window without arguments, while "P" passes
  // three false values and then P.
  library::executaCtaRecPagCobranca(s.session(), " r ");
  library::executaCtaRecPagCobranca(s.session(), "P");
  library::executaModelo2NFCE(s.session());
  library::executaNovoCadastroProduto(s.session(), false);
  library::executaNovoCadastroProduto(s.session(), true);  // the new window asks for a new login
  // The answer must be queued before the starter that asks the question.
  s.t.ui().answer(ui::Answer::No);
  library::executaManutencao(s.session());
  s.t.ui().answer(ui::Answer::Yes);
  library::executaManutencao(s.session());
  EXPECT_EQ(opened, "formCtaRecMov7();formCtaRecMov7(.F.,.F.,.F.,P);formSaiRom1();formcadproman1antigo(.F.,.F.);"
                    "formcadproman1(.F.,.T.);sairdosistema();");
  // Over the whole run the flag was switched off once and then on again.
  EXPECT_EQ(system->calls, "off;on;");
  auto boxes = s.t.ui().boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].icon, ui::Icon::Question);
  // The second button is the default, so a hasty Enter does not choose the first.
  EXPECT_EQ(boxes[0].default_button, 2);
  EXPECT_NE(boxes[0].text.find(text::lit("Deseja continuar?")), std::string::npos);

  // The sale windows put the session's flags back as they were.
  s.session().variables().declare_public("pbCupomFiscal");
  // Starts from true, so that a value left at false by the starter would be noticed.
  s.session().variables().assign("pbCupomFiscal", Value(true));
  EXPECT_TRUE(library::executaModelo2(s.session()));
  EXPECT_EQ(s.session().variables().logical("pbCupomFiscal"), true);
  EXPECT_EQ(s.session().variables().logical("pLegadoBalcao"), false);
  // The record is searched, not compared whole, because other calls may stand in it too.
  EXPECT_NE(s.calls().find("f_keld.executaFormSaiRom1_app();"), std::string::npos);
}
