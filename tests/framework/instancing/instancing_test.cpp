/*
 * Creates objects by class name and library name and checks where the library is looked for. An
 * installed library comes from the biblioteca folder of the session's folder, a .kmd name stands
 * for classes the program has registered itself, and the development environment searches the
 * developer's tree through localizaPasta, which remembers its finds in a table. Failures leave a
 * null object and a message in the excessao given; called by name without an object to hold it,
 * novaInstancia shows the message in a box.
 */
#include "framework/instancing/novaInstancia.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/base/f_pravix.h"
#include "platform/expr/expr.h"
#include "platform/expr/statements.h"
#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using namespace keldora::platform;
using keldora::testing::TestSession;
using keldora::testing::read_file;
using keldora::testing::write_file;
namespace fs = std::filesystem;

namespace {

// A session in a folder of its own with the instancing routines ready to be called by name. No
// biblioteca folder exists until install or the test makes one, which the .kmd test relies on.
struct Installation {
  std::unique_ptr<TestSession> t;
  explicit Installation(const std::string& settings = {}) {
    t = std::make_unique<TestSession>(*Settings::parse(settings));
    framework::register_instancing(t->session);
    t->session.routines().load_library("funcoesprincipal");
  }
  Session& session() { return t->session; }
  fs::path folder() const { return t->folder.path(); }
  void install(const fs::path& from, const std::string& as) {
    fs::create_directories(folder() / "biblioteca");
    fs::copy_file(from, folder() / "biblioteca" / as, fs::copy_options::overwrite_existing);
  }
  // A failed evaluation marks the test as failed and gives an empty Value, so the checks after it
  // still run.
  Value eval(const std::string& e) {
    auto v = expr::evaluate_text(session(), e);
    EXPECT_TRUE(v.ok()) << e << ": " << (v.ok() ? "" : v.error().message);
    return v.ok() ? *v : Value();
  }
};

std::string lit(std::string_view s) { return text::lit(s); }

}  // namespace

TEST(NovaInstancia, CreatesTheClassOfAnInstalledLibraryAndCallsItsMethods) {
  Installation in;
  in.install(TEST_APP, "teste.app");
  framework::f_excessao excessao;
  auto object = framework::novaInstancia(in.session(), "f_teste", "teste.app", excessao);
  ASSERT_NE(object, nullptr);
  EXPECT_FALSE(excessao.ocorreuExcessao());
  EXPECT_EQ(object->class_name(), "f_teste");

  // By name, as the suite's code does; the library's name and the class's ignore case.
  expr::StatementRunner runner(in.session());
  // The variable set by this statement lives in the session, which is why the later eval calls can
  // use loTeste.
  ASSERT_TRUE(runner.run("loTeste = novaInstancia(\"F_TESTE\", \"TESTE.APP\")").ok());
  EXPECT_EQ(in.eval("loTeste.soma(2, 3)").number(), 5);
  // A method of the library that fails records it in the object's own excessao.
  EXPECT_FALSE(in.eval("loTeste.falha()").logical());
  EXPECT_TRUE(in.eval("loTeste.excessao.ocorreuExcessao()").logical());
}

