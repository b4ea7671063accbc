// Kills a real update with SIGKILL at many moments: afterwards every executable of the suite is
// whole (the old one or the new one) and every file of the data folder is either as it was or as
// a complete run leaves it; the update run again then leaves what one uninterrupted run leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <map>
#include <optional>
#include <iostream>
#include <thread>

#include "platform/text/text.h"
#include "store.h"

extern char** environ;

namespace keldora::testing {
namespace {

using State = std::map<std::string, std::string>;  // file name -> content, top level of a folder

State snapshot(const fs::path& folder) {
  State s;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) s[e.path().filename().string()] = read_file(e.path());
  return s;
}

// Writes beside a file under a temporary name leave such names when killed before the rename.
bool leftover(const std::string& name) {
  return (name.find(".~") != std::string::npos && name.back() == '~') || (name.starts_with("_") && name.ends_with(".tmp"));
}

// Every line of the journal is whole: the time, an event, its fields, and the line end.
bool journal_whole(const std::string& journal) {
  if (!journal.empty() && !journal.ends_with("\r\n")) return false;
  for (std::size_t start = 0; start < journal.size();) {
    auto end = journal.find("\r\n", start);
    std::string line = journal.substr(start, end - start);
    start = end + 2;
    if (line.size() < 20 || line[2] != '/' || line[19] != '\t' || line.find('\t', 20) == 20) return false;
  }
  return true;
}

// The child's standard error goes to `errors` when given, else nowhere.
pid_t start_child(const fs::path& root, const fs::path& errors = {}, const char* mode = nullptr) {
  std::string child = std::string(KELDORA_BINARY_DIR) + "/tests/updater/install/install_crash_child";
  std::string arg = root.string();
  std::string what = mode ? mode : "";
  char* argv[] = {child.data(), arg.data(), mode ? what.data() : nullptr, nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, errors.empty() ? "/dev/null" : errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, child.c_str(), &quiet, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&quiet);
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return status;
}

// Lets the child run for `delay`, then kills it; returns its status. A run that ended by itself
// before then shows the machine got faster than measured (the rest of the suite finished), so
// the spread of the kill moments shrinks to a run and a half of what it took.
int kill_after(pid_t pid, std::chrono::steady_clock::duration delay, std::chrono::steady_clock::duration& spread) {
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  while (std::chrono::steady_clock::now() - start < delay) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) spread = std::min(spread, (std::chrono::steady_clock::now() - start) * 3 / 2);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGKILL);
  return wait_child(pid);
}

