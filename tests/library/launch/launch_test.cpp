/*
 * Checks how programs are started: with a limited wait, without waiting, or through a batch file
 * left in the folder, and the two routines that run the synchronisation and Base64 tools. The
 * tests start real processes, so many results are read from files these write into the session's
 * folder. TestSession runs on a fake clock, where pauses pass at once and can be counted;
 * RealSession is used where the pauses must give a process time to work. Small shell scripts play
 * the tools and show which arguments arrived.
 */
#include "library/launch/launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "helpers/helpers.h"
#include "library/launch/register.h"
#include "platform/files/file_ops.h"
#include "platform/files/share.h"
#include "platform/session/unique_name.h"
#include "platform/shell/shell.h"

using namespace keldora;
using namespace keldora::platform;
using keldora::testing::helper_program;
using keldora::testing::program_copy;
using keldora::testing::read_file;
using keldora::testing::RealSession;
using keldora::testing::TestSession;
using keldora::testing::wait_for_file;
using keldora::testing::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::Milliseconds;

namespace {

// The helper ends each argument with a zero byte, so blanks and empty arguments survive: two zero
// bytes in a row give an empty string. Text after the last zero byte is dropped.
std::vector<std::string> received(const fs::path& file) {
  std::vector<std::string> args;
  std::string current;
  for (char c : read_file(file)) {
    if (c == '\0') args.push_back(current), current.clear(); else current += c;
  }
  return args;
}

// The waiting asked for through the UI port, in total.
Milliseconds waited(ui::ScriptedUi& ui) {
  Milliseconds total{0};
  for (const auto& e : ui.transcript()) if (e.kind == ui::UiEvent::Kind::Wait) total += e.duration;
  return total;
}

std::size_t leftovers(const fs::path& folder, const std::string& extension) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == extension;
  return n;
}

// The execute permission lets the script be started as a program, even under a name ending in
// .exe.
void script(const fs::path& file, const std::string& body) {
  write_file(file, "#!/bin/sh\n" + body + "\n");
  fs::permissions(file, fs::perms::owner_all);
}

// Holds quotes, blanks and shell operators. Were the name handed to a shell as code, the touch
// commands in it would create pwned1 or pwned2, whose absence is checked later.
const std::string kNastyName = R"(relatório "mês"; a & b | c $(touch pwned1) `touch pwned2`.txt)";

}  // namespace

TEST(ExecutaPrograma, AQuickCommandLeavesNothingAndEndsTheWaitAtOnce) {
  RealSession t;
  auto line = shell::quote_argument(helper_program("write_args").string()) + " saida.bin " + shell::quote_argument(kNastyName);
  EXPECT_TRUE(library::executaPrograma(t.session, line));
  EXPECT_EQ(received(t.folder / "saida.bin"), (std::vector<std::string>{kNastyName}));
  EXPECT_EQ(leftovers(t.folder.path(), ".bat"), 0u);
  EXPECT_EQ(leftovers(t.folder.path(), ".log"), 0u);
  EXPECT_LE(waited(t.ui()), 500ms);  // at most the first pause
  EXPECT_FALSE(fs::exists(t.folder / "pwned1"));
  EXPECT_FALSE(fs::exists(t.folder / "pwned2"));

  // A line break would end the command's line in the batch file: such a command is not run.
  write_file(t.folder / "guarda.txt", "fica");
  EXPECT_FALSE(library::executaPrograma(t.session, "rem \"a\r\ndel guarda.txt\""));
  library::executaProgramaExterno(t.session, "rem a\ndel guarda.txt");
  EXPECT_TRUE(fs::exists(t.folder / "guarda.txt"));
  // Removed, as is saida.bin below, so that the folder is empty before the last check.
  fs::remove(t.folder / "guarda.txt");

  fs::remove(t.folder / "saida.bin");
  library::executaPrograma(t.session, "   ");  // an empty command creates no file
  EXPECT_TRUE(fs::is_empty(t.folder.path()));
}

TEST(ExecutaPrograma, ALongCommandIsLeftRunningAfterElevenPauses) {
  RealSession t;
  // A unique name keeps the taskkill below from ending a process of another test run.
  auto tag = unique_name();
  program_copy("/bin/sleep", t.folder / (tag + "_espera.exe"));
  // False means that the command had not ended when the pauses ran out.
  EXPECT_FALSE(library::executaPrograma(t.session, tag + "_espera.exe 60"));
  EXPECT_EQ(waited(t.ui()), 5500ms);  // eleven pauses of half a second
  EXPECT_EQ(leftovers(t.folder.path(), ".bat"), 0u);
  EXPECT_EQ(leftovers(t.folder.path(), ".log"), 1u);  // the sentinel stays while it runs
  EXPECT_EQ(*shell::run(t.session, "taskkill /f /im " + tag + "_espera.exe", shell::Wait::yes), 0);
  // Once the command ends, the batch's last line takes the sentinel away.
  for (int i = 0; i < 2000 && leftovers(t.folder.path(), ".log") > 0; ++i) std::this_thread::sleep_for(5ms);
  // The loop above allows up to 2000 checks 5 ms apart, about ten seconds, before this fails.
  EXPECT_EQ(leftovers(t.folder.path(), ".log"), 0u);
}

