#pragma once
// The process list of the machine, read from /proc: what TASKKILL and the running-program test
// see. Processes of other users are listed with their owner so that callers can leave them alone.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/files/path_view.h"

namespace keldora::platform::files {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  uid_t owner = 0;        // real user id
  std::string image;      // file name of the executable ("geraarqdl.exe"), as on disk
  fs::path executable;    // empty when it cannot be read (another user's process)
};

// Every live process (zombies left out).
std::vector<ProcessInfo> list_processes();
bool process_alive(pid_t pid);
std::optional<ProcessInfo> process_info(pid_t pid);
// The files in `folder` or below it that processes other than this one hold open, as their open
// descriptors in /proc show: the user's own processes, and every process for the superuser. It
// sees the programs that take no share locks (an editor, a copy, a program of another suite).
struct HeldFile {
  pid_t pid = 0;
  fs::path file;
};
std::vector<HeldFile> files_held_in(const fs::path& folder);
// This process and every ancestor up to the first process.
std::vector<pid_t> self_and_ancestors();
// Every descendant of `root` in `all` (children, grandchildren, ...), not `root` itself.
std::vector<pid_t> descendants(const std::vector<ProcessInfo>& all, pid_t root);

}  // namespace keldora::platform::files
