// The menu access record and the menu item lookup on the three back ends, with real processes
// recording at once.
#include "library/launch/menu.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "database/back_end.h"
#include "database/register.h"
#include "framework/base/f_pravix.h"
#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"

using namespace keldora;
using namespace keldora::platform;
using keldora::testing::BackEnd;
using keldora::testing::suffix_of;
namespace fs = std::filesystem;

namespace {

// Runs the access record and the item lookup of the menu against the back ends named at the end.
// SetUp makes the two tables, by SQL or as .dbf files for LTB, and puts the user's data in session
// variables. The tests then call the library functions on that session and compare what rows()
// reads back from the table. One test forks programs that share the folder and the database, and
// marker files in the folder decide when they begin to record.
class MenuAccess : public keldora::testing::BackEndTest {
 protected:
  void SetUp() override {
    BackEndTest::SetUp();
    // A skip or a fatal failure in the base set-up merely returns here, so it has to be tested
    // before the tables are made.
    if (IsSkipped() || HasFatalFailure()) return;
    make_table("RegistroMenuUsuario",
               "data TIMESTAMP, usuar CHAR(10), orige CHAR(3), empre CHAR(3), menu NUMERIC(10), usuario CHAR(30), "
               "numerAcess NUMERIC(10)",
               "data T, usuar C(10), orige C(3), empre C(3), menu N(10), usuario C(30), numerAcess N(10)");
    make_table("itemMenu", "menu NUMERIC(10), coman VARCHAR(200)", "menu N(10), coman C(200)");
    user("joao", "MARIA");
  }
  void make_table(const std::string& name, const std::string& sql, const std::string& dbf) {
    // ASSERT_TRUE below needs a function that returns void; a failure there leaves make_table, not
    // SetUp.
    if (GetParam() != BackEnd::LTB) return run("CREATE TABLE " + name + " (" + sql + ")");
    auto fields = tables::parse_field_list(dbf);
    ASSERT_TRUE(fields.ok());
    ASSERT_TRUE(tables::Table::create(test().folder / (name + ".dbf"), *fields, {}).ok());
  }
  // Changes nothing but session variables, so a test can switch users halfway and keep the rows
  // recorded so far.
  void user(const std::string& login, const std::string& name) {
    set("psUsuarioKeldora", Value(login));
    set("pUsuario", Value(name));
    set("pOrigem", Value("001"));
    set("pEmpresa", Value("01"));
  }
  // The rows of the access record: "menu usuario usuar numerAcess" each.
  std::vector<std::string> rows() {
    auto c = connect();
    // The fixed order lets the tests compare the whole list. A failed query must be reported here,
    // since the empty list returned below would look like a table without rows.
    EXPECT_TRUE(c->executa(session(), "SELECT menu, usuario, usuar, numerAcess, data FROM RegistroMenuUsuario ORDER BY menu, usuario", "linhas"))
        << c->excessao()->Message;
    std::vector<std::string> out;
    auto* t = cursor("linhas");
    if (!t) return out;
    for ((void)t->go_top(); !t->eof(); (void)t->skip(1)) {
      // The cast to long gives "120" where to_string of a double would give "120.000000".
      out.push_back(std::to_string(static_cast<long>(field("linhas", "menu").number())) + " " +
                    field("linhas", "usuario").text() + " " + field("linhas", "usuar").text() + " " +
                    std::to_string(static_cast<long>(field("linhas", "numerAcess").number())));
      auto when = t->get("data");
      EXPECT_TRUE(when.ok() && !when->empty()) << "no date of access";
    }
    // Closing the cursor keeps "linhas" from staying open between two calls of rows().
    tables::data_session(session()).close("linhas");
    return out;
  }
};

}  // namespace

TEST_P(MenuAccess, TheFirstAccessInsertsAndTheNextOnesCount) {
  // Item 0, which the lookup answers when nothing matches, leaves no row.
  library::salvaAcessoMenu(session(), 0);
  EXPECT_TRUE(rows().empty());
  library::salvaAcessoMenu(session(), 120);
  EXPECT_EQ(rows(), std::vector<std::string>{"120 joao MARIA 1"});
  library::salvaAcessoMenu(session(), 120);
  library::salvaAcessoMenu(session(), 45);
  user("ana", "ANA");
  library::salvaAcessoMenu(session(), 120);
  // The name of the first access stays; the caller's work area stays selected.
  user("joao", "OUTRO");
  ASSERT_TRUE(tables::data_session(session()).select(7).ok());
  library::salvaAcessoMenu(session(), 120);
  EXPECT_EQ(tables::data_session(session()).selected(), 7);
  // Counts are kept by item and user: joao opened 120 three times and 45 once, ana opened 120
  // once. The third access ran under the name OUTRO, yet the row still says MARIA.
  EXPECT_EQ(rows(), (std::vector<std::string>{"45 joao MARIA 1", "120 ana ANA 1", "120 joao MARIA 3"}));
  EXPECT_TRUE(test().ui().boxes().empty());
}