TEST(ExecutaPrograma, AKeyPressShortensOnePauseOnly) {
  TestSession t;  // on the fake clock the pauses pass long before the command ends
  // The first pause is cut to 10 ms; the other ten keep their half second, giving 5010 ms in all.
  t.ui().press_key_during_wait(0, 10ms);
  EXPECT_FALSE(library::executaPrograma(t.session, "sleep 3"));
  EXPECT_EQ(t.clock().elapsed(), 10ms + 10 * 500ms);
}

TEST(ExecutaPrograma, TheEntryCopyWaitsAsLongAsTheCommandRuns) {
  TestSession t;  // the pauses pass at once: far more than eleven of them go by while it runs
  // A third argument of 0 removes the limit on the number of pauses.
  EXPECT_TRUE(library::executaPrograma(t.session, "sleep 1", 0));
  EXPECT_GT(t.clock().elapsed(), 11 * 500ms);
  EXPECT_EQ(leftovers(t.folder.path(), ".log"), 0u);
  EXPECT_EQ(leftovers(t.folder.path(), ".bat"), 0u);
}

TEST(ExecutaPrograma, ABatchThatCannotBeWrittenIsNotWaitedFor) {
  TestSession t;
  fs::create_directories(t.folder / "sumiu");
  ASSERT_TRUE(t.session.paths().change_folder("sumiu"));
  fs::remove(t.folder / "sumiu");  // the current folder is gone: nothing can be written there
  // Without a batch there is no command whose end could stop an unlimited wait, so the call must
  // return before the first pause.
  EXPECT_FALSE(library::executaPrograma(t.session, "rem nada", 0));  // the copy that waits without limit
  EXPECT_EQ(t.clock().elapsed(), Milliseconds(0));
}

TEST(WinExec, StartsWithoutWaitingAndKeepsAQuotedArgumentWhole) {
  RealSession t;
  library::WIN_EXEC(t.session, shell::quote_argument(helper_program("write_args").string()) + " s.bin " +
                                   shell::quote_argument(kNastyName) + " \"\"");
  // WIN_EXEC may return before the program has written anything, so the file has to be waited for.
  ASSERT_TRUE(wait_for_file(t.folder / "s.bin"));
  EXPECT_EQ(received(t.folder / "s.bin"), (std::vector<std::string>{kNastyName, ""}));
  EXPECT_FALSE(fs::exists(t.folder / "pwned1"));
  library::WIN_EXEC(t.session, "");
  library::WIN_EXEC(t.session, "programa_que_nao_existe");  // reports nothing
  EXPECT_TRUE(t.ui().boxes().empty());
}

// Each launcher starts one program with its arguments: the command shell's operators in the
// line are plain text, and the program `marca`, which would mark the folder, never runs.
TEST(Launchers, StartOneProgramAndTakeOperatorsAsPlainText) {
  RealSession t;
  script(t.folder / "marca", "touch marcou");
  auto writer = shell::quote_argument(helper_program("write_args").string());
  // Quotes still group words: "b & marca" arrives as one argument without its quotes, while 2>&1,
  // having no blank, stays whole.
  const std::string operators = R"(a & marca && marca || marca > saiu.txt ^& marca "b & marca" 2>&1 | marca < x)";
  const std::vector<std::string> expected = {"a", "&", "marca", "&&", "marca", "||", "marca", ">", "saiu.txt",
                                             "^&", "marca", "b & marca", "2>&1", "|", "marca", "<", "x"};
  struct Case {
    const char* launcher;
    std::function<void(const std::string&)> start;
  } cases[] = {
      {"WIN_EXEC", [&](const std::string& line) { library::WIN_EXEC(t.session, line); }},
      {"executaPrograma", [&](const std::string& line) { library::executaPrograma(t.session, line); }},
      {"executaProgramaExterno", [&](const std::string& line) { library::executaProgramaExterno(t.session, line); }},
  };
  for (const auto& c : cases) {
    c.start(writer + " s.bin " + operators);
    ASSERT_TRUE(wait_for_file(t.folder / "s.bin")) << c.launcher;
    std::this_thread::sleep_for(100ms);  // a wrongly started second command would have run by now
    EXPECT_EQ(received(t.folder / "s.bin"), expected) << c.launcher;
    EXPECT_FALSE(fs::exists(t.folder / "marcou")) << c.launcher;
    EXPECT_FALSE(fs::exists(t.folder / "saiu.txt")) << c.launcher;
    // Left in place, it would satisfy the next round's wait before that launcher's program had
    // run.
    fs::remove(t.folder / "s.bin");
  }
  // A line that itself starts the command interpreter gets the interpreter's operators.
  library::WIN_EXEC(t.session, "cmd /c " + writer + " s.bin a & marca");
  ASSERT_TRUE(wait_for_file(t.folder / "marcou"));
  ASSERT_TRUE(wait_for_file(t.folder / "s.bin"));
  // Here & ends the first command, so the helper gets a alone and marca runs as a second command.
  EXPECT_EQ(received(t.folder / "s.bin"), (std::vector<std::string>{"a"}));
}