TEST(CrashSafety, KilledAtAnyMomentLeavesWholeExecutablesAndUntouchedData) {
  Store s;
  const std::string big(1 << 20, 'D');
  Store::put(s.loja, {{"Fabrica.exe", "fabrica antiga " + std::string(300000, 'f')}});
  Store::put(s.dados, {{"CADPRO.DBF", big}, {"CADCLI2.DBF", big}, {"CADPRO.FPT", "memo"}, {"RELVENDAS.FRX", "cliente"},
                       {"RELCAIXA_PADRAO.FRX", "caixa antigo"}, {"TABCEP.DBF", "cep pequeno"}, {"_TMP1.DBF", "lixo"},
                       {"Balcao.exe", "solto"}, {"RELRECIBO1A_PADRAO.FRX", "recibo do cliente"}});
  s.package({{"Fabrica.exe", "fabrica nova " + std::string(600000, 'F')},
             {"Escritorio.exe", "escritorio novo " + std::string(600000, 'E')},
             {"RELVENDAS.FRX", "pacote"}, {"RELCAIXA_PADRAO.FRX", "caixa novo"}, {"NOVO.FRX", "novo"},
             {"TABCEP.DBF", std::string(200000, 'T')}, {"CONEXAO.EXE", "conexao"}, {"ALTERACOES.TXT", "notas"},
             {"RELRECIBO1A_PADRAO.FRX", "recibo do pacote"}},
            "V_Keldora");
  const fs::path template_root = s.c;
  const State exe_old = snapshot(s.loja);
  const State data_old = snapshot(s.dados);

  // Complete runs give the state every rule leaves, and a measure of how long a run lasts: the
  // shortest of three, so that one run slowed by a busy machine does not push every kill past the end.
  fs::path complete;
  std::chrono::steady_clock::duration duration = std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) {
    complete = s.t->folder.path() / ("complete" + std::to_string(i));
    fs::copy(template_root, complete, fs::copy_options::recursive);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_child(start_child(complete)), 0);
    duration = std::min(duration, std::chrono::steady_clock::now() - t0);
  }
  // Runs vary; the moments are spread over a little more than one run so the late steps are hit.
  duration += duration / 2;
  const State exe_new = snapshot(complete / "LOJA");
  const State data_new = snapshot(complete / "DADOS");
  ASSERT_NE(exe_new.at("Fabrica.exe"), exe_old.at("Fabrica.exe"));

  constexpr int kRuns = 60;
  int interrupted = 0, backup_cut = 0, past_executable = 0, failed_runs = 0;
  std::map<std::string, int> outcomes;  // extracted / Fabrica new / Escritorio new
  for (int i = 0; i < kRuns; ++i) {
    const auto& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int parts_before = result.total_part_count();
    fs::path root = s.t->folder.path() / ("run" + std::to_string(i));
    fs::copy(template_root, root, fs::copy_options::recursive);
    pid_t pid = start_child(root);
    int status = kill_after(pid, duration * i / kRuns, duration);
    if (WIFSIGNALED(status)) ++interrupted;

    for (const auto& [name, content] : snapshot(root / "LOJA")) {
      if (leftover(name)) continue;
      std::string upper = name;
      for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (!upper.ends_with(".EXE") && !upper.ends_with(".OLD")) continue;
      bool whole = (exe_old.count(name) && exe_old.at(name) == content) || (exe_new.count(name) && exe_new.at(name) == content);
      if (upper.ends_with(".OLD")) whole = exe_old.count(name.substr(0, name.size() - 4) + ".exe") &&
                                           exe_old.at(name.substr(0, name.size() - 4) + ".exe") == content;
      EXPECT_TRUE(whole) << "run " << i << ": " << name << " is not whole";
    }
    for (const char* exe : {"Fabrica.exe", "Escritorio.exe"}) EXPECT_TRUE(fs::exists(root / "LOJA" / exe)) << i << exe;
    bool fabrica_new = read_file(root / "LOJA" / "Fabrica.exe") == exe_new.at("Fabrica.exe");
    bool escritorio_new = read_file(root / "LOJA" / "Escritorio.exe") == exe_new.at("Escritorio.exe");
    bool extracted = fs::exists(root / "DADOS" / "TEMP" / "Fabrica.exe");
    if (fabrica_new && WIFSIGNALED(status)) ++past_executable;
    bool pieces = false;
    for (const auto& e : fs::directory_iterator(root / "WINDOWS"))
      pieces = pieces || !e.path().filename().string().ends_with(".WMF");
    if (pieces) ++backup_cut;
    ++outcomes[std::to_string(extracted) + std::to_string(fabrica_new) + std::to_string(escritorio_new)];

    State data = snapshot(root / "DADOS");
    std::map<std::string, bool> names;
    for (const auto& [n, _] : data) names[n] = true;
    for (const auto& [n, _] : data_old) names[n] = true;
    for (const auto& [name, _] : names) {
      if (leftover(name)) continue;
      auto now = data.count(name) ? std::optional(data.at(name)) : std::nullopt;
      auto before = data_old.count(name) ? std::optional(data_old.at(name)) : std::nullopt;
      auto after = data_new.count(name) ? std::optional(data_new.at(name)) : std::nullopt;
      if (name == "ATUALIZACAO.TXT") {
        if (now) {
          EXPECT_TRUE(after && after->starts_with(*now)) << "run " << i << ": the log is not a prefix";
        }
        continue;
      }
      if (name == "sistemaEmUso") continue;  // the in-use marker, created empty
      if (name == "ATUALIZACAO.LOG") {
        EXPECT_TRUE(journal_whole(*now)) << "run " << i << ": a journal line is cut short";
        continue;
      }
      // The receipt report is the package's for a moment, until the customer's is put back.
      if (name == "RELRECIBO1A_PADRAO.FRX" && now == "recibo do pacote") continue;
      EXPECT_TRUE(now == before || now == after) << "run " << i << ": " << name << " changed outside the rules";
    }

    // The technician runs the update again (it finds no package when the first got that far).
    const fs::path why = s.t->folder.path() / "again.txt";
    int status_again = wait_child(start_child(root, why));
    SCOPED_TRACE("run " + std::to_string(i) + " again ended with " + std::to_string(status_again) + ": " + read_file(why));
    const State again = snapshot(root / "DADOS");
    for (const auto& [name, content] : data_new) {
      if (name == "ATUALIZACAO.TXT" || name == "sistemaEmUso" || name == "ATUALIZACAO.LOG") continue;
      EXPECT_TRUE(again.count(name) && again.at(name) == content) << "run " << i << " again: " << name;
    }
    ASSERT_TRUE(again.count("ATUALIZACAO.LOG"));
    EXPECT_TRUE(journal_whole(again.at("ATUALIZACAO.LOG")));
    EXPECT_TRUE(again.at("ATUALIZACAO.LOG").ends_with("\tfim\r\n")) << "run " << i << " again: the journal has no end";
    for (const auto& [name, _] : again) EXPECT_TRUE(data_new.count(name)) << "run " << i << " again: " << name << " is new";
    for (const auto& [name, _] : snapshot(root / "LOJA"))
      EXPECT_FALSE(leftover(name)) << "run " << i << " again: " << name << " was left behind";
    for (const char* exe : {"Fabrica.exe", "Escritorio.exe"})
      EXPECT_EQ(read_file(root / "LOJA" / exe), exe_new.at(exe)) << "run " << i << " again: " << exe;
    // The previous version stays in .OLD, even when the cut run had already put the new one in.
    EXPECT_EQ(read_file(root / "LOJA" / "Fabrica.OLD"), exe_old.at("Fabrica.exe")) << "run " << i << " again";
    // What a cut backup left in the Windows folder is gone; only whole backups remain.
    for (const auto& e : fs::directory_iterator(root / "WINDOWS"))
      EXPECT_TRUE(e.path().filename().string().ends_with(".WMF")) << "run " << i << " again: " << e.path().filename();
    if (result.total_part_count() != parts_before) ++failed_runs;
    fs::remove_all(root);
  }
  EXPECT_GT(interrupted, kRuns / 4);  // the runs were really cut short
  for (const auto& [outcome, count] : outcomes) std::cout << "outcome " << outcome << ": " << count << "\n";
  std::cout << "kill moments spread over " << std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()
            << " ms\n";
  std::cout << "runs " << kRuns << ", killed " << interrupted << ", killed while backing up " << backup_cut
            << ", killed past the executables " << past_executable << ", runs with a failure " << failed_runs << "\n";
}

