// Starting programs: found ignoring case, started with posix_spawn and an argument vector.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/shell/internal.h"
#include "platform/text/text.h"

extern char** environ;

namespace keldora::platform::shell {

namespace {

bool ends_with_ignoring_case(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && text::iequals(s.substr(s.size() - suffix.size()), suffix);
}

// The names a program may have on disk: as written, without ".exe", or with a Windows extension.
std::vector<std::string> candidate_names(std::string_view name) {
  std::vector<std::string> names{std::string(name)};
  if (ends_with_ignoring_case(name, ".exe")) names.emplace_back(name.substr(0, name.size() - 4));
  if (name.find('.') == std::string_view::npos) {
    for (const char* ext : {".exe", ".bat", ".cmd"}) names.push_back(std::string(name) + ext);
  }
  return names;
}

bool runnable(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  auto name = file.filename().string();
  if (ends_with_ignoring_case(name, ".bat") || ends_with_ignoring_case(name, ".cmd")) return true;
  return ::access(file.c_str(), X_OK) == 0;
}

std::optional<fs::path> find_in(const fs::path& folder, std::string_view name) {
  auto candidates = candidate_names(name);
  // Exact spellings first (a stat each), then one pass over the folder ignoring case: for each
  // candidate in order, the first matching name in byte order.
  for (const auto& candidate : candidates) {
    if (runnable(folder / candidate)) return folder / candidate;
  }
  std::vector<std::optional<std::string>> best(candidates.size());
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto entry = it->path().filename().string();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (text::iequals(entry, candidates[i]) && (!best[i] || entry < *best[i]) && runnable(folder / entry)) {
        best[i] = entry;
      }
    }
  }
  for (const auto& found : best) {
    if (found) return folder / *found;
  }
  return std::nullopt;
}

std::mutex detached_mutex;
std::vector<pid_t> detached_children;

void remember(pid_t pid) {
  std::lock_guard lock(detached_mutex);
  detached_children.push_back(pid);
}

Error not_found(std::string_view name) {
  return make_error("'" + std::string(name) + text::lit("' não é reconhecido como um comando interno ou externo, um programa operável ou um arquivo em lotes."), 2);
}

}  // namespace

Result<fs::path> find_program(const Session& session, std::string_view name) {
  name = text::trim(name);
  if (name.empty()) return not_found(name);
  const auto& view = const_cast<Session&>(session).paths();
  auto cut = name.find_last_of("\\/");
  if (cut != std::string_view::npos || (name.size() >= 2 && name[1] == ':')) {
    if (cut == std::string_view::npos) cut = 1;
    auto folder = view.resolve(name.substr(0, cut + 1));
    if (!folder) return not_found(name);
    if (auto found = find_in(*folder, name.substr(cut + 1))) return *found;
    return not_found(name);
  }
  if (auto found = find_in(view.current_host(), name)) return *found;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    auto colon = rest.find(':');
    auto folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    if (auto found = find_in(fs::path(std::string(folder)), name)) return *found;
  }
  return not_found(name);
}

namespace detail {

void reap_detached() {
  std::lock_guard lock(detached_mutex);
  std::erase_if(detached_children, [](pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) != 0;  // ended (reaped) or not ours any more
  });
}

Result<int> spawn(Session& session, const fs::path& program, const std::vector<std::string>& argv,
                  const Output& output, Wait wait) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* b;
    ~Cleanup() { posix_spawn_file_actions_destroy(a), posix_spawnattr_destroy(b); }
  } cleanup{&actions, &attributes};

  // A clean signal state: nothing blocked, every signal at its default.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_addchdir_np(&actions, session.paths().current_host().c_str());
  if (wait == Wait::no) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output.out != 1) posix_spawn_file_actions_adddup2(&actions, output.out, 1);
  if (output.err != 2) posix_spawn_file_actions_adddup2(&actions, output.err, 2);
  // Nothing else goes along, also a descriptor opened without close-on-exec: the program would
  // keep that file's description, and its share and record locks, alive after we let go.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  if (rc != 0) {
    return make_error(text::lit("Não foi possível iniciar ") + program.string() + ": " + std::strerror(rc), rc);
  }
  if (wait == Wait::no) {
    remember(pid);
    return 0;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return make_error(std::strerror(errno), errno);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

Result<void> run_detached(const std::function<int()>& fn) {
  // The child says through this pipe when it has let go of this program's descriptors.
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return make_error(text::lit("Não foi possível iniciar um processo: ") + std::strerror(errno), errno);
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(ready[0]), ::close(ready[1]);
    return make_error(text::lit("Não foi possível iniciar um processo: ") + std::strerror(err), err);
  }
  if (pid == 0) {
    // Only the standard descriptors go along (to the hidden console): an inherited descriptor
    // would keep this program's files open and their share locks held after it lets them go.
    ::dup2(ready[1], 3);
    ::close_range(4, ~0U, 0);
    int fd = ::open("/dev/null", O_RDWR);
    if (fd >= 0) {
      for (int standard : {0, 1, 2}) ::dup2(fd, standard);
      if (fd > 2) ::close(fd);
    }
    [[maybe_unused]] auto n = ::write(3, "x", 1);
    ::close(3);
    ::_exit(fn());
  }
  ::close(ready[1]);
  char byte;
  while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {}
  ::close(ready[0]);
  remember(pid);
  return {};
}

}  // namespace detail

}  // namespace keldora::platform::shell
