// The updater's entries in-process (parameters, the start notice, the program it ends) and the
// built program as a process of its own.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "entry.h"
#include "helpers/run_program.h"
#include "platform/text/text.h"
#include "updater/window/updater_fixture.h"

extern char** environ;

namespace keldora::testing {
namespace {

using platform::Value;
using platform::text::lit;

// Records what the window was opened with and closes it.
struct RecordingLoop : updater::EventLoop {
  // The modes are copied while the form is in hand, so a test can compare them after the entry has
  // returned.
  bool automatico = false, implantacao = false, instalacao = false, bVeioInstalacao = false;
  int runs = 0;
  void run(updater::FORMVERSAO& form) override {
    ++runs;
    automatico = form.automatico;
    implantacao = form.implantacao;
    instalacao = form.instalacao;
    bVeioInstalacao = form.bVeioInstalacao;
    form.Release();
  }
  // No window title by default; the exit module test overrides this to choose what the module
  // sees.
  std::string topmost_title() const override { return {}; }
};

TEST(VersaoEntry, ParametersSetTheWindowsModes) {
  struct Case {
    bool reduced;
    std::vector<Value> parameters;
    bool automatico, implantacao, instalacao, bVeioInstalacao, notice;
  };
  const std::vector<Case> cases = {
      {false, {}, false, false, true, false, false},
      {false, {Value("C")}, true, true, true, false, false},
      {false, {Value("X"), Value("C:\\"), Value("U")}, true, false, true, false, false},
      {false, {Value(false), Value(false), Value(false), Value("S")}, false, false, true, true, true},
      {false, {Value(false), Value(false), Value(false), Value("s")}, false, false, true, false, false},
      {false, {Value(false), Value(false), Value(false), Value("SIM")}, false, false, true, true, false},
      {true, {Value("X"), Value("C:\\"), Value("U")}, true, false, false, false, false},
      {true, {Value(false), Value(false), Value("I")}, false, false, true, false, false},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps the transcript, loaded libraries and variables of one
    // entry from showing up in the next.
    UpdaterFixture f;
    RecordingLoop loop;
    updater::EntryServices services{f.installer, f.archive, loop};
    if (c.reduced)
      updater::versaotmp(f.session, c.parameters, services);
    else
      updater::versao(f.session, c.parameters, services);
    // The recorded flags start as false, so without this check a window that was not opened would
    // look like one with its modes off.
    EXPECT_EQ(loop.runs, 1);
    EXPECT_EQ(loop.automatico, c.automatico);
    EXPECT_EQ(loop.implantacao, c.implantacao);
    EXPECT_EQ(loop.instalacao, c.instalacao);
    EXPECT_EQ(loop.bVeioInstalacao, c.bVeioInstalacao);
    bool notice = false;
    for (const auto& e : f.ui().transcript())
      if (e.kind == platform::ui::UiEvent::Kind::Notice) {
        // This assigns rather than accumulates, so with several notices the last one decides. Both
        // the text and the five seconds have to match.
        notice = e.text == lit("Iniciando Atualização") && e.duration == std::chrono::seconds(5);
      }
    EXPECT_EQ(notice, c.notice);
    // The reduced entry runs without the main library and the two framework objects; the full
    // entry must have set them up.
    EXPECT_EQ(f.session.routines().library_loaded("funcoesprincipal"), !c.reduced);
    EXPECT_EQ(f.session.variables().object("popravix") != nullptr, !c.reduced);
    EXPECT_EQ(f.session.variables().object("pocriptografia") != nullptr, !c.reduced);
  }
}

TEST(VersaoEntry, EndsTheProgramThatStartedItAndTheFileGenerator) {
  UpdaterFixture f;
  // Both programs run from the fixture's root folder. Only Vendas.exe is named to the entry, as
  // the fifth parameter; the generator must be ended without being mentioned.
  RunningProgram caller(f.root / "Vendas.exe");
  RunningProgram generator(f.root / "geraarqdl.exe");
  RecordingLoop loop;
  updater::versao(f.session, {Value(false), Value(false), Value(false), Value(false), Value("Vendas.exe")},
                  {f.installer, f.archive, loop});
  EXPECT_TRUE(caller.ended());
  EXPECT_TRUE(generator.ended());
  EXPECT_EQ(loop.runs, 1);
}

TEST(VersaoEntry, ExitModuleEndsTheLoopOnlyWithoutAWindow) {
  UpdaterFixture f;
  struct TitledLoop : RecordingLoop {
    std::string title;
    std::string topmost_title() const override { return title; }
  } loop;
  updater::register_entry_modules(f.session, loop);
  for (const char* name : {"VTIPO", "TATIPO"}) EXPECT_TRUE(f.session.routines().find_in("erro", name));
  // DO sairdosistema: the module's own routine.
  const auto* exit = f.session.routines().find_in("sairdosistema", "sairdosistema");
  // The routine is dereferenced below, so the test stops here if the module was not registered.
  ASSERT_TRUE(exit);
  platform::Arguments none;
  // With the updater's own title on top the module must leave the loop running. The order matters:
  // the loop is checked as still running first, because the second call ends it.
  loop.title = lit("Atualização de Versão");
  f.session.routines().invoke(f.session, *exit, none);
  EXPECT_FALSE(loop.ended());
  // A topmost title other than the updater's does not hold the loop back.
  loop.title = "PROJECT MANAGER";
  f.session.routines().invoke(f.session, *exit, none);
  EXPECT_TRUE(loop.ended());
}

struct Run {
  // The raw status from waitpid, not an exit code: read it with WIFEXITED and WEXITSTATUS.
  int status = -1;
  std::string out, err;
};

// Runs the program without a terminal. `input`: what its standard input reads; with
// keep_input_open the input is a pipe that stays open (a keyboard nobody types on).
Run run_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder,
                const std::string& input, bool keep_input_open = false) {
  // Input and captured output live in a folder of their own, so they don't appear among the files
  // of the folder under test, which one test lists in full.
  ScratchFolder io;
  write_file(io / "in", input);
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (keep_input_open) {
    EXPECT_EQ(pipe(pipe_fds), 0);
    // The child reads from the pipe and drops its copy of the write end. The parent's copy stays
    // open, so a read blocks instead of reporting the end of input.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, (io / "in").c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added and before the program is started, so a relative
  // program path would be looked up from this folder. Callers pass full paths.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own has no controlling terminal, so the program can't reach the terminal the
  // tests were started from.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in all, which must stay alive and unchanged until the spawn.
  // The null pointer ends the list, as it does for the environment below.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Settings of the developer's machine must not leak into the run.
  std::vector<std::string> env_text{"PATH=/usr/bin:/bin", "COMPUTERNAME=CAIXA01"};
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  Run run;
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child has its own copy of the read end by now.
  if (keep_input_open) close(pipe_fds[0]);
  waitpid(pid, &run.status, 0);
  // Closed only after the program has ended. Closing it sooner would give the program an end of
  // input, and a run that wrongly waits for a key would finish instead of hanging.
  if (keep_input_open) close(pipe_fds[1]);
  // Output goes to files and is read after the exit, so a long output can't block the program as a
  // full pipe would.
  run.out = read_file(io / "out");
  run.err = read_file(io / "err");
  return run;
}

const fs::path kVersao = KELDORA_BINARY_DIR "/apps/versao/versao";

TEST(VersaoProgram, ManualRunInAFolderWithoutTheSuite) {
  ScratchFolder folder;
  // The first key asks for the update, which is refused in this empty folder, and the second
  // leaves the window.
  auto run = run_program(kVersao, {}, folder.path(), "A\nQ\n");
  // A refused update is still a normal end of the program: the failure shows in the status line,
  // not in the exit code.
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
  EXPECT_NE(run.out.find("Programa: Escritorio\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Ultima atualização: \n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Status: Erro encontrado.\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("O programa de atualização deve ser executado a partir da pasta onde o sistema está instalado."),
            std::string::npos)
      << run.err;
}

TEST(VersaoProgram, AutomaticModeNeverWaitsForAKey) {
  ScratchFolder folder;
  // The input stays open and empty: a run that read a key would never end.
  auto run = run_program(kVersao, {"X", folder.path().string()}, folder.path(), "", true);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
  // Not waiting must not mean staying silent: the refusal is still written to standard error.
  EXPECT_NE(run.err.find("O programa de atualização deve ser executado"), std::string::npos) << run.err;
}

// A whole automatic update of the sample store, with a keyboard nobody types on: it ends by
// itself, installs the package's executable and restarts the program.
TEST(VersaoProgram, AnAutomaticUpdateRunsToItsEndWithoutAKey) {
  ScratchFolder root;
  ASSERT_EQ(std::system(("'" KELDORA_BINARY_DIR "/tools/keldora_amostra' '" + root.path().string() + "' >/dev/null").c_str()), 0);
  const fs::path loja = root / "C" / "LOJA";
  write_file(loja / "keldora.ini", "[unidades]\nC = " + (root / "C").string() +
                                       "\n[versao]\nsenhaPacote = SenhaDoTeste\npastaProjeto = C:\\NAOHA\\\n");
  // The file holds the package password; readable by others, it would bring the warning tested
  // further down.
  fs::permissions(loja / "keldora.ini", fs::perms::owner_read | fs::perms::owner_write);
  // The zip password has to equal senhaPacote above. Files one hour old are installed without a
  // question, unlike the three-day-old package of the terminal test below.
  ASSERT_EQ(std::system(("cd '" + (root / "pacote1").string() + "' && touch -d '1 hour ago' ./* && zip -q -P SenhaDoTeste '" +
                         (loja / "V_Escritorio.zip").string() + "' ./*").c_str()),
            0);
  auto run = run_program(kVersao, {"X", "C:\\LOJA\\"}, loja, "", true);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
  EXPECT_NE(run.out.find("Status: Fim da atualização."), std::string::npos) << run.out << run.err;
  // The new executable carries 2026.2, the replaced one is kept beside it as .OLD with 2026.1, and
  // the package is gone after a successful update.
  EXPECT_NE(read_file(loja / "Escritorio.exe").find("2026.2"), std::string::npos);
  EXPECT_NE(read_file(loja / "Escritorio.OLD").find("2026.1"), std::string::npos);
  EXPECT_FALSE(fs::exists(loja / "V_Escritorio.zip"));
}

// The environment of the program on a terminal of its own.
const std::vector<std::string> kTerminalEnvironment = {"PATH=/usr/bin:/bin", "COMPUTERNAME=CAIXA01"};

// In automatic mode with a person at a terminal, a refused run keeps its message on screen until
// a key is pressed (without a terminal it never waits, see above).
TEST(VersaoProgram, AnAutomaticRunOnATerminalWaitsForAKeyAfterItsMessage) {
  ScratchFolder folder;
  // The first element is the program itself, followed by its parameters.
  OnTerminal t({kVersao.string(), "X", folder.path().string()}, folder.path(), kTerminalEnvironment);
  // These stop the test when a text does not appear, since the key may be typed only once the
  // program is waiting for it.
  ASSERT_TRUE(t.shows("O programa de atualização deve ser executado")) << t.seen;
  ASSERT_TRUE(t.shows("[Enter]")) << t.seen;
  EXPECT_TRUE(t.running());  // blocked on the terminal: nothing has been typed
  EXPECT_TRUE(t.type("\n"));
  EXPECT_EQ(t.end(), 0) << t.seen;
}

// The questions of an automatic run are asked to the person at the terminal: here the reduced
// entry (not an installation) asks whether to install a package older than the program, and the
// person answers No.
TEST(VersaoProgram, AnAutomaticRunOnATerminalAsksItsQuestions) {
  ScratchFolder root;
  ASSERT_EQ(std::system(("'" KELDORA_BINARY_DIR "/tools/keldora_amostra' '" + root.path().string() + "' >/dev/null").c_str()), 0);
  const fs::path loja = root / "C" / "LOJA";
  write_file(loja / "keldora.ini", "[unidades]\nC = " + (root / "C").string() +
                                       "\n[versao]\nsenhaPacote = SenhaDoTeste\npastaProjeto = C:\\NAOHA\\\n");
  fs::permissions(loja / "keldora.ini", fs::perms::owner_read | fs::perms::owner_write);
  // The packed files and then the zip itself are dated three days back. The zip needs its own
  // touch because creating it gives it the present time.
  ASSERT_EQ(std::system(("cd '" + (root / "pacote1").string() + "' && touch -d '3 days ago' ./* && zip -q -P SenhaDoTeste '" +
                         (loja / "V_Escritorio.zip").string() + "' ./* && touch -d '3 days ago' '" +
                         (loja / "V_Escritorio.zip").string() + "'").c_str()),
            0);
  // Kept so that the answer No can be shown to leave the executable byte for byte the same.
  const std::string before = read_file(loja / "Escritorio.exe");
  OnTerminal t({(kVersao.parent_path() / "versaotmp").string(), "X", "C:\\LOJA\\", "N"}, loja, kTerminalEnvironment);
  ASSERT_TRUE(t.shows("inferior a atual")) << t.seen;
  ASSERT_TRUE(t.shows("(S)im/(N)ao? ")) << t.seen;
  EXPECT_TRUE(t.type("N\n"));
  EXPECT_EQ(t.end(), 0) << t.seen;
  // Declining is reported as an error in the status line, yet the exit status is 0 and the package
  // stays for a later run.
  EXPECT_NE(t.seen.find("Status: Erro encontrado."), std::string::npos) << t.seen;
  EXPECT_EQ(read_file(loja / "Escritorio.exe"), before);
  EXPECT_TRUE(fs::exists(loja / "V_Escritorio.zip"));
}

TEST(VersaoProgram, AnUpdaterStartedAsVersaoExeKeepsItsOwnFile) {
  ScratchFolder folder;
  // The program runs from a copy inside the folder it tidies, so its own file is among the
  // candidates for removal.
  fs::copy_file(kVersao, folder / "versao.exe");
  for (const char* name : {"versaoERP.exe", "atualizaversao.exe", "atualizaversaoERP.exe", "V_ERP.zip"})
    write_file(folder / name, "velho");
  auto run = run_program(folder / "versao.exe", {}, folder.path(), "Q\n");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder.path())) left.push_back(e.path().filename().string());
  // The four old files must be gone and no other file may have been added. With a single expected
  // name, the unspecified order of the directory listing does not matter.
  EXPECT_EQ(left, (std::vector<std::string>{"versao.exe"}));
}

TEST(VersaoProgram, ADamagedSettingsFileStopsWithItsLine) {
  ScratchFolder folder;
  // The section header lacks its closing bracket.
  write_file(folder / "keldora.ini", "[versao\nsenhaPacote=x\n");
  auto run = run_program(kVersao, {}, folder.path(), "Q\n");
  // Unlike a refused update, unreadable settings end with status 1, and the empty standard output
  // shows that it happens before the window prints anything.
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1);
  EXPECT_NE(run.err.find("keldora.ini"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(VersaoProgram, ASettingsFileWithASecretThatOthersCanReadIsWarnedAbout) {
  ScratchFolder folder;
  write_file(folder / "keldora.ini", "[versao]\nsenhaPacote=Pacote123\n[ftp]\nsenha=Ftp45678\n");
  // The mode is set explicitly because the one a new file gets depends on the umask of the
  // machine.
  fs::permissions(folder / "keldora.ini", fs::perms(0644));
  auto run = run_program(kVersao, {}, folder.path(), "Q\n");
  // The open permissions bring a warning, not a refusal: the run still ends normally.
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
  EXPECT_NE(run.err.find("chmod 600"), std::string::npos) << run.err;
  for (const char* secret : {"Pacote123", "Ftp45678"}) {
    // The warning may name the remedy but must not repeat either password, on either output.
    EXPECT_EQ(run.err.find(secret), std::string::npos);
    EXPECT_EQ(run.out.find(secret), std::string::npos);
  }
}

// The vendor signs the sample's package with versao assinar (the openssl tool agrees), the store
// installs it with the vendor's public key set, and versao restaurar gives back the exact bytes
// of the executable and reports the store had before.
TEST(VersaoProgram, SignUpdateAndRollBackTheSampleStore) {
  ScratchFolder root;
  ASSERT_EQ(std::system(("'" KELDORA_BINARY_DIR "/tools/keldora_amostra' '" + root.path().string() + "' >/dev/null").c_str()), 0);
  const fs::path loja = root / "C" / "LOJA", dados = root / "C" / "DADOS";
  const fs::path priv = root / "fornecedor.pem", pub = root / "fornecedor_pub.pem";
  // The key pair is made with the openssl tool, so signing has to work with a key the program did
  // not write itself. The private file is limited to its owner.
  ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out '" + priv.string() + "' 2>/dev/null && chmod 600 '" +
                         priv.string() + "' && openssl pkey -in '" + priv.string() + "' -pubout -out '" + pub.string() + "'")
                            .c_str()),
            0);
  // chavePublica is given as a path of the host, while pastaProjeto uses the mapped drive form.
  write_file(loja / "keldora.ini", "[unidades]\nC = " + (root / "C").string() +
                                       "\n[versao]\nsenhaPacote = SenhaDoTeste\npastaProjeto = C:\\NAOHA\\\nchavePublica = " +
                                       pub.string() + "\n");
  fs::permissions(loja / "keldora.ini", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(std::system(("cd '" + (root / "pacote1").string() + "' && touch -d '1 hour ago' ./* && zip -q -P SenhaDoTeste '" +
                         (loja / "V_Escritorio.zip").string() + "' ./*").c_str()),
            0);
  // Contents from before the update; the rollback is compared with them at the end.
  const std::string exe_before = read_file(loja / "Escritorio.exe");
  const std::string report_before = read_file(dados / "RELCAIXA_PADRAO.FRX");
  const std::string key_before = read_file(priv);

  auto signed_run = run_program(kVersao, {"assinar", "V_Escritorio.zip", priv.string()}, loja, "");
  EXPECT_TRUE(WIFEXITED(signed_run.status) && WEXITSTATUS(signed_run.status) == 0) << signed_run.err;
  EXPECT_NE(signed_run.out.find("Assinatura gravada: V_Escritorio.zip.sig"), std::string::npos) << signed_run.out;
  for (const auto& out : {signed_run.out, signed_run.err}) EXPECT_EQ(out.find("PRIVATE"), std::string::npos);
  // A second opinion on the signature: openssl checks it over the raw package bytes, so an error
  // shared by the program's own signing and checking code would show here.
  EXPECT_EQ(std::system(("openssl pkeyutl -verify -rawin -pubin -inkey '" + pub.string() + "' -in '" +
                         (loja / "V_Escritorio.zip").string() + "' -sigfile '" + (loja / "V_Escritorio.zip.sig").string() +
                         "' >/dev/null")
                            .c_str()),
            0);
  EXPECT_EQ(read_file(priv), key_before);
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(root.path())) listed.push_back(e.path().filename().string());
  std::sort(listed.begin(), listed.end());
  // The listing is sorted because directory order is unspecified. An exact list shows that signing
  // left no extra file beside the keys.
  EXPECT_EQ(listed, (std::vector<std::string>{"C", "fornecedor.pem", "fornecedor_pub.pem", "pacote1", "pacote2"}));

