// The built program chooses its front end: the window with "--janela" or when a display is
// there, the terminal with "--terminal" or without one. Both update the sample store alike.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_session.h"

namespace keldora::testing {
namespace {

struct Run {
  int status = -1;
  std::string out, err;
};

// Runs versao in `folder` with no terminal, an empty input held open, and only `environment`.
Run run_versao(const std::vector<std::string>& args, const fs::path& folder, std::vector<std::string> environment) {
  ScratchFolder io;
  int input[2] = {-1, -1};
  EXPECT_EQ(pipe(input), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<std::string> all{KELDORA_BINARY_DIR "/apps/versao/versao"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, env;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  environment.push_back("PATH=/usr/bin:/bin");
  for (auto& e : environment) env.push_back(e.data());
  env.push_back(nullptr);
  Run run;
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(input[0]);
  waitpid(pid, &run.status, 0);
  close(input[1]);
  run.out = read_file(io / "out");
  run.err = read_file(io / "err");
  return run;
}

TEST(VersaoProgram, ChoosesTheWindowOrTheTerminalAndUpdatesAlike) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> environment;
    bool window;
  };
  const std::vector<Case> cases = {
      {{"--janela"}, {"QT_QPA_PLATFORM=offscreen"}, true},
      {{}, {"QT_QPA_PLATFORM=offscreen"}, true},           // a display is there
      {{"--terminal"}, {"QT_QPA_PLATFORM=offscreen"}, false},
      {{}, {"DISPLAY=:7319"}, false},                        // an X display without its server
      {{"--janela"}, {"DISPLAY=:7319"}, false},              // asked for, but there is no screen
      {{}, {}, false},
  };
  for (const auto& c : cases) {
    ScratchFolder root;
    ASSERT_EQ(std::system(("'" KELDORA_BINARY_DIR "/tools/keldora_amostra' '" + root.path().string() + "' >/dev/null").c_str()), 0);
    const fs::path loja = root / "C" / "LOJA";
    write_file(loja / "keldora.ini", "[unidades]\nC = " + (root / "C").string() +
                                         "\n[versao]\nsenhaPacote = SenhaDoTeste\npastaProjeto = C:\\NAOHA\\\n");
    fs::permissions(loja / "keldora.ini", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(std::system(("cd '" + (root / "pacote1").string() + "' && touch -d '1 hour ago' ./* && zip -q -P SenhaDoTeste '" +
                           (loja / "V_Escritorio.zip").string() + "' ./*").c_str()),
              0);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"X", "C:\\LOJA\\"});
    auto environment = c.environment;
    environment.push_back("XDG_RUNTIME_DIR=" + root.path().string());
    auto run = run_versao(args, loja, environment);
    const std::string where = c.options.empty() ? (c.environment.empty() ? "-" : c.environment[0]) : c.options[0];
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << where << run.err;
    // The terminal writes the window's lines on standard output; the window writes none.
    EXPECT_EQ(run.out.find("Status: Fim da atualização.") == std::string::npos, c.window) << where << run.out;
    EXPECT_NE(read_file(loja / "Escritorio.exe").find("2026.2"), std::string::npos) << where;
    EXPECT_NE(read_file(loja / "Escritorio.OLD").find("2026.1"), std::string::npos) << where;
    EXPECT_FALSE(fs::exists(loja / "V_Escritorio.zip")) << where;
  }
}

}  // namespace
}  // namespace keldora::testing