TEST(WinExec, ABatchRunningOnItsOwnHoldsNoneOfTheCallersFiles) {
  RealSession t;
  // Opened with no sharing, so a second opening can succeed only after the descriptors of this one
  // are closed, in whatever process they are.
  auto marker = files::open_file(t.session.paths(), "sistemaEmUso",
                                 {files::Access::read_write, files::Share::none, files::Create::if_missing});
  ASSERT_TRUE(marker);
  write_file(t.folder / "demora.bat", "sleep 2\r\necho fim> fim.txt");
  library::WIN_EXEC(t.session, "demora.bat");
  marker->close();
  // The batch still runs; had it kept the marker's descriptor, the marker would still be held.
  EXPECT_FALSE(fs::exists(t.folder / "fim.txt"));
  EXPECT_TRUE(files::open_file(t.session.paths(), "sistemaEmUso", files::mode::exclusive));

  // Nor does a program, even from a descriptor opened without close-on-exec.
  int leaky = ::open((t.folder / "tabela.dbf").c_str(), O_RDWR | O_CREAT, 0644);
  auto table = files::open_host(t.folder / "tabela.dbf", files::mode::shared);
  ASSERT_TRUE(table);
  ::dup2(table->descriptor(), leaky);  // the same description under a descriptor that is inherited
  // Started while the inheritable descriptor is open: if the program received it, the table would
  // stay open for about two seconds and the exclusive opening below would fail.
  library::WIN_EXEC(t.session, "sleep 2");
  ::close(leaky);
  table->close();
  EXPECT_TRUE(files::open_host(t.folder / "tabela.dbf", files::mode::exclusive));
}

TEST(ExecutaProgramaExterno, LeavesItsBatchAndRunsItAfterTwoSeconds) {
  TestSession t;
  library::executaProgramaExterno(t.session, "md feito");
  // The wait goes through the session's clock, so the two seconds are recorded without being
  // spent.
  EXPECT_EQ(t.clock().sleeps(), (std::vector<Milliseconds>{2000ms}));
  std::vector<fs::path> batches;
  for (const auto& e : fs::directory_iterator(t.folder.path())) {
    if (e.path().extension() == ".bat") batches.push_back(e.path());
  }
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_TRUE(batches[0].filename().string().starts_with("__"));
  EXPECT_EQ(batches[0].filename().string().size(), 2 + 9 + 4u);
  EXPECT_EQ(read_file(batches[0]), "md feito");
  EXPECT_TRUE(wait_for_file(t.folder / "feito"));
  library::executaProgramaExterno(t.session, "");
  // Still one sleep: an empty command returns before the wait.
  EXPECT_EQ(t.clock().sleeps().size(), 1u);
}

TEST(ExecutarDados, StartsTheSynchronisationWithTheCompanyNumber) {
  RealSession t;
  library::executarDados(t.session);  // no company table
  ASSERT_EQ(t.ui().boxes().size(), 1u);
  EXPECT_EQ(t.ui().boxes()[0].icon, ui::Icon::Information);

  fs::create_directories(t.folder / "util");
  // Written under a temporary name and then renamed, so the waiting test cannot read a
  // half-written file. It records the first argument and the number of arguments.
  script(t.folder / "util/SincronizaDados.exe", "printf '%s|%s' \"$1\" \"$#\" > recebido.tmp && mv recebido.tmp recebido.txt");
  t.session.extension<library::CompanySource>().taxpayer_number = [](Session&) {
    return std::optional<std::string>("11.222.333/0001-81");
  };
  library::executarDados(t.session);
  ASSERT_TRUE(wait_for_file(t.folder / "recebido.txt"));
  EXPECT_EQ(read_file(t.folder / "recebido.txt"), "11.222.333/0001-81|1");
}