TEST(NovaInstancia, EveryBrokenLibraryIsAClearErrorOfTheCaller) {
  Installation in;
  fs::create_directories(in.folder() / "biblioteca");
  in.install(TEST_APP, "teste.app");
  in.install(NO_ENTRY_APP, "sem_entrada.app");
  write_file(in.folder() / "biblioteca/texto.app", "isto nao e uma biblioteca\n");
  auto real = read_file(TEST_APP);
  // The first third of a real library still begins like one, so this covers a file cut short,
  // while texto.app covers one that was never a library.
  write_file(in.folder() / "biblioteca/cortada.app", real.substr(0, real.size() / 3));
  fs::create_directories(in.folder() / "fora");
  fs::copy_file(TEST_APP, in.folder() / "fora/fora.app");
  // The link leads to a sound library, so only its place outside biblioteca can make it fail. It
  // is reported just like a missing file.
  fs::create_symlink(in.folder() / "fora/fora.app", in.folder() / "biblioteca/ligada.app");

  struct Case {
    const char* classe;
    const char* biblioteca;
    const char* says;
  } cases[] = {
      {"f_teste", "falta.app", "Biblioteca não encontrada: biblioteca\\falta.app"},
      {"f_teste", "texto.app", "A biblioteca biblioteca\\texto.app está danificada"},
      {"f_teste", "cortada.app", "A biblioteca biblioteca\\cortada.app está danificada"},
      {"f_teste", "sem_entrada.app", "não tem o ponto de registro de classes"},
      {"f_outra", "teste.app", "Classe f_outra não encontrada na biblioteca biblioteca\\teste.app."},
      {"f_teste", "..\\fora\\fora.app", "Nome de biblioteca inválido"},
      {"f_teste", "ligada.app", "Biblioteca não encontrada: biblioteca\\ligada.app"},
      {"f_teste", "interna.kmd", "Classe não encontrada: f_teste."},
      {"", "teste.app", "Classe não informada."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.biblioteca);
    // A new excessao for each case, so a message left by the case before cannot satisfy the
    // checks.
    framework::f_excessao excessao;
    EXPECT_EQ(framework::novaInstancia(in.session(), c.classe, c.biblioteca, excessao), nullptr);
    ASSERT_TRUE(excessao.ocorreuExcessao());
    EXPECT_NE(excessao.Message.find(lit(c.says)), std::string::npos) << text::to_utf8(excessao.Message);
  }
  EXPECT_TRUE(in.t->ui().boxes().empty());

  // By name: into the excessao of the object passed (the caller's), else shown.
  auto caller = std::make_shared<framework::f_pravix>();
  // The cast to Object lets the variable hold the same object that caller points to, so the
  // message can be read back from caller afterwards.
  in.session().variables().assign("loChamador", Value(std::static_pointer_cast<Object>(caller)));
  EXPECT_FALSE(in.eval("novaInstancia('f_teste', 'falta.app', loChamador)").logical());
  EXPECT_TRUE(caller->excessao()->ocorreuExcessao());
  EXPECT_TRUE(in.t->ui().boxes().empty());
  // With no third argument there is no excessao to fill. The box list was empty just before, so
  // the single box comes from this call.
  EXPECT_FALSE(in.eval("novaInstancia('f_teste', 'sem_entrada.app')").logical());
  ASSERT_EQ(in.t->ui().boxes().size(), 1u);
  EXPECT_NE(in.t->ui().boxes()[0].text.find(lit("ponto de registro")), std::string::npos);
}

TEST(NovaInstancia, AKmdNameCreatesAClassOfTheProgramWithoutOpeningAFile) {
  Installation in;
  in.session().classes().define("f_interna", [](Session&) -> ObjectRef { return std::make_shared<DynamicObject>("f_interna"); });
  for (const char* name : {"programa.kmd", "PROGRAMA.KMD"}) {
    framework::f_excessao excessao;
    auto object = framework::novaInstancia(in.session(), "f_interna", name, excessao);
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ(object->class_name(), "f_interna");
  }
  // Nothing was installed, and the folder was not created on the way either.
  EXPECT_FALSE(fs::exists(in.folder() / "biblioteca"));
}

namespace {

// A developer's tree: the library in two places of the listing order, and once in a hidden folder
// that sorts before both.
void make_tree(const fs::path& root, const char* library) {
  for (const char* f : {".oculta/modulo", "Fiscal/ABCDEFG/sub", "Fiscal/ZZZZZZZ", "Outros"})
    fs::create_directories(root / f);
  for (const char* f : {".oculta/modulo", "Fiscal/ABCDEFG/sub", "Fiscal/ZZZZZZZ"})
    fs::copy_file(TEST_APP, root / f / library);
}

}  // namespace