// The update on a disk that fails to write back what it was given (every flush of a file system
// ends with an input/output error): it stops at the first flush, with the reason, before the
// customer's copies are marked as taken or the unpacked package is erased; run again on a sound
// disk, it ends as one uninterrupted run does.
TEST(CrashSafety, AFailingDiskFlushStopsTheUpdateAndTheNextRunCompletesIt) {
  Store s;
  Store::put(s.loja, {{"Fabrica.exe", "fabrica antiga"}});
  Store::put(s.dados, {{"CADPRO.DBF", "dados"}, {"RELVENDAS.FRX", "cliente"}, {"RELRECIBO1A_PADRAO.FRX", "recibo"}});
  s.package({{"Fabrica.exe", "fabrica nova"}, {"Escritorio.exe", "escritorio novo"}, {"RELVENDAS.FRX", "pacote"},
             {"NOVO.FRX", "novo"}},
            "V_Keldora");
  const State data_old = snapshot(s.dados);
  const fs::path complete = s.t->folder.path() / "complete";
  fs::copy(s.c, complete, fs::copy_options::recursive);
  ASSERT_EQ(wait_child(start_child(complete)), 0);
  const State data_new = snapshot(complete / "DADOS");

  const fs::path root = s.t->folder.path() / "failing";
  fs::copy(s.c, root, fs::copy_options::recursive);
  const fs::path why = s.t->folder.path() / "why.txt";
  const std::string shim = std::string(KELDORA_BINARY_DIR) + "/tests/updater/install/libfailing_syncfs.so";
  // Under the sanitizers their runtime is no longer the first library loaded, and they are told so.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string sanitizer_before = sanitizer ? sanitizer : "";
  ::setenv("ASAN_OPTIONS", (sanitizer_before + ":verify_asan_link_order=0").c_str(), 1);
  ::setenv("LD_PRELOAD", shim.c_str(), 1);
  const int status = wait_child(start_child(root, why));
  ::unsetenv("LD_PRELOAD");
  if (sanitizer) ::setenv("ASAN_OPTIONS", sanitizer_before.c_str(), 1);
  else ::unsetenv("ASAN_OPTIONS");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(read_file(why).find(platform::text::lit("Não foi possível gravar no disco os arquivos copiados (")),
            std::string::npos)
      << read_file(why);
  EXPECT_FALSE(fs::exists(root / "DADOS" / "RelatorioAnterior" / "ATUALIZACAO_INCOMPLETA.TXT"));
  for (const auto& [name, content] : snapshot(root / "DADOS")) {
    if (name == "ATUALIZACAO.TXT" || name == "ATUALIZACAO.LOG" || name == "sistemaEmUso") continue;
    EXPECT_EQ(data_old.count(name) ? data_old.at(name) : "(new)", content) << name;
  }
  EXPECT_TRUE(fs::exists(root / "DADOS" / "TEMP" / "NOVO.FRX"));  // the unpacked package is kept

  ASSERT_EQ(wait_child(start_child(root, why)), 0) << read_file(why);
  const State again = snapshot(root / "DADOS");
  for (const auto& [name, content] : data_new) {
    if (name == "ATUALIZACAO.TXT" || name == "sistemaEmUso" || name == "ATUALIZACAO.LOG") continue;
    EXPECT_TRUE(again.count(name) && again.at(name) == content) << name;
  }
  EXPECT_EQ(read_file(root / "LOJA" / "Fabrica.exe"), "fabrica nova");
}