TEST(GerarArquivosBase64, ConvertsEachPendingFileAndKeepsTheOnesThatFail) {
  RealSession t;
  // With nothing pending the call still creates both folders.
  EXPECT_TRUE(library::gerarArquivosBase64(t.session).empty());
  EXPECT_TRUE(fs::is_directory(t.folder / "util/Pendente"));
  EXPECT_TRUE(fs::is_directory(t.folder / "util/Preparado"));

  // Keeps the wait short for falha.txt, which gets no output file.
  t.session.settings().set("lancamento", "base64_espera_segundos", "1");
  // The tool gets the source path, the file name, the output folder and the word true. Only the
  // last extension is replaced, so nota.fiscal.xml becomes nota.fiscal.Json.
  script(t.folder / "ConverteArquivoEmBase64.exe",
         "case \"$2\" in falha*) exit 1;; esac\n"
         "[ \"$4\" = true ] || exit 2\n"
         "base64 \"$1\" > \"$3/${2%.*}.Json.tmp\" && mv \"$3/${2%.*}.Json.tmp\" \"$3/${2%.*}.Json\"");
  write_file(t.folder / "util/Pendente/nota.fiscal.xml", "<nfe/>");
  write_file(t.folder / "util/Pendente/falha.txt", "x");
  write_file(t.folder / "util/Pendente/com blanco.txt", "y");

  auto left = library::gerarArquivosBase64(t.session);
  EXPECT_EQ(left, (std::vector<std::string>{"falha.txt"}));
  // The file's six bytes fill two groups of three, hence eight characters and no padding; the line
  // end comes from the base64 command.
  EXPECT_EQ(read_file(t.folder / "util/Preparado/nota.fiscal.Json"), "PG5mZS8+\n");
  EXPECT_TRUE(fs::exists(t.folder / "util/Preparado/com blanco.Json"));
  EXPECT_FALSE(fs::exists(t.folder / "util/Pendente/nota.fiscal.xml"));
  EXPECT_TRUE(fs::exists(t.folder / "util/Pendente/falha.txt"));
  ASSERT_EQ(t.ui().boxes().size(), 1u);  // reported once
  EXPECT_NE(t.ui().boxes()[0].text.find("falha.txt"), std::string::npos);
}

// The company's number and a pending file's name reach their tools as one argument each, and
// `marca`, which would mark the folder, never runs.
TEST(Launchers, AHostileNameFromDataStaysOneArgument) {
  RealSession t;
  script(t.folder / "marca", "touch marcou");
  // The quotes inside would end a quoted argument early if they were copied unescaped into a
  // command line, and the operators after them would then take effect.
  const std::string hostile = R"(x" & marca & "y && marca | marca > z ^")";
  fs::create_directories(t.folder / "util");
  script(t.folder / "util/SincronizaDados.exe", "printf '%s|%s' \"$1\" \"$#\" > recebido.tmp && mv recebido.tmp recebido.txt");
  t.session.extension<library::CompanySource>().taxpayer_number = [&](Session&) {
    return std::optional<std::string>(hostile);
  };
  library::executarDados(t.session);
  ASSERT_TRUE(wait_for_file(t.folder / "recebido.txt"));
  EXPECT_EQ(read_file(t.folder / "recebido.txt"), hostile + "|1");

  t.session.settings().set("lancamento", "base64_espera_segundos", "2");
  // Exits without output unless it gets four arguments, so a name split at its blanks would leave
  // its file pending.
  script(t.folder / "ConverteArquivoEmBase64.exe",
         "[ \"$#\" = 4 ] || exit 2\n"
         "printf '%s' \"$2\" > \"$3/${2%.*}.Json.tmp\" && mv \"$3/${2%.*}.Json.tmp\" \"$3/${2%.*}.Json\"");
  fs::create_directories(t.folder / "util/Pendente");
  write_file(t.folder / "util/Pendente" / (hostile + ".xml"), "<nfe/>");
  EXPECT_TRUE(library::gerarArquivosBase64(t.session).empty());
  // The script writes its second argument as the content, which shows that the name arrived
  // unchanged.
  EXPECT_EQ(read_file(t.folder / "util/Preparado" / (hostile + ".Json")), hostile + ".xml");
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(t.folder / "marcou"));
}

TEST(LaunchRoutines, AreRegisteredInTheLibrary) {
  TestSession t;
  library::register_launch(t.session);
  // The other tests call these as C++ functions and would not notice a name absent from the
  // library's table.
  for (const char* name : {"WIN_EXEC", "executaPrograma", "executaProgramaExterno", "executarDados", "gerarArquivosBase64"}) {
    EXPECT_TRUE(t.session.routines().defined_in("funcoesprincipal", name)) << name;
  }
}
