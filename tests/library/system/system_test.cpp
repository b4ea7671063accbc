/*
 * Exercises the system services against real processes, sockets, users and files, with a simulated
 * clock and user interface. Most cases build a Machine, which joins a session holding the
 * registered routines to a temporary folder of its own, then call a service and inspect its
 * answer, the boxes shown or the file written. Forked children supply what one process cannot:
 * other user identities and several writers of one log. Environment variables belong to the whole
 * process, so the case that changes one clears it at the end.
 */
#include "library/system/sistema.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "framework/instancing/novaInstancia.h"
#include "helpers/helpers.h"
#include "platform/expr/expr.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using namespace keldora::platform;
using keldora::testing::Child;
using keldora::testing::program_copy;
using keldora::testing::read_file;
using keldora::testing::ScratchFolder;
using keldora::testing::TestSession;
using keldora::testing::write_file;
namespace fs = std::filesystem;

namespace {

// The folder is declared before the session because members are destroyed in reverse order: the
// session goes first, while its temporary folder still exists.
struct Machine {
  ScratchFolder temporary;
  std::unique_ptr<TestSession> t;
  explicit Machine(const std::string& settings = {}) {
    // The caller's settings are appended below the [sistema] header, so plain "key = value" lines
    // fall in that section. The day log is written to the temporary folder named here.
    t = std::make_unique<TestSession>(
        *Settings::parse("[sistema]\npastaTemporaria=" + temporary.path().string() + "\n" + settings));
    library::register_system(t->session);
    t->session.routines().load_library("funcoesprincipal");
  }
  Session& session() { return t->session; }
};

// A listening socket on loopback; its port.
struct Listener {
  int fd = -1;
  int port = 0;
  // The port is left at zero in the cleared address, so the kernel picks a free one at bind, and
  // getsockname reads it back. Parallel runs therefore do not compete for a fixed port.
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(); }
  // May be called more than once: fd becomes -1 after the first close, so the destructor cannot
  // close a descriptor number that has since been given to something else.
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

TEST(SystemServices, TheMakersNetworkIsTheDevelopmentEnvironmentOrAListedDomain) {
  // Domains match with blanks and case ignored: " orvane " meets ORVANE and "LAB" meets lab.
  // Development alone is enough, even with no domain, but the marker file turns either yes into a
  // no.
  struct Case {
    const char* domain;  // nullptr: not set
    bool development;
    bool marker;
    bool expected;
  } cases[] = {
      {" orvane ", false, false, true},  {"ORVANE", false, true, false}, {"CLIENTE", false, false, false},
      {nullptr, false, false, false},    {nullptr, true, false, true},   {"CLIENTE", true, true, false},
      {"LAB", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.domain ? c.domain : "(none)") + (c.development ? " dev" : "") + (c.marker ? " marker" : ""));
    Machine m("dominiosFabricante = ORVANE, lab\n");
    // The variable outlives a Machine, so each case sets or removes it rather than inheriting the
    // previous one's value.
    if (c.domain) ::setenv("USERDOMAIN", c.domain, 1); else ::unsetenv("USERDOMAIN");
    framework::set_development_environment(m.session(), c.development);
    if (c.marker) write_file(m.t->folder / "NaoValidarIsPravix.txt", "");
    EXPECT_EQ(library::isPravix(m.session()), c.expected);
  }
  ::unsetenv("USERDOMAIN");
}

