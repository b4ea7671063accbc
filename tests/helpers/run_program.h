#pragma once
// Runs an outside tool (found on PATH) to its end, for the tests and benchmarks that check our
// work against it: in `folder` when given, its standard output to `out` and its standard error
// to `err` when given, else nowhere. The exit code, or -1 when it could not run or did not exit.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace keldora::testing {

inline int run_program(const std::vector<std::string>& argv, const std::filesystem::path& out = {},
                       const std::filesystem::path& folder = {}, const std::filesystem::path& err = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Captured {
  int status = -1;  // the exit code, or -1 when it could not run or did not exit
  std::string out, err;
};

// Runs `argv` (argv[0] a path) in `folder` with only `environment`, `input` on its standard input,
// and keeps what it writes to its standard output and error.
inline Captured run_captured(std::vector<std::string> argv, const std::filesystem::path& folder,
                             std::vector<std::string> environment, const std::string& input = "") {
  auto drain = [](int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return s;
  };
  int in[2], out[2], err[2];
  Captured r;
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> env, args;
  for (auto& e : environment) env.push_back(e.data());
  env.push_back(nullptr);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::thread writer([&] {
    (void)!write(in[1], input.data(), input.size());
    close(in[1]);
  });
  std::thread err_reader([&] { r.err = drain(err[0]); });
  r.out = drain(out[0]);
  err_reader.join();
  writer.join();
  int status = 0;
  if (started && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

// A program on a terminal of its own (a pseudo-terminal of `rows` x `columns`), in `folder` with
// only `environment`: what it shows is read from the other side, what is typed there is what the
// person types. A program still running at the end is killed.
class OnTerminal {
 public:
  OnTerminal(std::vector<std::string> argv, const std::filesystem::path& folder, std::vector<std::string> environment,
             unsigned short rows = 24, unsigned short columns = 80) {
    std::vector<char*> args, env;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    winsize size{rows, columns, 0, 0};
    pid_ = forkpty(&screen_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(folder.c_str()) == 0) execve(args[0], args.data(), env.data());
      _exit(127);
    }
  }
  ~OnTerminal() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    if (screen_ >= 0) close(screen_);
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  // Reads the screen until `text` shows; false when the program ended first or showed nothing
  // new for 20 seconds.
  bool shows(std::string_view text) {
    while (seen.find(text) == std::string::npos)
      if (!read_some()) return false;
    return true;
  }
  bool type(std::string_view keys) { return write(screen_, keys.data(), keys.size()) == ssize_t(keys.size()); }
  bool running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Reads to the program's end: its exit code, or -1 when it did not exit.
  int end() {
    while (read_some()) {
    }
    int status = 0;
    const bool exited = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status);
    pid_ = -1;
    return exited ? WEXITSTATUS(status) : -1;
  }

  std::string seen;  // everything shown so far (a caller may clear it between steps)

 private:
  bool read_some() {
    pollfd p{screen_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    char buffer[1024];
    ssize_t n = read(screen_, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int screen_ = -1;
};

}  // namespace keldora::testing
