/*
 * Runs the update as a user or a scheduler starts it, against a small installation on disk and
 * with a fixture installer that counts its calls. The usual order is to build the installation,
 * make it the current folder, create the form, call Init, and then start the run by
 * botaoatualiza_Click, or by Show in automatic mode. Other terminals are real processes that hold
 * files, since the form has to find out from the system whether the data folder is free. Hooks on
 * the clock's sleeps let a test look at the disk, or let a program close, in the middle of a wait.
 * Most checks ask whether the installer was reached and what was left behind.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/text/text.h"
#include "updater/window/formversao.h"
#include "updater/window/updater_fixture.h"

// POSIX leaves this declaration to the program; it hands the test's own environment to the spawned
// process.
extern char** environ;

namespace keldora::testing {
namespace {

using platform::Value;
using platform::text::lit;
using updater::FORMVERSAO;

// Names a fixture folder without a fixture, because the table of cases is built before any fixture
// exists.
enum class Folder { start, inst, data };

// The files of both folders, without the in-use marker that the updater keeps beside the tables.
std::map<std::string, std::string> suite_files(UpdaterFixture& f) {
  std::map<std::string, std::string> all;
  // The prefixes keep files of the same name in the two folders from replacing each other in the
  // map.
  for (const auto& [name, content] : tree(f.inst)) all["LOJA/" + name] = content;
  for (const auto& [name, content] : tree(f.data))
    if (name != "sistemaEmUso") all["DADOS/" + name] = content;
  return all;
}

// One way to make the run refuse. arrange is called after Init, so it can change the form's fields
// as well as the files.
struct Refusal {
  const char* name;
  std::function<void(UpdaterFixture&, FORMVERSAO&)> arrange;
  // An empty message means that the text is not compared; a box must still have been shown.
  std::string message;  // UTF-8; a trailing "*" stands for the data folder named in CAMINHO.MEM
  std::string status;   // UTF-8
  Folder folder_after;
  bool asks_to_close = false;  // the question whether to close the other terminals came first
};

// Starts each time from an installation that would update and spoils one condition. Whatever the
// reason, the installer must not be called, the files must stay byte for byte the same, and the
// last box must give the reason.
TEST(IniciaAtualizacao, EveryRefusalSaysWhyAndLeavesTheSuitesFilesAlone) {
  const std::string kInstalled = "O programa de atualização deve ser executado a partir da pasta onde o sistema está instalado.";
  const std::string kInUse = "Essa rotina só pode ser executada com apenas um usuário utilizando o sistema.";
  // Lives outside the cases so that the process started inside arrange is still holding its file
  // when the button is clicked.
  std::unique_ptr<OtherTerminal> terminal;
  const std::vector<Refusal> cases = {
      {"disco cheio",
       [](UpdaterFixture&, FORMVERSAO& form) {
         // One byte less than the 50'000'000 that the next test lets through.
         form.free_space = [](platform::Session&) { return platform::Result<std::uint64_t>(49'999'999); };
       },
       "Espaço em disco insuficiente para atualização. Espaço requerido: 25 M.B.", "Disco cheio.", Folder::inst},
      {"sem executável",
       [](UpdaterFixture& f, FORMVERSAO&) { fs::remove(f.inst / "Escritorio.exe"); },
       kInstalled, "Erro encontrado.", Folder::inst},
      {"só NovoEscritorio.exe",
       [](UpdaterFixture& f, FORMVERSAO&) {
         // The run wants the program under its own name; the executable under the Novo name alone
         // is refused like a missing one.
         fs::rename(f.inst / "Escritorio.exe", f.inst / "NovoEscritorio.exe");
       },
       kInstalled, "Erro encontrado.", Folder::inst},
      {"caminho sem barra final",
       [](UpdaterFixture& f, FORMVERSAO& form) {
         // win ends a folder with a backslash, so taking off the last character leaves the same
         // folder without it, and that alone is enough for a refusal.
         auto folder = f.win(f.inst);
         folder.pop_back();
         form.set_caminho(folder);
       },
       kInstalled, "Erro encontrado.", Folder::inst},
      {"caminho inexistente",
       [](UpdaterFixture& f, FORMVERSAO& form) { form.set_caminho(f.win(f.root.path()) + "NAOHA\\"); },
       kInstalled, "Erro encontrado.", Folder::inst},
      {"sem CAMINHO.MEM",
       [](UpdaterFixture& f, FORMVERSAO&) { fs::remove(f.inst / "CAMINHO.MEM"); },
       "Arquivo com o caminho do banco de dados não foi localizado.", "", Folder::inst},
      {"CAMINHO.MEM com pasta inexistente",
       [](UpdaterFixture& f, FORMVERSAO&) { f.write_caminho_mem(f.win(f.root.path()) + "SUMIU\\"); },
       "Caminho inválido. *", "", Folder::inst},
      {"CAMINHO.MEM danificado",
       [](UpdaterFixture& f, FORMVERSAO&) { write_file(f.inst / "CAMINHO.MEM", "mcaminho\x01"); },
       "", "", Folder::inst},
      {"dados da geração anterior",
       [](UpdaterFixture& f, FORMVERSAO& form) {
         // Init was given "I", which sets instalacao, so the field is turned off for this check to
         // apply. This is the one refusal that leaves the data folder current, as the form has
         // already moved there.
         write_file(f.data / "CADCLI.DBF", "clientes");
         form.instalacao = false;
       },
       "Atualização válida somente para K9/ERP.", "", Folder::data},
      {"em uso, programa de 20/06/2022",
       [&](UpdaterFixture& f, FORMVERSAO&) {
         // One day older than the 21/06/2022 used where closing the terminals is tried, so the
         // question is not even asked.
         set_mtime(f.inst / "Escritorio.exe", 2022, 6, 20);
         terminal = std::make_unique<OtherTerminal>("shared", f.data / "CADDES.DBF");
       },
       kInUse, "Programa aberto na atualização.", Folder::inst, false},  // that build cannot be closed
      {"em uso, usuário responde Não",
       [&](UpdaterFixture& f, FORMVERSAO&) {
         // No answer is scripted for the question, and the run treats that as a No.
         terminal = std::make_unique<OtherTerminal>("shared", f.data / "CADDES.DBF");
       },
       kInUse, "Programa aberto na atualização.", Folder::inst, true},
      {"outro atualizador com sistemaEmUso",
       [&](UpdaterFixture& f, FORMVERSAO&) {
         // Here the marker itself is held by another process. suite_files leaves it out, so its
         // presence does not disturb the comparison of the folders.
         terminal = std::make_unique<OtherTerminal>("create", f.data / "sistemaEmUso");
       },
       kInUse, "Programa aberto na atualização.", Folder::inst, true},
      {"conexão automática aberta",
       [&](UpdaterFixture& f, FORMVERSAO&) {
         // An open conexao.exe has its own text and status and does not lead to the question about
         // the other terminals.
         write_file(f.data / "conexao.exe", "MZ");
         terminal = std::make_unique<OtherTerminal>("unbuffered", f.data / "conexao.exe");
       },
       "Feche o programa de conexão automática.", "Conexão automática em uso.", Folder::inst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterFixture f;
    f.make_installation();
    // Tables with known content give the comparison something to lose, and CADDES.DBF is also the
    // file that the terminal cases hold.
    write_file(f.data / "CADDES.DBF", "tabela");
    write_file(f.data / "ESTOQUE.DBF", "estoque");
    [[maybe_unused]] auto moved = f.session.paths().change_folder(f.inst.string());
    FORMVERSAO form(f.session, f.installer, f.archive);
    // The two false values mean manual mode and no given path, so the form takes the current
    // folder, which is the installation.
    form.Init({Value(false), Value(false), Value("I")});
    c.arrange(f, form);
    // Taken after arrange, because several cases remove, rename or add files themselves.
    auto before = suite_files(f);

    form.botaoatualiza_Click();

    EXPECT_EQ(f.installer.calls, 0);
    auto boxes = f.ui().boxes();
    auto expected = c.message;
    // The root folder has another name in each run, so the path is put in here: "Caminho inválido.
    // *" becomes that text followed by the root's Windows path and SUMIU\.
    if (!expected.empty() && expected.back() == '*') expected = expected.substr(0, expected.size() - 1) + f.win(f.root.path()) + "SUMIU\\";
    ASSERT_FALSE(boxes.empty());
    if (!expected.empty()) {
      EXPECT_EQ(boxes.back().text, lit(expected));
    }
    const auto question = lit("Deseja tentar fechar automaticamente os executáveis nos outros terminais e "
                              "prosseguir com a atualização?");
    // The question is counted apart from the refusal, which is the last box either way; with a
    // question there are at least two.
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text == question; }),
              c.asks_to_close ? 1 : 0);
    EXPECT_EQ(boxes.back().icon, platform::ui::Icon::Information);
    EXPECT_EQ(boxes.back().title, "");
    EXPECT_EQ(form.controls().status, lit(c.status));
    const fs::path& after = c.folder_after == Folder::inst ? f.inst : c.folder_after == Folder::data ? f.data : f.start;
    EXPECT_EQ(f.session.paths().current(), f.win(after));
    EXPECT_EQ(suite_files(f), before);
    // The process is ended before the fixture goes, since the file it holds lies in the fixture's
    // folders.
    terminal.reset();
  }
}

// The limit itself is enough: 50'000'000 free bytes pass where 49'999'999 were refused.
TEST(IniciaAtualizacao, ExactlyTheMinimumFreeSpaceGoesOn) {
  UpdaterFixture f;
  f.make_installation();
  [[maybe_unused]] auto moved = f.session.paths().change_folder(f.inst.string());
  FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({Value(false), Value(false), Value("I")});
  form.free_space = [](platform::Session&) { return platform::Result<std::uint64_t>(50'000'000); };
  form.botaoatualiza_Click();
  EXPECT_EQ(f.installer.calls, 1);
  // The installer works with the data folder as current folder, and the run must change back to
  // the installation afterwards, as checked two lines below.
  EXPECT_EQ(f.installer.folder_at_call, f.win(f.data));
  EXPECT_TRUE(f.messages().empty());
  EXPECT_EQ(f.session.paths().current(), f.win(f.inst));
  EXPECT_EQ(form.sCaminhoBaseDados, f.win(f.data));
  EXPECT_EQ(form.mcaminhoInicial, f.win(f.inst));
  EXPECT_FALSE(form.released());  // manual mode: the window stays open
  EXPECT_EQ(form.arquivo, 0);     // the marker is let go after the run
}

// The other terminal closes the suite when FecharSistemaAgora.Ctrl appears; the updater writes
// the requests, waits 65 and 15 seconds, finds the data folder free, installs and restarts.
// A terminal that does not answer the requests keeps the data folder: the run is refused after
// the waits, and the requests are taken away again.
TEST(IniciaAtualizacao, ATerminalThatStaysOpenRefusesTheRunAndTheRequestsGo) {
  UpdaterFixture f;
  // 21/06/2022 is the first program date for which closing is offered, one day after the date that
  // the table of refusals uses.
  f.make_installation(2022, 6, 21);
  write_file(f.data / "CADDES.DBF", "tabela");
  OtherTerminal terminal("shared", f.data / "CADDES.DBF");  // watches no control file
  std::vector<std::string> seen;
  // The two long waits are known by their length, so other sleeps add nothing to the list. In both
  // the request must still be on disk, or a slow terminal would miss it.
  f.clock().on_sleep = [&](platform::ui::Milliseconds d) {
    if (d == std::chrono::seconds(65) || d == std::chrono::seconds(15))
      seen.push_back(fs::exists(f.data / "FecharSistema.Ctrl") ? "pedido" : "-");
  };
  [[maybe_unused]] auto moved = f.session.paths().change_folder(f.inst.string());
  FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({Value(false), Value(false), Value("I")});
  f.ui().answer(platform::ui::Answer::Yes);
  form.botaoatualiza_Click();
  EXPECT_EQ(seen, (std::vector<std::string>{"pedido", "pedido"}));
  EXPECT_EQ(f.installer.calls, 0);
  // The question comes first and the refusal second, so the text is looked up at index 1.
  ASSERT_EQ(f.ui().boxes().size(), 2u);
  EXPECT_EQ(f.ui().boxes()[1].text, lit("Essa rotina só pode ser executada com apenas um usuário utilizando o sistema."));
  EXPECT_EQ(form.controls().status, lit("Programa aberto na atualização."));
  // Requests left behind would tell the terminals to close the next time they look, although no
  // update is going on.
  EXPECT_FALSE(fs::exists(f.data / "FecharSistema.Ctrl"));
  EXPECT_FALSE(fs::exists(f.data / "FecharSistemaAgora.Ctrl"));
  EXPECT_EQ(read_file(f.data / "CADDES.DBF"), "tabela");
  EXPECT_EQ(f.session.paths().current(), f.win(f.inst));
}

// A real program that takes no share locks (here `sleep` reading a table on its standard input)
// keeps the data folder in use as a terminal does; one holding a file elsewhere does not.
TEST(IniciaAtualizacao, AProgramHoldingAFileOfTheDataFolderKeepsItInUse) {
  struct Case { const char* what; bool in_data_folder; };
  for (const auto& c : {Case{"a table of the data folder", true}, Case{"a file of another folder", false}}) {
    SCOPED_TRACE(c.what);
    UpdaterFixture f;
    f.make_installation();
    write_file(f.data / "CADPRO.DBF", "tabela");
    write_file(f.inst / "OUTRO.TXT", "fora dos dados");
    // Only the place of the held file differs between the two cases, so the outcome depends on the
    // folder and not on there being another program.
    const fs::path held = c.in_data_folder ? f.data / "CADPRO.DBF" : f.inst / "OUTRO.TXT";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened in the child as its descriptor 0, so the test process never holds it and
    // cannot be what the form finds.
    posix_spawn_file_actions_addopen(&actions, 0, held.c_str(), O_RDONLY, 0);
    // The 60 seconds limit how long the child lives if the test ends before it is killed.
    const char* argv[] = {"sleep", "60", nullptr};
    pid_t holder = 0;
    ASSERT_EQ(posix_spawnp(&holder, "sleep", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    [[maybe_unused]] auto moved = f.session.paths().change_folder(f.inst.string());
    FORMVERSAO form(f.session, f.installer, f.archive);
    form.Init({Value(false), Value(false), Value("I")});
    form.botaoatualiza_Click();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The child is ended and collected before the checks, so a failed assertion does not leave it
    // running.
    if (c.in_data_folder) {
      EXPECT_EQ(f.installer.calls, 0);
      ASSERT_FALSE(f.ui().boxes().empty());
      EXPECT_EQ(f.ui().boxes().back().text, lit("Essa rotina só pode ser executada com apenas um usuário utilizando o sistema."));
      EXPECT_EQ(form.controls().status, lit("Programa aberto na atualização."));
    } else {
      // The installer is reached, although a file of the installation folder is open all the time.
      EXPECT_EQ(f.installer.calls, 1);
    }
    EXPECT_EQ(read_file(f.data / "CADPRO.DBF"), "tabela");
  }
}

// Follows a successful closing in both modes. Automatic mode asks nothing, restarts the program
// and closes the window; manual mode asks first, restarts nothing and stays open.
TEST(IniciaAtualizacao, ClosesTheOtherTerminalsThenInstallsAndRestarts) {
  struct Case {
    bool automatic;
    platform::ui::Answer answer;  // to the question of manual mode
  };
  // The automatic case has the answer No ready and must go on all the same, which shows that the
  // question does not decide there.
  for (const auto& c : {Case{true, platform::ui::Answer::No}, Case{false, platform::ui::Answer::Yes}}) {
    SCOPED_TRACE(c.automatic ? "automatico" : "manual");
    UpdaterFixture f;
    f.make_installation(2022, 6, 21);
    write_file(f.data / "CADDES.DBF", "tabela");
    ::setenv("COMPUTERNAME", "CAIXA01", 1);
    std::vector<std::string> restarted;
    // WIN_EXEC is defined in the main module for the test, so a restart is written to the list and
    // no program is started.
    f.session.routines().set_main_module("versao");
    f.session.routines().define("versao", "WIN_EXEC", [&](platform::Session&, platform::Arguments& args) {
      restarted.push_back(args.text(0));
      return Value(true);
    });
    // The third argument is the control file whose appearance makes this terminal close, unlike
    // the one in the test above that stays open.
    OtherTerminal terminal("shared", f.data / "CADDES.DBF", f.data / "FecharSistemaAgora.Ctrl");
    std::vector<std::string> seen;
    // Looks at the disk during each wait. In the 65 seconds only the first request may exist; by
    // the 15 seconds the urgent one must be there too. wait_exit then blocks until the terminal
    // has really ended, so the next check of the data folder does not depend on how long the
    // clock's wait lasts.
    f.clock().on_sleep = [&](platform::ui::Milliseconds d) {
      if (d == std::chrono::seconds(65)) {
        seen.push_back(read_file(f.data / "FecharSistema.Ctrl"));
        seen.push_back(fs::exists(f.data / "FecharSistemaAgora.Ctrl") ? "agora" : "-");
      } else if (d == std::chrono::seconds(15)) {
        seen.push_back(read_file(f.data / "FecharSistemaAgora.Ctrl"));
        seen.push_back(terminal.wait_exit() ? "fechou" : "-");
      }
    };
    [[maybe_unused]] auto moved = f.session.paths().change_folder(f.inst.string());
    FORMVERSAO form(f.session, f.installer, f.archive);
    if (c.automatic)
      form.Init({Value("X"), Value(f.win(f.inst)), Value("I")});
    else
      form.Init({Value(false), Value(false), Value("I")});
    // The answer is set before Show, because in automatic mode Show already runs the update.
    f.ui().answer(c.answer);
    form.Show();
    if (!c.automatic) form.botaoatualiza_Click();

    // The request names the computer from COMPUTERNAME; its text says "Manual" in both modes.
    const std::string content = lit("CAIXA01 - Atualização Manual");
    EXPECT_EQ(seen, (std::vector<std::string>{content, "-", content, "fechou"}));
    EXPECT_EQ(f.installer.calls, 1);
    if (c.automatic) {
      EXPECT_TRUE(f.messages().empty());
      EXPECT_EQ(restarted, (std::vector<std::string>{"Escritorio"}));
      EXPECT_TRUE(form.released());
    } else {
      ASSERT_EQ(f.ui().boxes().size(), 1u);
      EXPECT_EQ(f.ui().boxes()[0].icon, platform::ui::Icon::Question);
      // The second button is the default, so pressing Enter without reading does not close the
      // other terminals.
      EXPECT_EQ(f.ui().boxes()[0].default_button, 2);
      EXPECT_TRUE(restarted.empty());
      EXPECT_FALSE(form.released());
    }
    EXPECT_FALSE(fs::exists(f.data / "FecharSistema.Ctrl"));
    EXPECT_FALSE(fs::exists(f.data / "FecharSistemaAgora.Ctrl"));
    EXPECT_EQ(f.session.paths().current(), f.win(f.inst));
    ::unsetenv("COMPUTERNAME");
  }
}

// The restart needs both conditions, while closing the window needs only the success: with the
// project folder present the form is released but nothing is started, and after a failed
// installation it stays open.
TEST(IniciaAtualizacao, AutomaticRestartNeedsSuccessAndNoDevelopersFolder) {
  struct Case {
    bool installed;
    bool project_folder;
    bool restarts;
  };
  for (const auto& c : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}}) {
    UpdaterFixture f;
    f.make_installation();
    fs::create_directories(f.root / "projeto");
    // The setting is given in both cases; what differs is whether the folder exists, as NADA is
    // never created.
    f.session.settings().set("versao", "pastaProjeto",
                             c.project_folder ? f.win(f.root / "projeto") : f.win(f.root.path()) + "NADA\\");
    f.installer.result = c.installed;
    int restarts = 0;
    f.session.routines().define("versao", "WIN_EXEC", [&](platform::Session&, platform::Arguments&) {
      ++restarts;
      return Value(true);
    });
    f.session.routines().set_main_module("versao");
    [[maybe_unused]] auto moved = f.session.paths().change_folder(f.inst.string());
    FORMVERSAO form(f.session, f.installer, f.archive);
    form.Init({Value("X"), Value(f.win(f.inst)), Value("I")});
    form.Show();
    EXPECT_EQ(restarts, c.restarts ? 1 : 0);
    EXPECT_EQ(form.released(), c.installed);
  }
}

// The conexao.exe wait happens before the companion programs are ended; when it closes in time
// the run goes on with the update-in-progress file gone afterwards.
TEST(IniciaAtualizacao, ConnectionProgramThatClosesDuringTheWait) {
  UpdaterFixture f;
  f.make_installation();
  write_file(f.data / "conexao.exe", "MZ");
  auto terminal = std::make_unique<OtherTerminal>("unbuffered", f.data / "conexao.exe");
  std::string in_progress;
  // Any sleep triggers this, but only the first finds the terminal. It reads the file before
  // letting the program go, which proves that the file was written before the wait began.
  f.clock().on_sleep = [&](platform::ui::Milliseconds) {
    if (terminal) {
      in_progress = read_file(f.data / "atualizandoVersao20261221");
      terminal.reset();  // the program sees the file and closes
    }
  };
  [[maybe_unused]] auto moved = f.session.paths().change_folder(f.inst.string());
  FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({Value(false), Value(false), Value("I")});
  form.botaoatualiza_Click();
  EXPECT_EQ(in_progress, "21/12/2026");
  EXPECT_EQ(f.installer.calls, 1);
  // The program closes in the first sleep and the wait still takes its full 30 seconds.
  EXPECT_EQ(f.clock().elapsed(), std::chrono::seconds(30));
  EXPECT_FALSE(fs::exists(f.data / "atualizandoVersao20261221"));
}

// imagem1 must match the whole file name, while prefixo2 matches a beginning: EnviaDados finds
// EnviaDadosNFe.exe.
TEST(IniciaAtualizacao, EndsTheCompanionProgramsByNameAndPrefix) {
  UpdaterFixture f;
  f.make_installation();
  f.session.settings().set("encerrar", "imagem1", "Sincronizador.exe");
  f.session.settings().set("encerrar", "prefixo2", "EnviaDados");
  // Both programs run from the root, outside the installation and the data folder, so they are
  // found by name and not by place.
  RunningProgram exact(f.root / "Sincronizador.exe");
  RunningProgram by_prefix(f.root / "EnviaDadosNFe.exe");
  [[maybe_unused]] auto moved = f.session.paths().change_folder(f.inst.string());
  FORMVERSAO form(f.session, f.installer, f.archive);
  form.Init({Value(false), Value(false), Value("I")});
  form.botaoatualiza_Click();
  EXPECT_EQ(f.installer.calls, 1);
  // ended waits a short while for the process, so the check does not fail just because the signal
  // is still on its way.
  EXPECT_TRUE(exact.ended());
  EXPECT_TRUE(by_prefix.ended());
}

}  // namespace
}  // namespace keldora::testing
