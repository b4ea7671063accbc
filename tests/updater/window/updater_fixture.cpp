/*
 * Gives the updater tests their surroundings: three folders under one root, a session placed in
 * the first of them, and real child processes that hold files or run under a chosen name. Each
 * helper object owns one process through pid_, where -1 means that there is nothing left to
 * collect, and its destructor kills what is still running. Both constructors return only after the
 * process is seen to be ready, has failed or, for a running program, a limit is reached, so tests
 * need no sleeps of their own.
 */
#include "updater/window/updater_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "platform/mem/mem.h"

extern char** environ;

namespace keldora::testing {

namespace {

// Starts args[0] by its path, without a search in PATH, and gives -1 on failure. The pointers go
// into the caller's strings, which stay alive until the call returns.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void reap(pid_t& pid) {
  // The guard matters: kill with -1 would signal every process the user may signal, and with 0 the
  // test's own group. Setting pid to -1 below makes a second call do nothing.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace

OtherTerminal::OtherTerminal(const std::string& mode, const fs::path& file, const fs::path& control) {
  auto ready = ready_folder_ / "ready";
  // Without a control file the helper is told to watch "never" in its own ready folder, a file
  // that nothing here creates, so it holds on until it is killed.
  pid_ = spawn({KELDORA_BINARY_DIR "/helpers/keldora_hold_file", mode, file.string(),
                control.empty() ? (ready_folder_ / "never").string() : control.string(), ready.string()});
  // The file is held once the helper says so (or it failed and ended).
  while (pid_ > 0 && !fs::exists(ready)) {
    int status = 0;
    // WNOHANG returns 0 while the helper runs. Its own pid means that it ended before it was
    // ready, and without this check the loop would go on forever.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      ADD_FAILURE() << "the helper could not hold " << file;
      break;
    }
    usleep(2000);
  }
}

OtherTerminal::~OtherTerminal() { reap(pid_); }

// Blocks with no time limit and is true only for a normal exit with code 0. The pid is cleared, so
// the destructor does not signal a number that the system may have given to another process.
bool OtherTerminal::wait_exit() {
  if (pid_ <= 0) return false;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RunningProgram::RunningProgram(const fs::path& image) {
  // A copy is run instead of /bin/sleep itself, because the process must show the chosen path as
  // its image. An existing file is replaced.
  fs::copy_file("/bin/sleep", image, fs::copy_options::overwrite_existing);
  pid_ = spawn({image.string(), "300"});
  // Running once /proc shows the new image.
  for (int i = 0; i < 5000 && pid_ > 0; ++i) {
    std::error_code ec;
    // Up to 5000 tries of 1 ms, about five seconds. The error code keeps read_symlink from
    // throwing if the process is already gone.
    if (fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec) == image) break;
    usleep(1000);
  }
}

RunningProgram::~RunningProgram() { reap(pid_); }

bool RunningProgram::ended() {
  // A signal is delivered at once but reaped a moment later; wait a bounded while for it.
  for (int i = 0; i < 5000 && pid_ > 0; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    usleep(1000);
  }
  return pid_ <= 0;
}

std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // Keys are paths relative to the folder. Subfolders are listed as "<pasta>", so an added or
  // removed empty one shows up in a comparison too.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    files[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? read_file(e.path()) : "<pasta>";
  return files;
}

void set_mtime(const fs::path& file, int year, int month, int day) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so 15/03/2024 becomes 124, 2 and 15.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  // Noon keeps the date clear of clock changes around midnight, and -1 leaves it to mktime to
  // decide on summer time.
  local.tm_hour = 12;
  local.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

UpdaterFixture::UpdaterFixture()
    : start(root / "inicio"), inst(root / "LOJA"), data(root / "DADOS"),
      session(std::make_unique<platform::ui::ScriptedUi>(), std::make_unique<ReactingClock>()) {
  fs::create_directories(start);
  fs::create_directories(inst);
  fs::create_directories(data);
  // The session begins in "inicio"; tests that need the installation move it to inst themselves.
  [[maybe_unused]] auto moved = session.paths().change_folder(start.string());
}

// Only an existing folder gets the closing backslash. A file or a missing path stays without one,
// so tests that name a missing folder add it by hand.
std::string UpdaterFixture::win(const fs::path& host) {
  auto w = session.paths().to_windows(host);
  std::error_code ec;
  if (fs::is_directory(host, ec) && (w.empty() || w.back() != '\\')) w += '\\';
  return w;
}

// The least that a run accepts: a dated executable and a CAMINHO.MEM that points to the data
// folder. Tables are left to the tests.
void UpdaterFixture::make_installation(int year, int month, int day) {
  write_file(inst / "Escritorio.exe", "MZ escritorio");
  set_mtime(inst / "Escritorio.exe", year, month, day);
  write_caminho_mem(win(data));
}

void UpdaterFixture::write_caminho_mem(const std::string& mcaminho) {
  // A failed ASSERT leaves only this function; the calling test is marked as failed but goes on.
  ASSERT_TRUE(platform::mem::write_file(inst / "CAMINHO.MEM", {{"mcaminho", platform::Value(mcaminho)}}));
}

std::vector<std::string> UpdaterFixture::messages() {
  std::vector<std::string> out;
  for (const auto& box : ui().boxes()) out.push_back(box.text);
  return out;
}

}  // namespace keldora::testing