namespace {

// Runs `check` in a child that has taken the given real and effective users; its answer.
int as_user(uid_t real, uid_t effective, gid_t group, const std::function<int()>& check) {
  // The change of user cannot be undone in the caller, so it happens in a child. The child leaves
  // by _exit, which carries the answer as exit status and never returns into the test runner.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Groups are dropped before the user, since giving up root first would take away the right to
    // change them. A failure exits with 99, outside the 0 to 3 that the checks here return.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 || ::setresuid(real, effective, 0) != 0)
      ::_exit(99);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status; -1 keeps it from passing for an answer.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SystemServices, AdministratorIsTheRealUserAndElevationTheEffectiveOne) {
  // Only root can take on other identities, so an ordinary run checks that it is not elevated and
  // skips the rest.
  if (::geteuid() != 0) {
    Machine m;
    EXPECT_FALSE(library::IsProcessElevated(m.session()));
    GTEST_SKIP() << "the other users' cases need root";
  }
  passwd* nobody = ::getpwnam("nobody");
  group* nogroup = ::getgrnam("nogroup");
  ASSERT_TRUE(nobody && nogroup);
  uid_t uid = nobody->pw_uid;
  gid_t gid = nogroup->gr_gid;
  Machine root;
  EXPECT_TRUE(library::IsAdmin(root.session()));
  EXPECT_TRUE(library::IsProcessElevated(root.session()));

  auto answers = [](const std::string& settings) {
    // The Machine is built inside the returned function, hence in the child after the change of
    // user, and its files are created under that identity.
    return [settings] {
      Machine m(settings);
      // Packs both answers into one exit status: 1 for administrator, 2 for elevated, so 3 would
      // mean both.
      return (library::IsAdmin(m.session()) ? 1 : 0) + (library::IsProcessElevated(m.session()) ? 2 : 0);
    };
  };
  // A plain user; the same user as a member of the configured group; a root process started by
  // a plain user (elevated, yet no administrator); a plain process of root's making.
  EXPECT_EQ(as_user(uid, uid, gid, answers("grupoAdministradores = sudo\n")), 0);
  // With the supplementary groups cleared, nogroup is the process's own group, and it is enough to
  // count as membership.
  EXPECT_EQ(as_user(uid, uid, gid, answers("grupoAdministradores = nogroup\n")), 1);
  // Real user nobody, effective user root: 0 for administrator plus 2 for elevated gives 2.
  EXPECT_EQ(as_user(uid, 0, gid, answers("grupoAdministradores = sudo\n")), 2);
  EXPECT_EQ(as_user(uid, uid, gid, answers("grupoAdministradores =\n")), 0);
}

TEST(SystemServices, TheInternetIsWhereTheConfiguredAddressAnswers) {
  Listener open;
  Machine up("enderecoInternet = 127.0.0.1:" + std::to_string(open.port) + "\nesperaInternetMs = 2000\n");
  EXPECT_TRUE(library::isInternetAtiva(up.session()));
  Listener closed;
  int port = closed.port;
  // Binding and then releasing a port yields a number on which nothing should be listening, so the
  // connection is refused.
  closed.close();
  Machine down("enderecoInternet = 127.0.0.1:" + std::to_string(port) + "\nesperaInternetMs = 500\n");
  EXPECT_FALSE(library::isInternetAtiva(down.session()));
  // The .invalid ending is reserved and does not resolve, which covers a failed name lookup as
  // opposed to a refused connection.
  Machine nowhere("enderecoInternet = nao-existe.invalid:80\nesperaInternetMs = 500\n");
  EXPECT_FALSE(library::isInternetAtiva(nowhere.session()));
}

TEST(SystemServices, AProgramIsActiveWhileAProcessOfItsNameRuns) {
  Machine m;
  auto program = program_copy("/bin/sleep", m.t->folder / "ProgramaAtivo.exe");
  {
    Child running({program.string(), "30"});
    ASSERT_GT(running.pid(), 0);
    bool seen = false;
    // The child needs a moment before it runs under its new name, so the question is repeated up
    // to 200 times, 10 ms apart, about two seconds in all.
    for (int i = 0; i < 200 && !seen; ++i, ::usleep(10000)) seen = library::isProgramaAtivo(m.session(), "programaativo.exe");
    EXPECT_TRUE(seen);
    EXPECT_TRUE(library::isProgramaAtivo(m.session(), "PROGRAMAATIVO"));
    // The name is compared whole, not by its beginning: one letter short does not match, while
    // case and a left-out .exe make no difference. An empty name matches nothing.
    EXPECT_FALSE(library::isProgramaAtivo(m.session(), "ProgramaAtiv.exe"));
    EXPECT_FALSE(library::isProgramaAtivo(m.session(), ""));
  }
  // Child has gone out of scope by now, and the test counts on that having ended the process.
  EXPECT_FALSE(library::isProgramaAtivo(m.session(), "ProgramaAtivo.exe"));
}

TEST(SystemServices, TheDayLogTakesWholeEntriesFromSeveralProgramsAndOneFileADay) {
  Machine m;
  auto file = library::day_log(m.session());
  EXPECT_EQ(file.filename(), "Keldora_20261221000000.txt");
  constexpr int kWriters = 4, kEntries = 300;
  std::vector<pid_t> writers;
  // Four processes append 300 entries each to the same file at once; a lost or mixed entry would
  // spoil the count of 1200 or the comparison of a line.
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The blanks at both ends are missing from the expected text below, as the log trims the
      // message. A letter repeated 200 times for each writer makes mixed entries visible.
      std::string message = "  programa " + std::to_string(w) + " " + std::string(200, static_cast<char>('a' + w)) + "  ";
      for (int i = 0; i < kEntries; ++i) library::WriteLog(m.session(), message);
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) ::waitpid(pid, nullptr, 0);
  std::istringstream log(read_file(file));
  int lines = 0;
  // Entries end in a lone carriage return, so that is the separator, not the newline.
  for (std::string line; std::getline(log, line, '\r');) {
    ++lines;
    ASSERT_EQ(line.substr(0, 25), "21/12/2026 03:15:12 PM - ") << line;
    // The stamp takes 25 characters and "programa " nine, which puts the writer's digit at index
    // 34.
    int w = line[34] - '0';
    ASSERT_TRUE(w >= 0 && w < kWriters) << line;
    EXPECT_EQ(line.substr(25), "programa " + std::to_string(w) + " " + std::string(200, static_cast<char>('a' + w)));
  }
  EXPECT_EQ(lines, kWriters * kEntries);

  // Moving the session's clock a day on is enough to start a new file, named by the new date.
  m.t->clock().advance(std::chrono::hours(24));
  EXPECT_TRUE(library::WriteLog(m.session(), "outro dia"));
  EXPECT_EQ(read_file(m.temporary / "Keldora_20261222000000.txt"), "22/12/2026 03:15:12 PM - outro dia\r");
}

