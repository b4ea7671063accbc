#pragma once
// For tests that run real processes: the helper programs of this folder, children that are
// killed with the test, waiting for a file, and a session on the real clock.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/session/session.h"
#include "platform/ui/scripted_ui.h"
#include "support/test_session.h"

extern char** environ;

namespace keldora::testing {

inline fs::path helper_program(const std::string& name) {
  return fs::path(KELDORA_BINARY_DIR) / "helpers" / ("keldora_" + name);
}

// Waits (really) until the file exists; false after `limit`.
inline bool wait_for_file(const fs::path& file, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  std::error_code ec;
  while (!fs::exists(file, ec)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A process started for the test and killed (and reaped) when the object ends.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // Waits for the end; the exit code, or -1 when killed by a signal.
  int wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
};

// A program of the system under a name of the test's choosing (the image name a process shows).
inline fs::path program_copy(const fs::path& program, const fs::path& as) {
  fs::copy_file(program, as, fs::copy_options::overwrite_existing);
  fs::permissions(as, fs::perms::owner_all, fs::perm_options::add);
  return as;
}

// A session on the system clock, in a scratch folder of its own.
struct RealSession {
  RealSession()
      : session(std::make_unique<platform::ui::ScriptedUi>(), std::make_unique<platform::ui::SystemClock>()) {
    [[maybe_unused]] auto r = session.paths().change_folder(folder.path().string());
  }
  platform::Session session;
  ScratchFolder folder;
  platform::ui::ScriptedUi& ui() { return session.ui_as<platform::ui::ScriptedUi>(); }
};

}  // namespace keldora::testing
