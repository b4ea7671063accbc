/*
 * Runs the whole update against a simulated shop: a program folder, a data folder and a Windows
 * folder, with packages built on the spot. Each test arranges a Store, calls run with the start
 * values and then checks messages, status lines and files on disk. A successful run keeps each
 * replaced executable as .OLD, logs the updated names and, in update mode, leaves a backup in the
 * Windows folder. Failures are checked for how far they got, since some stop before anything
 * changes and others leave work in TEMP. The last test parses install settings without a Store.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <optional>
#include <thread>

#include "platform/files/share.h"
#include "platform/text/text.h"
#include "archive_service.h"
#include "store.h"
#include "updater/install/install_settings.h"

// Passed to posix_spawn so that the started program inherits this process's environment.
extern char** environ;

namespace keldora::testing {
namespace {

using platform::text::lit;
using updater::StartValues;

StartValues update_mode() { return StartValues{}; }  // manual, not installation
StartValues installation_mode() {
  StartValues s;
  s.minstalacao = platform::Value("I");
  return s;
}

TEST(Atualiza, FailuresStopBeforeAnythingChanges) {
  // The arrange step spoils one thing in an otherwise plain shop; messages must then match in
  // number and order, and status is the last line shown.
  struct Case {
    const char* what;
    std::function<void(Store&)> arrange;
    std::vector<std::string> messages;
    std::string status;
  };
  const std::string loja = "C:\\LOJA\\";
  // The size record is a .LOG file in the package that states the executable's length. In the last
  // case it says 999 while "escritorio novo" has 15 bytes, and the case before it packs with the
  // record switched off.
  std::vector<Case> cases = {
      {"package missing", [](Store&) {}, {lit("Arquivo não localizado \"") + loja + "V_Escritorio.zip\""}, lit("Erro encontrado.")},
      {"older package refused",
       [](Store& s) {
         s.package({{"Escritorio.exe", "escritorio novo"}});
         // Two days older than the installed executable, which brings up the question that is
         // answered No below.
         fs::last_write_time(s.loja / "V_Escritorio.zip", fs::last_write_time(s.loja / "Escritorio.exe") - std::chrono::hours(48));
         s.ui().answer(platform::ui::Answer::No);
       },
       {lit("A versão que você está atualizando é inferior a atual. Confirma atualização?")}, lit("Erro encontrado.")},
      {"wrong password",
       [](Store& s) { s.package({{"Escritorio.exe", "escritorio novo"}}, "V_Escritorio", "outrasenha"); },
       {lit("Erro descompactando. \"") + loja + "V_Escritorio\""},
       lit("Ocorreu um erro na descompactação dos dados. Entre em contato com seu revendedor.")},
      {"damaged package",
       [](Store& s) { write_file(s.loja / "V_Escritorio.zip", "PK\x03\x04 isto nao e um zip"); },
       {lit("Erro descompactando. \"") + loja + "V_Escritorio\""},
       lit("Ocorreu um erro na descompactação dos dados. Entre em contato com seu revendedor.")},
      {"size record missing",
       [](Store& s) { s.package({{"Escritorio.exe", "escritorio novo"}}, "V_Escritorio", kSenha, false); },
       {lit("Foram encontrados erros na atualização de versão."), lit("Não foi possível atualizar a versão.")},
       lit("Erro.")},
      {"size differs",
       [](Store& s) { s.package({{"Escritorio.exe", "escritorio novo"}, {"Escritorio.LOG", "  999\r\n"}}); },
       {lit("Ocorreu um erro na descompactação dos dados. Escritorio"), lit("Não foi possível atualizar a versão.")},
       lit("Erro.")},
  };
  for (auto& c : cases) {
    Store s;
    // A customer table that must come through each failure unchanged.
    Store::put(s.dados, {{"CADPRO.DBF", "tabela do cliente"}});
    c.arrange(s);
    EXPECT_FALSE(s.run(update_mode())) << c.what;
    EXPECT_EQ(s.messages(), c.messages) << c.what;
    ASSERT_FALSE(s.statuses.empty()) << c.what;
    // The run must also end with the current folder back where the program lives, whatever step it
    // failed in.
    EXPECT_EQ(s.t->session.paths().current(), loja) << c.what;
    auto last = s.statuses.back();
    EXPECT_EQ(utf8(last), utf8(c.status)) << c.what;
    EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio antigo") << c.what;
    EXPECT_FALSE(fs::exists(s.loja / "Escritorio.OLD")) << c.what;
    EXPECT_FALSE(fs::exists(s.dados / "ATUALIZACAO.TXT")) << c.what;
    EXPECT_EQ(read_file(s.dados / "CADPRO.DBF"), "tabela do cliente") << c.what;
    EXPECT_TRUE(fs::is_empty(s.windows)) << c.what;
  }
}

TEST(Atualiza, UpdateModeBacksUpKeepsOldCopiesAndLogs) {
  Store s;
  // U_FILTRO.DBF has an extension the backup takes, yet it counts as a temporary: it must be
  // deleted from the data folder and be absent from the archive listing below.
  Store::put(s.dados, {{"CADPRO.DBF", "produtos"}, {"CADPRO.FPT", "memos"}, {"CONFIG.MEM", "mem"},
                       {"RELVENDAS.FRX", "relatorio do cliente"}, {"NOTAS.TXT", "fora do backup"},
                       {"_A1B2C3D4E.tmp", "temporario"}, {"U_FILTRO.DBF", "temporario"}});
  Store::put(s.loja, {{"Fabrica.exe", "fabrica antiga"}, {"Fabrica.OLD", "velho"}});
  // A read-only .OLD from an earlier update must not block the new copy.
  fs::permissions(s.loja / "Fabrica.OLD", fs::perms::owner_write, fs::perm_options::remove);
  s.package({{"Fabrica.exe", "fabrica nova!"}, {"Escritorio.exe", "escritorio novo"}, {"Leiame.txt", "x"}}, "V_Keldora");
  // Stays on disk after the run, since only the package that was used is removed.
  s.package({{"Escritorio.exe", "pacote proprio nao usado"}}, "V_Escritorio");

  ASSERT_TRUE(s.run(update_mode()));
  // V_Keldora wins; Fabrica is the program, Escritorio the other executable.
  EXPECT_EQ(read_file(s.loja / "Fabrica.exe"), "fabrica nova!");
  EXPECT_EQ(read_file(s.loja / "Fabrica.OLD"), "fabrica antiga");
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio novo");
  EXPECT_EQ(read_file(s.loja / "Escritorio.OLD"), "escritorio antigo");
  // Each name is written after a line feed, so the log starts with an empty line; the main program
  // comes before the other executable.
  EXPECT_EQ(read_file(s.dados / "ATUALIZACAO.TXT"), "\nFabrica\nEscritorio");
  EXPECT_FALSE(fs::exists(s.loja / "V_Keldora.zip"));
  EXPECT_TRUE(fs::exists(s.loja / "V_Escritorio.zip"));
  EXPECT_TRUE(fs::is_empty(s.dados / "TEMP"));
  EXPECT_FALSE(fs::exists(s.dados / "_A1B2C3D4E.tmp"));
  EXPECT_FALSE(fs::exists(s.dados / "U_FILTRO.DBF"));
  EXPECT_EQ(s.messages(), std::vector<std::string>{lit("Fim da operação.")});
  EXPECT_EQ(utf8(s.statuses.back()), "Fim da atualização.");

  // The backup: named by the moment, a ZIP that reads back (the unzip tool is the judge).
  fs::path wmf = s.windows / "V21122026031512PM.WMF";
  ASSERT_TRUE(fs::exists(wmf));
  std::string listing = s.t->folder.path().string() + "/listing.txt";
  // Sorting makes the comparison independent of the order in which entries were packed.
  ASSERT_EQ(std::system(("unzip -Z1 '" + wmf.string() + "' | sort > '" + listing + "'").c_str()), 0);
  EXPECT_EQ(read_file(listing), "CADPRO.DBF\nCADPRO.FPT\nCONFIG.MEM\nRELVENDAS.FRX\n");
  ASSERT_EQ(std::system(("unzip -tq '" + wmf.string() + "' >/dev/null").c_str()), 0);
}

TEST(Atualiza, InstallationModeAsksNothingAndBacksUpNothing) {
  Store s;
  s.package({{"Escritorio.exe", "escritorio novo"}});
  // The same two-day gap that raises the question in update mode; here the closing message must be
  // the only one.
  fs::last_write_time(s.loja / "V_Escritorio.zip", fs::last_write_time(s.loja / "Escritorio.exe") - std::chrono::hours(48));
  ASSERT_TRUE(s.run(installation_mode()));
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio novo");
  EXPECT_TRUE(fs::is_empty(s.windows));
  EXPECT_EQ(s.messages(), std::vector<std::string>{lit("Fim da operação.")});
}

TEST(Atualiza, PackageOfTheSameSecondAndSizeRecordWithBlanksPass) {
  Store s;
  // The record's number is read past leading blanks and the text after it is ignored: 15 is the
  // length of "escritorio novo".
  s.package({{"Escritorio.exe", "escritorio novo"}, {"Escritorio.LOG", "   15\r\n(tamanho em bytes)"}});
  auto second = fs::last_write_time(s.loja / "Escritorio.exe");
  // Cut to a whole second, so that the two offsets below fall within the same one. The package
  // ends up 700 ms older than the executable, yet no question may be asked, because times are
  // compared by the second.
  second = std::chrono::time_point_cast<std::chrono::seconds>(second);
  fs::last_write_time(s.loja / "Escritorio.exe", second + std::chrono::milliseconds(800));
  fs::last_write_time(s.loja / "V_Escritorio.zip", second + std::chrono::milliseconds(100));
  ASSERT_TRUE(s.run(update_mode()));
  EXPECT_EQ(s.messages(), std::vector<std::string>{lit("Fim da operação.")});
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio novo");
}

TEST(Atualiza, TwoRunsInOneSecondWriteOneBackup) {
  Store s;
  Store::put(s.dados, {{"CADPRO.DBF", "primeira"}});
  s.package({{"Escritorio.exe", "escritorio novo"}});
  ASSERT_TRUE(s.run(update_mode()));
  std::string first = read_file(s.windows / "V21122026031512PM.WMF");
  // The table changes between the runs, so a second backup written over the first would show up as
  // different bytes.
  Store::put(s.dados, {{"CADPRO.DBF", "segunda versao da tabela"}});
  s.package({{"Escritorio.exe", "escritorio mais novo"}});
  ASSERT_TRUE(s.run(update_mode()));  // the fake clock stands still: the same second
  EXPECT_EQ(read_file(s.windows / "V21122026031512PM.WMF"), first);
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio mais novo");
  // The .OLD copy follows the latest replacement: it now holds the first update's program, not the
  // original one.
  EXPECT_EQ(read_file(s.loja / "Escritorio.OLD"), "escritorio novo");
}

TEST(Atualiza, BackupThatCannotBeWrittenDoesNotStopTheUpdate) {
  Store s;
  fs::remove_all(s.windows);  // no Windows folder to write into
  Store::put(s.dados, {{"CADPRO.DBF", "produtos"}});
  s.package({{"Escritorio.exe", "escritorio novo"}});
  ASSERT_TRUE(s.run(update_mode()));
  // Searched for among all the status lines, because the update goes on and later lines follow
  // this one.
  EXPECT_NE(std::find(s.statuses.begin(), s.statuses.end(),
                      lit("Ocorreu um erro na compactação dos dados. Entre em contato com seu revendedor.")),
            s.statuses.end());
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio novo");
}

// Packing that reports success but leaves an archive that does not read back.
class DamagedBackup : public TestArchive {
 public:
  bool compacta(updater::FORMVERSAO& form, bool, std::string_view archive, std::string_view) override {
    auto host = form.session().paths().resolve(archive);
    // A valid local header signature followed by filler: the file starts like a ZIP but has no
    // readable entries.
    write_file(*host, std::string("PK\x03\x04") + std::string(200, 'x'));
    return true;
  }
};

TEST(Atualiza, BackupThatDoesNotReadBackCountsAsFailedPacking) {
  Store s;
  DamagedBackup damaged;
  // The store keeps a plain pointer, so the object has to live until the run is over.
  s.archive = &damaged;
  Store::put(s.dados, {{"CADPRO.DBF", "produtos"}});
  s.package({{"Escritorio.exe", "escritorio novo"}});
  ASSERT_TRUE(s.run(update_mode()));
  EXPECT_NE(std::find(s.statuses.begin(), s.statuses.end(),
                      lit("Ocorreu um erro na compactação dos dados. Entre em contato com seu revendedor.")),
            s.statuses.end());
  // A good backup ends up under the .WMF name, as the tests above show; one that fails the
  // read-back must stay under its .ZIP name.
  EXPECT_FALSE(fs::exists(s.windows / "V21122026031512PM.WMF"));
  EXPECT_TRUE(fs::exists(s.windows / "V21122026031512PM.ZIP"));
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio novo");
}

// The program still open on a terminal, or running on this one: the old executable stays.
TEST(Atualiza, ExecutableInUseIsNotReplacedAndTheRunStops) {
  for (bool running : {false, true}) {
    Store s;
    s.package({{"Escritorio.exe", "escritorio novo"}});
    // Declared outside the branch so that the file stays open throughout the run; closing it
    // earlier would free the executable.
    std::optional<platform::files::SharedFile> held;
    pid_t program = 0;
    std::string old = "escritorio antigo";
    if (running) {
      // A real binary is needed here, as the store's text file can't be executed. The text
      // expected afterwards is therefore read again from the copy.
      fs::copy_file("/bin/sleep", s.loja / "Escritorio.exe", fs::copy_options::overwrite_existing);
      old = read_file(s.loja / "Escritorio.exe");
      std::string exe = (s.loja / "Escritorio.exe").string(), seconds = "30";
      char* argv[] = {exe.data(), seconds.data(), nullptr};
      // The call may return before the child is running its image, hence the wait on the next line
      // until the program is seen as running.
      ASSERT_EQ(posix_spawn(&program, exe.c_str(), nullptr, nullptr, argv, environ), 0);
      while (!platform::files::running_program(s.loja / "Escritorio.exe")) std::this_thread::yield();
    } else {
      auto opened = platform::files::open_file(s.t->session.paths(), "C:\\LOJA\\Escritorio.exe", platform::files::mode::read_only);
      ASSERT_TRUE(opened);
      held = std::move(*opened);
    }
    EXPECT_FALSE(s.run(update_mode())) << running;
    // Killed and then reaped, so that no process stays behind with the executable in use once the
    // store is torn down.
    if (running) ::kill(program, SIGKILL), ::waitpid(program, nullptr, 0);
    held.reset();
    EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), old) << running;
    // The old program is copied to .OLD before the replacement is tried, so that copy exists even
    // though the replacement failed.
    EXPECT_EQ(read_file(s.loja / "Escritorio.OLD"), old) << running;
    ASSERT_EQ(s.messages().size(), 1u);
    EXPECT_NE(s.messages()[0].find("Escritorio.EXE"), std::string::npos) << s.messages()[0];
    EXPECT_EQ(utf8(s.statuses.back()), "Erro.");
    // No name may be logged for a program that was not replaced.
    EXPECT_EQ(read_file(s.dados / "ATUALIZACAO.TXT"), "");
    // A new executable staged under a temporary name must not be left beside the old one.
    for (const auto& e : fs::directory_iterator(s.loja)) EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
  }
}

// An extraction that fails part of the way stops the run and leaves in TEMP the entries it had
// written whole, for the technician to look at; no half-written entry is left.
TEST(Atualiza, AFailedExtractionKeepsInTempWhatWasExtracted) {
  Store s("nucleosZip = 1\n");  // one worker: the entries come out in their order
  std::string noise(200000, '\0');
  unsigned x = 12345;
  // A fixed seed repeats the same noise on each run. The shift takes higher bits of the generator,
  // since its low bits follow short patterns that would compress.
  for (auto& ch : noise) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  const std::map<std::string, std::string> whole = {{"A.FRX", std::string(10000, 'a')}, {"B.FRX", std::string(10000, 'b')},
                                                    {"Escritorio.exe", "escritorio novo"}};
  auto files = whole;
  files["ZZZ.BIN"] = noise;  // packed last
  s.package(files);
  const fs::path zip = s.loja / "V_Escritorio.zip";
  std::string bytes = read_file(zip);
  // The two 10,000-byte runs shrink to almost nothing while the 200,000 bytes of noise don't
  // shrink, so the point nine tenths of the way in falls inside ZZZ.BIN.
  bytes[bytes.size() * 9 / 10] ^= 0x55;  // inside the last entry's data
  write_file(zip, bytes);

  EXPECT_FALSE(s.run());
  EXPECT_EQ(s.messages(), std::vector<std::string>{lit("Erro descompactando. \"C:\\LOJA\\V_Escritorio\"")});
  std::map<std::string, std::string> in_temp;
  for (const auto& e : fs::directory_iterator(s.dados / "TEMP")) in_temp[e.path().filename().string()] = read_file(e.path());
  for (const auto& [name, content] : whole) EXPECT_EQ(in_temp[name], content) << name;
  EXPECT_EQ(in_temp.count("ZZZ.BIN"), 0u);
  // Packing adds the size record by default, so one more file than the listed ones is expected.
  EXPECT_EQ(in_temp.size(), whole.size() + 1);  // and the size record Escritorio.LOG
  EXPECT_EQ(read_file(s.loja / "Escritorio.exe"), "escritorio antigo");
}

TEST(InstallSettings, DefaultTablesHoldTheNamedEntriesInTheirPlaces) {
  // Empty settings make the built-in tables apply.
  auto s = updater::InstallSettings::from(platform::Settings{});
  ASSERT_EQ(s.arquivosPadrao.size(), 51u);
  EXPECT_EQ(s.arquivosPadrao[34], "controleConexaoAutomatica.EXE");
  EXPECT_EQ(s.arquivosPadrao.back(), s.bibliotecasRuntime);
  for (const char* name : {"CONEXAO.EXE", "OpenSSL.exe", "Newtonsoft.Json.dll", "MP2032.DLL", "ALTERACOES.TXT",
                           "Identificacao_PAF_ECF.xml", "REGSVR32.___"})
    EXPECT_EQ(std::count(s.arquivosPadrao.begin(), s.arquivosPadrao.end(), name), 1) << name;
  // The runtime configuration file is listed twice on purpose of the table's layout, so counting
  // entries is not the same as counting distinct names.
  EXPECT_EQ(std::count(s.arquivosPadrao.begin(), s.arquivosPadrao.end(), s.configuracaoRuntime), 2);
  EXPECT_EQ(std::count_if(s.arquivosPadrao.begin(), s.arquivosPadrao.end(),
                          [](const std::string& f) { return f.starts_with("dll."); }), 3);
  ASSERT_EQ(s.pacotes.size(), 7u);
  EXPECT_EQ(s.pacotes[0].destino, "Util");
  EXPECT_EQ(s.pacotes[4].destino, "");

  // Parts of a package line are split by bars: destination folder, trigger file, then the files,
  // parted by blanks. A list given in the settings replaces the built-in one instead of adding to
  // it, so two files remain instead of 51 and one package instead of seven.
  auto custom = updater::InstallSettings::from(*platform::Settings::parse(
      "[arquivosPadrao]\narquivo1 = A.EXE\narquivo2 = B.DLL\n[pacotesComplementares]\npacote1 = Extra | X.exe | Y.dll Z.dll\n"
      "[instalacao]\nbibliotecasRuntime = rt*.dll\n"));
  EXPECT_EQ(custom.arquivosPadrao, (std::vector<std::string>{"A.EXE", "B.DLL"}));
  ASSERT_EQ(custom.pacotes.size(), 1u);
  EXPECT_EQ(custom.pacotes[0].gatilho, "X.exe");
  EXPECT_EQ(custom.pacotes[0].arquivos, (std::vector<std::string>{"Y.dll", "Z.dll"}));
  EXPECT_EQ(custom.bibliotecasRuntime, "rt*.dll");
}

}  // namespace
}  // namespace keldora::testing
