// What the machine says about the user, the network and the running programs.
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "framework/instancing/novaInstancia.h"
#include "library/system/sistema.h"
#include "platform/files/file_ops.h"
#include "platform/files/processes.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace text = platform::text;
using platform::Session;

bool isPravix(Session& session) {
  // The marker file is asked first, so it overrides both the development environment and the
  // domain list.
  if (platform::files::exists(session.paths(), "NaoValidarIsPravix.txt")) return false;
  if (framework::development_environment(session)) return true;
  const char* env = std::getenv("USERDOMAIN");
  std::string domain = text::upper(text::trim(text::from_utf8(env ? env : "").text));
  std::string list = session.settings().get_or("sistema", "dominiosFabricante", "ORVANE");
  // Walks the comma-separated names, trimmed and in capitals: with "ORVANE, lab" the second pass
  // compares "LAB". After the last name rest becomes empty, which ends the loop.
  std::string_view rest = list;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto name = text::upper(text::trim(rest.substr(0, comma)));
    // Empty names are skipped, so an unset USERDOMAIN, which gives an empty domain, does not match
    // a list such as "A,,B".
    if (!name.empty() && name == domain) return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

bool IsAdmin(Session& session) {
  // The real user is asked about here, whereas IsProcessElevated looks at the effective one; the
  // two differ in a program started with set-uid.
  uid_t uid = ::getuid();
  if (uid == 0) return true;
  // The strings that entry points to live in this buffer, so it must outlast the uses of
  // user->pw_name below.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* user = nullptr;
  // As on Windows when the question cannot be asked: the user counts as an administrator.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &user) != 0 || !user) return true;
  std::string group_name = session.settings().get_or("sistema", "grupoAdministradores", "sudo");
  // A blank setting means that no group grants administration, which leaves only root and the
  // failed user lookup above.
  if (text::trim(group_name).empty()) return false;
  std::vector<char> group_buffer(16384);
  group g{};
  group* admins = nullptr;
  if (::getgrnam_r(std::string(text::trim(group_name)).c_str(), &g, group_buffer.data(), group_buffer.size(),
                   &admins) != 0 || !admins)
    return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // With more than 64 groups the call fails and puts the needed number in count, so the list is
  // enlarged and the question asked once more.
  if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
  }
  // Cut to the number really filled in: the unused entries are zeros and would match a group whose
  // id is 0.
  groups.resize(static_cast<std::size_t>(count));
  for (gid_t id : groups)
    if (id == admins->gr_gid) return true;
  return false;
}

bool IsProcessElevated(Session&) { return ::geteuid() == 0; }

namespace {

// Connects without blocking longer than `wait_ms`; true when the connection was made.
bool connects(const std::string& host, const std::string& port, int wait_ms) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and the waiting is left to
    // poll and its time limit.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      // A socket also becomes writable when the connection fails, so poll alone proves nothing;
      // SO_ERROR must be 0 as well. A poll result of 0 means the time ran out.
      ok = ::poll(&p, 1, wait_ms) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

}  // namespace

bool isInternetAtiva(Session& session) {
  std::string address(text::trim(session.settings().get_or("sistema", "enderecoInternet", "www.google.com:443")));
  // host:port, [v6-address]:port, or a host alone (port 80).
  std::string host = address, port = "80";
  if (address.starts_with('[')) {
    auto close = address.find(']');
    if (close == std::string::npos) return false;
    host = address.substr(1, close - 1);
    // For [::1]:8080 the bracket closes at position 4, the host is ::1 and the port starts at
    // position 6. Without a port after the bracket, 80 stays.
    if (close + 1 < address.size() && address[close + 1] == ':') port = address.substr(close + 2);
  } else if (auto colon = address.find(':'); colon != std::string::npos && address.rfind(':') == colon) {
    // Splits only when the colon is the single one, so a bare v6 address such as ::1 remains whole
    // as the host.
    host = address.substr(0, colon), port = address.substr(colon + 1);
  }
  // atoi gives 0 for a text that is no number, and the next line replaces 0 or less with 3000.
  int wait_ms = std::atoi(session.settings().get_or("sistema", "esperaInternetMs", "3000").c_str());
  return !host.empty() && connects(host, port, wait_ms > 0 ? wait_ms : 3000);
}

bool isProgramaAtivo(Session&, std::string_view tsPrograma) {
  std::string wanted(text::trim(tsPrograma));
  if (wanted.empty()) return false;
  auto without_exe = [](std::string_view name) {
    // Longer than four characters, so a name that is just ".exe" is not cut to nothing.
    return name.size() > 4 && text::iequals(name.substr(name.size() - 4), ".exe") ? name.substr(0, name.size() - 4)
                                                                                 : name;
  };
  for (const auto& p : platform::files::list_processes()) {
    std::string image = text::from_utf8(p.image).text;
    // The second comparison drops the extension on both sides, so "notepad" finds "Notepad.EXE"
    // and the other way round.
    if (text::iequals(image, wanted) || text::iequals(without_exe(image), without_exe(wanted))) return true;
  }
  return false;
}

}  // namespace keldora::library