TEST_P(MenuAccess, TwoProgramsRecordingTheSameItemAtOnceCountEveryAccess) {
  constexpr int kPrograms = 3, kAccesses = 15;
  std::string settings = settings_text_;
  // The 10 is the length of "espera=300". If the settings lack that text, find gives npos and
  // replace throws.
  settings.replace(settings.find("espera=300"), 10, "espera=20000");
  const auto folder = test().folder.path();
  std::vector<pid_t> programs;
  for (int p = 0; p < kPrograms; ++p) {
    // The child must not return into the test runner. It ends with _exit, which skips the exit
    // handlers inherited from the parent.
    pid_t pid = ::fork();
    if (pid == 0) {
      int failures = 0;
      {
        // The child opens a session of its own and leaves alone the fixture's, which it inherited
        // through fork. The inner block destroys this session before _exit, which would run no
        // destructors.
        keldora::testing::TestSession other(*Settings::parse(settings));
        auto& s = other.session;
        (void)s.paths().change_folder(folder.string());
        framework::register_framework_base(s);
        database::register_database(s);
        s.routines().load_library("funcoesprincipal");
        auto& v = s.variables();
        v.assign("psFormaConexao", Value(suffix_of(GetParam())));
        v.assign("psBancoDados", Value(GetParam() == BackEnd::LTB ? "LTB" : "SQL"));
        v.assign("pbManterPadrao", Value(GetParam() == BackEnd::LTB));
        v.assign("psUsuarioKeldora", Value("joao"));
        v.assign("pUsuario", Value("MARIA"));
        v.assign("pOrigem", Value("001"));
        v.assign("pEmpresa", Value("01"));
        // Connected first, then all at the same moment.
        if (auto warm = database::new_connection(s)) (void)warm->executa(s, "SELECT COUNT(*) FROM itemMenu", "aquece");
        // Tells the parent that this program is ready; it then polls for "agora", which the parent
        // writes once the three markers exist.
        keldora::testing::write_file(folder / ("pronto" + std::to_string(p)), "");
        while (!fs::exists(folder / "agora")) ::usleep(1000);
        for (int i = 0; i < kAccesses; ++i) library::salvaAcessoMenu(s, 300);
        // A failure to record shows up as a message box, so the number of boxes becomes the exit
        // status.
        failures = static_cast<int>(other.ui().boxes().size());
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    programs.push_back(pid);
  }
  for (int p = 0; p < kPrograms; ++p)
    while (!fs::exists(folder / ("pronto" + std::to_string(p)))) ::usleep(1000);
  keldora::testing::write_file(folder / "agora", "");
  for (pid_t pid : programs) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal fails here too, because WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a program was shown a failure";
  }
  // Three programs with 15 accesses make 45 in one row. A lost update would give a smaller count,
  // and two first inserts would give two rows.
  EXPECT_EQ(rows(), std::vector<std::string>{"300 joao MARIA " + std::to_string(kPrograms * kAccesses)});
}

TEST_P(MenuAccess, TheItemOfACommandIsFoundByItsFirstThreeWords) {
  // Items 12 and 44 differ just in "_" against "X", which a LIKE pattern with a bare underscore
  // would not tell apart.
  run("INSERT INTO itemMenu (menu, coman) VALUES (30, 'DO FORM formCadCli WITH 1')");
  run("INSERT INTO itemMenu (menu, coman) VALUES (12, 'DO FORM form_Pedido WITH 2')");
  run("INSERT INTO itemMenu (menu, coman) VALUES (44, 'DO FORM formXPedido WITH 2')");
  run("INSERT INTO itemMenu (menu, coman) VALUES (7, 'x = 1 && cadastro')");
  struct Case {
    const char* command;
    double menu;
  } cases[] = {
      {"DO FORM formCadCli WITH 9", 30},
      {"DO FORM formCadCli", 7},              // fewer than three blanks: every item matches
      {"DO FORM form_Pedido WITH 5", 12},     // the underscore is itself, not any character
      {"DO FORM formXPedido WITH 5", 44},
      {"DO FORM formOutro WITH 1", 0},
  };
  // A command with three blanks is compared up to the third, so "WITH 9" still finds the item
  // saved with "WITH 1". Without a match the answer is 0.
  for (const auto& c : cases) EXPECT_EQ(library::buscaCodigoMenu(session(), c.command), c.menu) << c.command;
  // executaFormulario records the access of the item found.
  library::executaFormulario(session(), "x = 1 && DO FORM formCadCli WITH 1", "capa");
  EXPECT_EQ(session().variables().text("psComandoExecutado"), "capa");
  // The part before && ran as a statement.
  EXPECT_EQ(session().variables().number("x"), 1);
  // The first three words are "x = 1", which lead to item 7, not to item 30 named after the &&.
  EXPECT_EQ(rows(), std::vector<std::string>{"7 joao MARIA 1"});
  EXPECT_TRUE(test().ui().boxes().empty());
}

// The generator puts the back end into the test's name, so its results must be distinct and valid
// in a test name.
INSTANTIATE_TEST_SUITE_P(AllBackEnds, MenuAccess, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return suffix_of(info.param); });