  auto update = run_program(kVersao, {"X", "C:\\LOJA\\"}, loja, "", true);
  EXPECT_NE(update.out.find("Status: Fim da atualização."), std::string::npos) << update.out << update.err;
  // These stop the test: had the update changed nothing, the comparisons after the rollback would
  // hold without proving anything.
  ASSERT_NE(read_file(loja / "Escritorio.exe"), exe_before);
  ASSERT_NE(read_file(dados / "RELCAIXA_PADRAO.FRX"), report_before);

  // Restoring needs no key and no package, only the store's folder.
  auto rollback = run_program(kVersao, {"restaurar", "C:\\LOJA\\"}, loja, "");
  EXPECT_TRUE(WIFEXITED(rollback.status) && WEXITSTATUS(rollback.status) == 0) << rollback.out << rollback.err;
  EXPECT_NE(rollback.out.find("Status: Versão anterior restaurada."), std::string::npos) << rollback.out;
  EXPECT_EQ(read_file(loja / "Escritorio.exe"), exe_before);
  EXPECT_EQ(read_file(dados / "RELCAIXA_PADRAO.FRX"), report_before);
  const std::string journal = read_file(dados / "ATUALIZACAO.LOG");
  // The journal separates fields with tabs and ends lines with CR LF. Both the verified signature
  // from the update and the start of the restoration must be in the same file, so the rollback
  // adds to the journal rather than replacing it.
  EXPECT_NE(journal.find("\tassinatura\tverificada\tC:\\LOJA\\V_Escritorio.zip.sig\r\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("\tinicio\trestauracao\r\n"), std::string::npos) << journal;

  // A package that is not the one signed is refused, and the store stays as it is.
  ASSERT_EQ(std::system(("cd '" + (root / "pacote2").string() + "' && zip -q -P SenhaDoTeste '" +
                         (loja / "V_Escritorio.zip").string() + "' ./*").c_str()),
            0);
  // The public key file stands in the place of the private one; signing must fail with status 1
  // and say that the key can't be read.
  auto wrong = run_program(kVersao, {"assinar", "V_Escritorio.zip", pub.string()}, loja, "");
  EXPECT_EQ(WEXITSTATUS(wrong.status), 1);
  EXPECT_NE(wrong.err.find("Chave privada ilegível"), std::string::npos) << wrong.err;
  // 64 bytes is the length of an Ed25519 signature, so the file has the right size and can only
  // fail on its content.
  write_file(loja / "V_Escritorio.zip.sig", std::string(64, 'x'));
  auto refused = run_program(kVersao, {"X", "C:\\LOJA\\"}, loja, "", true);
  EXPECT_NE(refused.out.find("Status: Erro encontrado."), std::string::npos) << refused.out;
  EXPECT_NE(refused.err.find("não confere com o pacote"), std::string::npos) << refused.err;
  // The executable is still the restored one, and the refused package is left in place rather than
  // deleted as after a successful update.
  EXPECT_EQ(read_file(loja / "Escritorio.exe"), exe_before);
  EXPECT_TRUE(fs::exists(loja / "V_Escritorio.zip"));
}

}  // namespace
}  // namespace keldora::testing
