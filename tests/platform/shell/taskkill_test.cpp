/*
 * Checks which processes a taskkill line may end. Name matching and switch parsing are tested as
 * plain functions; the other tests start real processes, run taskkill through shell::run and look
 * at who is still alive. Programs are copied under names holding a unique tag, so that a pattern
 * reaches only processes of the test, and shows_image must succeed before any kill, because a
 * freshly forked process still carries the image of its parent.
 */
#include "platform/shell/taskkill.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers/helpers.h"
#include "platform/files/processes.h"
#include "platform/session/unique_name.h"
#include "platform/shell/shell.h"

using namespace keldora::platform;
using keldora::testing::Child;
using keldora::testing::helper_program;
using keldora::testing::program_copy;
using keldora::testing::read_file;
using keldora::testing::TestSession;
using keldora::testing::wait_for_file;
namespace fs = std::filesystem;

namespace {

// Waits until the process shows its new image in /proc (the exec has happened).
bool shows_image(pid_t pid, const std::string& image) {
  // 400 tries with 5 ms between them give the process about two seconds to appear.
  for (int i = 0; i < 400; ++i) {
    auto info = files::process_info(pid);
    if (info && info->image == image) return true;
    ::usleep(5000);
  }
  return false;
}

}  // namespace

TEST(TaskKill, ImageMatchingIsSafeForPatterns) {
  struct Case { const char* pattern; const char* image; bool matches; };
  const Case cases[] = {
      {"geraarqdl.exe", "GeraArqDL.EXE", true},
      {"geraarqdl.exe", "geraarqdl", false},
      {"bash", "bash", true},            // an exact name is the caller's choice
      {"*", "Escritorio.exe", true},
      {"*", "bash", false},              // a pattern reaches only the suite's .exe programs
      {"Bal*", "balcao.exe", true},
      {"Bal*", "balance", false},
      {"Bal*", "Escritorio.exe", false},
      {"", "x.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::image_matches(c.pattern, c.image), c.matches) << c.pattern << " " << c.image;

  auto parsed = shell::parse_taskkill({"/fi", "IMAGENAME eq Balcao*", "/im", "*", "/f", "/t"});
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->force && parsed->tree);
  // Only the pattern after "eq" is kept as the filter.
  EXPECT_EQ(parsed->filters, (std::vector<std::string>{"Balcao*"}));
  // Refused in turn: a filter on something other than the image name, another machine as the
  // target, and a line that names no process at all.
  EXPECT_FALSE(shell::parse_taskkill({"/FI", "USERNAME eq root", "/IM", "*"}));
  EXPECT_FALSE(shell::parse_taskkill({"/S", "servidor", "/IM", "x.exe"}));
  EXPECT_FALSE(shell::parse_taskkill({"/F"}));
}

TEST(TaskKill, TreeEndsTheChildOfTheNamedProcessAndNothingElse) {
  TestSession t;
  auto tag = unique_name();
  auto parent = program_copy(helper_program("parent"), t.folder / (tag + "_pai.exe"));
  auto child_program = program_copy("/bin/sleep", t.folder / (tag + "_filho.exe"));
  auto other_program = program_copy("/bin/sleep", t.folder / (tag + "_outro.exe"));
  auto plain_program = program_copy("/bin/sleep", t.folder / (tag + "_semexe"));

  // The helper gets a pid file and the command line of a child to start, so the child's pid can be
  // read back below.
  Child named({parent.string(), (t.folder / "filho.pid").string(), child_program.string(), "30"});
  Child other({other_program.string(), "30"});
  Child plain({plain_program.string(), "30"});
  ASSERT_TRUE(wait_for_file(t.folder / "filho.pid"));
  pid_t child = std::stoi(read_file(t.folder / "filho.pid"));
  ASSERT_TRUE(shows_image(named.pid(), tag + "_pai.exe"));
  ASSERT_TRUE(shows_image(child, tag + "_filho.exe"));
  ASSERT_TRUE(shows_image(other.pid(), tag + "_outro.exe"));
  ASSERT_TRUE(shows_image(plain.pid(), tag + "_semexe"));

  // The upper-case ending must still match _pai.exe. The child has a different image name, so only
  // /T can reach it.
  auto rc = shell::run(t.session, "TASKKILL /F /IM " + tag + "_PAI.EXE /T", shell::Wait::yes);
  ASSERT_TRUE(rc);
  EXPECT_EQ(*rc, 0);
  EXPECT_FALSE(files::process_alive(named.pid()));
  EXPECT_FALSE(files::process_alive(child));
  EXPECT_TRUE(files::process_alive(other.pid()));
  EXPECT_TRUE(files::process_alive(plain.pid()));

  // A prefix filter with /IM *: only images ending in .exe.
  rc = shell::run(t.session, "taskkill /fi \"IMAGENAME eq " + tag + "*\" /im * /f /t", shell::Wait::yes);
  EXPECT_EQ(*rc, 0);
  EXPECT_FALSE(files::process_alive(other.pid()));
  EXPECT_TRUE(files::process_alive(plain.pid()));
  EXPECT_EQ(*shell::run(t.session, "taskkill /f /im " + tag + "_nada.exe", shell::Wait::yes), shell::exit_code::not_found);

  // This process and its ancestors are never touched.
  EXPECT_EQ(*shell::run(t.session, "taskkill /f /pid " + std::to_string(::getpid()), shell::Wait::yes),
            shell::exit_code::not_found);
  EXPECT_EQ(*shell::run(t.session, "taskkill /f /pid " + std::to_string(::getppid()), shell::Wait::yes),
            shell::exit_code::not_found);
}

// taskkill touches only the user's own processes: another user's program of the same image name
// survives even /F (a technician's session never ends another account's work).
TEST(TaskKill, AnotherUsersProcessIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  // A separate folder with mode 0755, because the other user has to pass through it to execute the
  // program.
  const fs::path folder = fs::temp_directory_path() / ("keldora_alheio_" + unique_name());
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  auto tag = unique_name();
  auto program = program_copy("/bin/sleep", folder / (tag + "_alheio.exe"));
  fs::permissions(program, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  pid_t other = ::fork();
  if (other == 0) {
    // The group must change first: once the user id is no longer root, setgid would be refused.
    // _exit leaves the forked copy without running the test program's exit handlers.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(4);
  }
  // Must stop the test if fork failed: with -1, the kill at the end would signal every process
  // this root user may reach.
  ASSERT_GT(other, 0);
  EXPECT_TRUE(shows_image(other, tag + "_alheio.exe"));
  TestSession t;
  // The test runs as root here and could signal the process, so the result shows that ownership
  // decides, not the permission to kill.
  EXPECT_EQ(*shell::run(t.session, "TASKKILL /F /IM " + tag + "_alheio.exe", shell::Wait::yes),
            shell::exit_code::not_found);
  EXPECT_TRUE(files::process_alive(other));
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  fs::remove_all(folder);
}
