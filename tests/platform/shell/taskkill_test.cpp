#include "platform/shell/taskkill.h"

#include <gtest/gtest.h>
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
  EXPECT_EQ(parsed->filters, (std::vector<std::string>{"Balcao*"}));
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

  Child named({parent.string(), (t.folder / "filho.pid").string(), child_program.string(), "30"});
  Child other({other_program.string(), "30"});
  Child plain({plain_program.string(), "30"});
  ASSERT_TRUE(wait_for_file(t.folder / "filho.pid"));
  pid_t child = std::stoi(read_file(t.folder / "filho.pid"));
  ASSERT_TRUE(shows_image(named.pid(), tag + "_pai.exe"));
  ASSERT_TRUE(shows_image(child, tag + "_filho.exe"));
  ASSERT_TRUE(shows_image(other.pid(), tag + "_outro.exe"));
  ASSERT_TRUE(shows_image(plain.pid(), tag + "_semexe"));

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