TEST(SystemServices, TheCallStackRecordNamesEveryRunningRoutine) {
  Machine m;
  auto& r = m.session().routines();
  // The record is requested through an expression, so GravarPilhaChamadas is itself a running
  // routine and appears as level 3, below its two callers.
  r.define("relatorios", "imprimeRelatorio", [](Session& s, Arguments&) {
    return *expr::evaluate_text(s, "GravarPilhaChamadas('falha 7', 'logs\\', 'pilha.txt')");
  });
  r.define("menu", "executaMenu", [](Session& s, Arguments&) { return *s.routines().call(s, "imprimeRelatorio", {}); });
  r.load_library("menu");
  r.load_library("relatorios");
  ASSERT_TRUE(r.call(m.session(), "executaMenu", {}).ok());
  // A direct call from C++ has no routine running: the second record is appended with an empty
  // identifier and no levels.
  ASSERT_TRUE(library::GravarPilhaChamadas(m.session(), "", "logs\\", "pilha.txt"));
  std::string level = text::lit("Nível: "), name = text::lit("Nome do Procedimento: ");
  EXPECT_EQ(read_file(m.t->folder / "logs/pilha.txt"),
            "Identificador: falha 7\r" + level + "1\r" + name + "executaMenu\rArquivo Procedimento: menu\rNumero da Linha: 0\r" +
                level + "2\r" + name + "imprimeRelatorio\rArquivo Procedimento: relatorios\rNumero da Linha: 0\r" +
                level + "3\r" + name + "GravarPilhaChamadas\rArquivo Procedimento: funcoesprincipal\rNumero da Linha: 0\r\r" +
                "Identificador: \r\r");
}

TEST(SystemServices, TheNoticeIsFramedAndTakesItsTimeout) {
  Machine m;
  library::msWait(m.session(), "Processando", "NOWAIT", "TIMEOUT 3");
  library::msWait(m.session(), "Aguarde", "NOCLEAR");
  // Without NOWAIT or NOCLEAR this notice holds the caller, so it alone yields a Wait event.
  library::msWait(m.session(), "Gravando", "TIMEOUT 2");
  std::vector<ui::UiEvent> notices, waits;
  for (const auto& e : m.t->ui().transcript()) {
    if (e.kind == ui::UiEvent::Kind::Notice) notices.push_back(e);
    if (e.kind == ui::UiEvent::Kind::Wait) waits.push_back(e);
  }
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].text, "\r     Processando \r");
  EXPECT_EQ(notices[0].duration, ui::Milliseconds(3000));
  EXPECT_EQ(notices[1].duration, ui::Milliseconds(0));
  // Only the notice that is waited for holds the caller, for its own time.
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].duration, ui::Milliseconds(2000));
}

TEST(SystemServices, TheStoreConnectionProgramGetsItsValuesQuotedTogether) {
  Machine m;
  // The program is not in the folder yet, so the call answers false and says so in one box.
  EXPECT_FALSE(library::conexaoExterna(m.session()));
  ASSERT_EQ(m.t->ui().boxes().size(), 1u);
  EXPECT_EQ(m.t->ui().boxes()[0].text,
            text::lit("O arquivo \"conexao.exe\" não foi encontrado. A conexão não pode ser executada."));
  EXPECT_EQ(m.t->ui().boxes()[0].icon, ui::Icon::Exclamation);

  // The program stands in for CONEXAO.EXE: its first argument names the file it writes, so the
  // file's name is the argument that reached it.
  program_copy(keldora::testing::helper_program("write_args"), m.t->folder / "conexao.exe");
  m.session().variables().assign("pCodigoPrograma", Value("001"));
  // The quote inside the user's name checks that it reaches the program unaltered.
  m.session().variables().assign("pUsuario", Value("jo\"a"));
  EXPECT_TRUE(library::conexaoExterna(m.session()));
  // Both values and .F. arrive as one argument, inner quotes kept. The file is waited for because
  // another process writes it.
  EXPECT_TRUE(keldora::testing::wait_for_file(m.t->folder / "001\".F.\"jo\"a"));
}

TEST(SystemServices, LoggingOffEndsTheUsersWorkAndOpensTheSuitesLogin) {
  Machine m;
  std::string called;
  for (const char* name : {"finalizaGerenciadorCompromisso", "finalizaDicaOrvaneVideo", "FORMENTRADA"})
    m.session().routines().define("suite", name, [&called, name](Session& s, Arguments&) {
      called += std::string(name) + "(" + s.variables().text("pUsuario").value_or("?") + ");";
      return Value(true);
    });
  m.session().routines().load_library("suite");
  m.session().variables().declare_public("pUsuario");
  m.session().variables().assign("pUsuario", Value("MARIA"));
  library::logOff(m.session());
  // The empty parentheses show that pUsuario was cleared before the first routine ran, and not
  // just by the end.
  EXPECT_EQ(called, "finalizaGerenciadorCompromisso();finalizaDicaOrvaneVideo();FORMENTRADA();");
  EXPECT_EQ(m.session().variables().text("pUsuario"), "");
}
