/*
 * Answers questions about running processes by reading /proc: who runs, from which executable, who
 * holds files below a folder, and who started whom. process_info is the base of list_processes and
 * process_alive, while descendants works purely on a list already taken. Processes may end between
 * two reads, so one whose status cannot be read is left out of the listing.
 */
#include "platform/files/processes.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace keldora::platform::files {

namespace {

struct Status { pid_t parent = 0; uid_t owner = 0; char state = '?'; bool ok = false; };

// ok is set by the Uid line alone, so a process that is gone leaves it false. The first number on
// that line is the real user.
Status read_status(pid_t pid) {
  Status s;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "State:") fields >> s.state;
    else if (key == "PPid:") fields >> s.parent;
    else if (key == "Uid:") { fields >> s.owner; s.ok = true; }
  }
  return s;
}

// The whole name must be a positive number: "123" gives 123, while "self", "12a" and a number too
// large for pid_t give nothing.
std::optional<pid_t> as_pid(const std::string& name) {
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<ProcessInfo> process_info(pid_t pid) {
  auto s = read_status(pid);
  // A zombie has already ended and merely waits for its parent to collect it, so it counts as not
  // running.
  if (!s.ok || s.state == 'Z' || s.state == 'X') return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  info.parent = s.parent;
  info.owner = s.owner;
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  // When the link cannot be read, the process is still reported, with executable and image empty.
  if (!ec) {
    auto text = exe.string();
    // Linux adds this suffix once the running file has been unlinked; cutting it keeps the image
    // name comparable.
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    info.executable = text;
    info.image = info.executable.filename().string();
  }
  return info;
}

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    auto pid = as_pid(it->path().filename().string());
    if (!pid) continue;
    if (auto info = process_info(*pid)) out.push_back(std::move(*info));
  }
  return out;
}

// A number since reused by another process also answers true.
bool process_alive(pid_t pid) { return process_info(pid).has_value(); }

std::vector<HeldFile> files_held_in(const fs::path& folder) {
  std::vector<HeldFile> out;
  std::error_code ec;
  auto root = fs::weakly_canonical(folder, ec).string();
  if (ec || root.empty()) return out;
  // The slash keeps "/srv/app" from matching "/srv/application/x".
  if (root.back() != '/') root += '/';
  const pid_t self = ::getpid();
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    auto pid = as_pid(it->path().filename().string());
    if (!pid || *pid == self) continue;
    std::error_code fec;  // another user's descriptors cannot be read: that process is not seen
    for (fs::directory_iterator fd(it->path() / "fd", fec), fend; !fec && fd != fend; fd.increment(fec)) {
      std::error_code lec;
      auto target = fs::read_symlink(fd->path(), lec).string();
      // A file open through two descriptors is listed twice.
      if (!lec && target.starts_with(root) && !target.ends_with(" (deleted)")) out.push_back({*pid, target});
    }
  }
  return out;
}

std::vector<pid_t> self_and_ancestors() {
  std::vector<pid_t> out;
  // Starts with this process and ends at parent 0 or an unreadable status; the cap bounds the loop
  // should the parents change during the walk.
  for (pid_t pid = ::getpid(); pid > 0 && out.size() < 4096;) {
    out.push_back(pid);
    auto s = read_status(pid);
    if (!s.ok) break;
    pid = s.parent;
  }
  return out;
}

std::vector<pid_t> descendants(const std::vector<ProcessInfo>& all, pid_t root) {
  std::vector<pid_t> out;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    pid_t parent = pending.back();
    pending.pop_back();
    for (const auto& p : all) {
      if (p.parent == parent && p.pid != root) {
        // The list is not taken in one instant, so reused numbers could form a loop; skipping
        // those already found makes the search end. With 20 started by 10 and 30 by 20, root 10
        // gives 20, then 30.
        bool seen = false;
        for (pid_t q : out) seen = seen || q == p.pid;
        if (!seen) out.push_back(p.pid), pending.push_back(p.pid);
      }
    }
  }
  return out;
}

}  // namespace keldora::platform::files
