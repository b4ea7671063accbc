/*
 * Turns a kill command's arguments into a request, then signals the processes which that request
 * picks from one snapshot of the process list. The parser only checks and collects; the second
 * step selects by name, pid and filter, leaves out protected processes and sends the signals.
 * Names and filter values go through the same matching function, so the limits on wildcards hold
 * for both. A forced kill also polls until the signalled processes are gone or a deadline passes.
 */
#include "platform/shell/taskkill.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

#include "platform/files/processes.h"
#include "platform/shell/internal.h"
#include "platform/text/text.h"

namespace keldora::platform::shell {

namespace files = platform::files;

// A blank pattern or image matches nothing. Without a wildcard the whole name must be equal,
// whatever its ending; with one, the image also needs at least one character before ".exe".
bool image_matches(std::string_view pattern, std::string_view image) {
  pattern = text::trim(pattern);
  if (image.empty() || pattern.empty()) return false;
  if (!text::has_wildcards(pattern)) return text::iequals(pattern, image);
  bool suite_program = image.size() > 4 && text::iequals(image.substr(image.size() - 4), ".exe");
  return suite_program && text::wildcard_match(pattern, image);
}

Result<KillRequest> parse_taskkill(const std::vector<std::string>& arguments) {
  KillRequest request;
  auto missing = [](std::string_view sw) {
    return make_error(text::lit("valor ausente para a opção ") + std::string(sw), 1);
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    auto sw = text::upper(arguments[i]);
    if (sw == "/F") {
      request.force = true;
    } else if (sw == "/T") {
      request.tree = true;
    } else if (sw == "/IM") {
      if (++i >= arguments.size()) return missing(sw);
      request.images.push_back(arguments[i]);
    } else if (sw == "/PID") {
      if (++i >= arguments.size()) return missing(sw);
      pid_t pid = 0;
      const auto& s = arguments[i];
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), pid);
      // "12x" stops short of the end and an overflowing number sets ec, so both are refused. Zero
      // and negative values must be refused too, because kill() reads them as process groups or as
      // every process.
      if (ec != std::errc() || end != s.data() + s.size() || pid <= 0) {
        return make_error(text::lit("PID inválido: ") + s, 1);
      }
      request.pids.push_back(pid);
    } else if (sw == "/FI") {
      if (++i >= arguments.size()) return missing(sw);
      // Only "IMAGENAME eq name-or-pattern" is understood; anything else is refused rather
      // than guessed at.
      auto filter = std::string(text::trim(arguments[i]));
      auto upper = text::upper(filter);
      constexpr std::string_view prefix = "IMAGENAME";
      auto rest = std::string_view(upper).substr(std::min(upper.size(), prefix.size()));
      auto op_at = rest.find_first_not_of(' ');
      if (!upper.starts_with(prefix) || op_at == std::string_view::npos || rest.substr(op_at, 3) != "EQ ") {
        return make_error(text::lit("filtro não suportado: ") + filter, 1);
      }
      // Positions found in the uppercased copy are applied to the original, so the value keeps its
      // case. For "IMAGENAME eq gera*" they add up to 9 + 1 + 3 = 13, where "gera*" begins.
      auto value = text::trim(std::string_view(filter).substr(prefix.size() + op_at + 3));
      if (value.empty()) return make_error(text::lit("filtro não suportado: ") + filter, 1);
      request.filters.emplace_back(value);
    } else {
      return make_error(text::lit("argumento ou opção inválida - '") + arguments[i] + "'", 1);
    }
  }
  if (request.images.empty() && request.pids.empty() && request.filters.empty()) {
    return make_error(text::lit("é preciso indicar /IM, /PID ou /FI"), 1);
  }
  return request;
}

std::vector<pid_t> taskkill(const KillRequest& request) {
  auto all = files::list_processes();
  auto uid = ::getuid();
  auto protected_pids = files::self_and_ancestors();
  auto may_touch = [&](const files::ProcessInfo& p) {
    return p.owner == uid && std::find(protected_pids.begin(), protected_pids.end(), p.pid) == protected_pids.end();
  };
  // Names and pids widen the choice, filters narrow it: images {a.exe}, pids {50} and filter b*
  // leave only pid 50, and only if its image matches b*.
  auto named = [&](const files::ProcessInfo& p) {
    bool chosen = false;
    for (const auto& im : request.images) chosen = chosen || image_matches(im, p.image);
    for (pid_t pid : request.pids) chosen = chosen || pid == p.pid;
    if (request.images.empty() && request.pids.empty()) chosen = true;  // filters alone
    for (const auto& f : request.filters) chosen = chosen && image_matches(f, p.image);
    return chosen;
  };

  std::vector<pid_t> targets;
  auto add = [&](pid_t pid) {
    if (std::find(targets.begin(), targets.end(), pid) == targets.end()) targets.push_back(pid);
  };
  for (const auto& p : all) {
    if (!may_touch(p) || !named(p)) continue;
    if (request.tree) {
      // Descendants need not match the request, but each must still pass may_touch. They are added
      // before their parent and so are signalled before it, unless already listed.
      for (pid_t child : files::descendants(all, p.pid)) {
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& q) { return q.pid == child; });
        if (it != all.end() && may_touch(*it)) add(child);
      }
    }
    add(p.pid);
  }
  int signal = request.force ? SIGKILL : SIGTERM;
  std::vector<pid_t> ended;
  for (pid_t pid : targets) {
    // A process that has already gone, or that refuses the signal, is left out of the result.
    if (::kill(pid, signal) == 0) ended.push_back(pid);
  }
  if (request.force) {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + seconds(2);
    for (;;) {
      // A killed child of this program stays a zombie until it is waited for, so each round reaps
      // the detached ones before looking again.
      detail::reap_detached();
      bool alive = std::any_of(ended.begin(), ended.end(), files::process_alive);
      if (!alive || steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  return ended;
}

}  // namespace keldora::platform::shell