// Kills a real rollback (executables, reports and data) of a real update at many moments:
// every executable and every file of the data folder is the updated one or the restored one,
// and the rollback run again gives back the exact bytes the store had before the update.
TEST(CrashSafety, RollbackKilledAtAnyMomentIsCompletedByASecondRun) {
  Store s;
  const std::string big(1 << 20, 'D');
  Store::put(s.loja, {{"Fabrica.exe", "fabrica antiga " + std::string(300000, 'f')}});
  Store::put(s.dados, {{"CADPRO.DBF", big}, {"CADCLI2.DBF", std::string(1 << 20, 'C')}, {"CADPRO.FPT", "memo"},
                       {"RELVENDAS.FRX", "cliente"}, {"RELCAIXA_PADRAO.FRX", "caixa antigo"},
                       {"RELCAIXA_PADRAO.FRT", "memo do caixa antigo"}, {"PARAMETROS.MEM", "parametros"}});
  s.package({{"Fabrica.exe", "fabrica nova " + std::string(600000, 'F')},
             {"Escritorio.exe", "escritorio novo " + std::string(600000, 'E')},
             {"RELVENDAS.FRX", "pacote"}, {"RELCAIXA_PADRAO.FRX", "caixa novo"}, {"RELCAIXA_PADRAO.FRT", "memo novo"}},
            "V_Keldora");
  State exe_old = snapshot(s.loja);
  std::erase_if(exe_old, [](const auto& file) { return !file.first.ends_with(".exe"); });
  const State data_old = snapshot(s.dados);

  // The store after a real update, in update mode so that it has its data backup.
  fs::path updated = s.t->folder.path() / "updated";
  fs::copy(s.c, updated, fs::copy_options::recursive);
  ASSERT_EQ(wait_child(start_child(updated)), 0);
  // The customer works on after the update: the rollback with the data takes this back.
  write_file(updated / "DADOS" / "CADPRO.DBF", std::string(1 << 20, 'N'));
  const State exe_updated = snapshot(updated / "LOJA");
  const State data_updated = snapshot(updated / "DADOS");
  ASSERT_NE(exe_updated.at("Fabrica.exe"), exe_old.at("Fabrica.exe"));
  ASSERT_NE(data_updated.at("RELCAIXA_PADRAO.FRX"), data_old.at("RELCAIXA_PADRAO.FRX"));

  fs::path complete = s.t->folder.path() / "complete";
  fs::copy(updated, complete, fs::copy_options::recursive);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(wait_child(start_child(complete, {}, "restaurar")), 0);
  auto duration = std::chrono::steady_clock::now() - t0;
  duration += duration / 2;
  const State data_restored = snapshot(complete / "DADOS");
  for (const auto& [name, content] : exe_old) EXPECT_EQ(read_file(complete / "LOJA" / name), content) << name;
  for (const auto& [name, content] : data_old) EXPECT_EQ(data_restored.at(name), content) << name;

  constexpr int kRuns = 40;
  int interrupted = 0;
  std::map<std::string, int> outcomes;  // Fabrica restored / Escritorio restored / CADPRO restored
  for (int i = 0; i < kRuns; ++i) {
    fs::path root = s.t->folder.path() / ("rollback" + std::to_string(i));
    fs::copy(updated, root, fs::copy_options::recursive);
    pid_t pid = start_child(root, {}, "restaurar");
    if (WIFSIGNALED(kill_after(pid, duration * i / kRuns, duration))) ++interrupted;

    for (const auto& [name, content] : snapshot(root / "LOJA")) {
      if (leftover(name)) continue;
      bool whole = (exe_old.count(name) && exe_old.at(name) == content) || exe_updated.at(name) == content;
      EXPECT_TRUE(whole) << "rollback " << i << ": " << name << " is not whole";
    }
    for (const auto& [name, content] : snapshot(root / "DADOS")) {
      if (leftover(name) || name == "sistemaEmUso") continue;
      if (name == "ATUALIZACAO.LOG") {
        EXPECT_TRUE(journal_whole(content)) << "rollback " << i << ": a journal line is cut short";
        continue;
      }
      bool whole = data_updated.at(name) == content || (data_restored.count(name) && data_restored.at(name) == content);
      EXPECT_TRUE(whole) << "rollback " << i << ": " << name << " is neither updated nor restored";
    }
    ++outcomes[std::to_string(read_file(root / "LOJA" / "Fabrica.exe") == exe_old.at("Fabrica.exe")) +
               std::to_string(read_file(root / "LOJA" / "Escritorio.exe") == exe_old.at("Escritorio.exe")) +
               std::to_string(read_file(root / "DADOS" / "CADPRO.DBF") == data_old.at("CADPRO.DBF"))];

    const fs::path why = s.t->folder.path() / "again.txt";
    int status_again = wait_child(start_child(root, why, "restaurar"));
    EXPECT_EQ(status_again, 0) << "rollback " << i << " again: " << read_file(why);
    for (const auto& [name, content] : exe_old)
      EXPECT_EQ(read_file(root / "LOJA" / name), content) << "rollback " << i << " again: " << name;
    for (const auto& [name, content] : data_old)
      EXPECT_EQ(read_file(root / "DADOS" / name), content) << "rollback " << i << " again: " << name;
    for (const auto& [name, _] : snapshot(root / "LOJA"))
      EXPECT_FALSE(leftover(name)) << "rollback " << i << " again: " << name << " was left behind";
    fs::remove_all(root);
  }
  EXPECT_GT(interrupted, kRuns / 4);
  for (const auto& [outcome, count] : outcomes) std::cout << "rollback outcome " << outcome << ": " << count << "\n";
}

}  // namespace
}  // namespace keldora::testing