TEST(LocalizaPasta, SearchesTheTreeOnceAndReadsTheCacheAfterwards) {
  Installation in;
  auto root = in.folder() / "dev";
  make_tree(root, "teste.app");
  std::string windows_root = root.string() + "\\";

  auto first = framework::localizaPasta(in.session(), windows_root, "teste.app");
  ASSERT_TRUE(first.has_value());
  // The search goes down into a folder before it moves on to the next one: ABCDEFG\sub wins over
  // ZZZZZZZ although it lies one level deeper. The copy in .oculta sorts first of all and is
  // passed over.
  EXPECT_EQ(*first, windows_root + "Fiscal\\ABCDEFG\\sub\\");
  // The session counts the folders it has listed; an unchanged count later shows that no search
  // took place.
  auto listed = framework::folders_listed(in.session());
  EXPECT_GT(listed, 0u);

  // The same library again, in another case, even after it moved: the cache answers.
  fs::remove(root / "Fiscal/ABCDEFG/sub/teste.app");
  // A new search would now end in Fiscal\ZZZZZZZ, so the old answer can come only from the cache.
  EXPECT_EQ(framework::localizaPasta(in.session(), windows_root, "TESTE.APP"), first);
  EXPECT_EQ(framework::folders_listed(in.session()), listed);

  // The caller's work area stays selected; the cache is a real table with its tag.
  auto& data = tables::data_session(in.session());
  EXPECT_EQ(data.selected(), 1);
  auto* cache = data.find("LOCALIZAPASTA");
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->record_count(), 1u);
  ASSERT_EQ(cache->tags().size(), 1u);
  EXPECT_TRUE(text::iequals(cache->tags()[0].name, "idxbibli"));
  // The library was asked for in lower case but is stored in upper case, which lets both spellings
  // find one record. Only the first nine characters are compared, the length of TESTE.APP, so
  // padding in the field does not matter.
  EXPECT_EQ(cache->get("bibli")->text().substr(0, 9), "TESTE.APP");

  // Another program in the same folder reads the table the first one wrote.
  data.close_all();
  TestSession other;
  // The table is found through the current folder, so the second session has to move to the first
  // one's. Its count of 0 below shows that it never searched the tree.
  ASSERT_TRUE(other.session.paths().change_folder(in.folder().string()).ok());
  EXPECT_EQ(framework::localizaPasta(other.session, windows_root, "teste.app"), first);
  EXPECT_EQ(framework::folders_listed(other.session), 0u);

  // A library nowhere in the tree: false, nothing remembered.
  EXPECT_FALSE(framework::localizaPasta(in.session(), windows_root, "nenhuma.app").has_value());
  EXPECT_FALSE(in.eval("localizaPasta('" + windows_root + "', 'nenhuma.app')").logical());
}

// The developer's root comes from the user name up to the dot: joao.silva gives
// D:\Desenvolvimento\joao\. The name is set before the session is made and removed at the end,
// since the environment is shared by the whole process.
TEST(NovaInstancia, TheDevelopmentEnvironmentLoadsFromTheDevelopersTree) {
  ::setenv("USERNAME", "joao.silva", 1);
  Installation in;
  // Maps the drive into the test's folder, so that paths beginning with D: lead to the tree built
  // below.
  in.session().paths().map_drive('D', in.folder() / "D");
  auto root = in.folder() / "D/Desenvolvimento/joao";
  // This Biblioteca holds no library; the only copy lies under Keldora/Biblioteca, and the load
  // has to reach it there.
  fs::create_directories(root / "Biblioteca/Vazio");
  fs::create_directories(root / "Keldora/Biblioteca/fiscal/BIBLIOT");
  fs::copy_file(TEST_APP, root / "Keldora/Biblioteca/fiscal/BIBLIOT/teste.app");
  // These stand beside BIBLIOT, not inside it: the search path is built from the folder above the
  // one where the library was found.
  for (const char* source : {"CLASSE", "PRG", "BIBVIS"}) fs::create_directories(root / "Keldora/Biblioteca/fiscal" / source);
  framework::set_development_environment(in.session(), true);
  EXPECT_EQ(framework::development_root(in.session()), "D:\\Desenvolvimento\\joao\\");

  framework::f_excessao excessao;
  auto object = framework::novaInstancia(in.session(), "f_teste", "teste.app", excessao);
  ASSERT_NE(object, nullptr) << text::to_utf8(excessao.Message);
  const std::string module = "D:\\Desenvolvimento\\joao\\Keldora\\Biblioteca\\fiscal\\";
  EXPECT_EQ(framework::localizaPasta(in.session(), "D:\\Desenvolvimento\\joao\\Keldora\\Biblioteca\\", "teste.app"),
            module + "BIBLIOT\\");
  // The module's source folders that exist join the search path, once.
  const std::string sources = module + "CLASSE;" + module + "PRG;" + module + "BIBVIS;";
  EXPECT_EQ(framework::search_path(in.session()), sources);
  // A second load of the same library must not add its three folders again.
  ASSERT_NE(framework::novaInstancia(in.session(), "f_teste", "teste.app", excessao), nullptr);
  EXPECT_EQ(framework::search_path(in.session()), sources);

  // What the installation holds is not looked at in the development environment.
  in.install(TEST_APP, "instalada.app");
  // The file is in biblioteca and would load in an ordinary installation, so the null shows that
  // the development environment does not fall back to it.
  EXPECT_EQ(framework::novaInstancia(in.session(), "f_teste", "instalada.app", excessao), nullptr);
  EXPECT_NE(excessao.Message.find(lit("ambiente de desenvolvimento")), std::string::npos);
  ::unsetenv("USERNAME");
}
