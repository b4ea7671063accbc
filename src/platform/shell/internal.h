#pragma once
// Pieces shared by the interpreter's files; not for use outside platform/shell.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"
#include "platform/shell/shell.h"

namespace keldora::platform::shell::detail {

namespace fs = std::filesystem;

// Where a command writes: descriptors of this process (1 and 2 unless redirected).
struct Output {
  int out = 1;
  int err = 2;
  void print(std::string_view cp1252_line) const;       // the console speaks UTF-8
  void print_error(std::string_view cp1252_line) const;
};

// One command of a line and how it joins the previous one.
struct Step {
  enum class Join { always, on_success, on_failure };
  Join join = Join::always;
  std::string command;
  std::string out_file;     // "> file" / ">> file"
  bool out_append = false;
  std::string err_file;     // "2> file"
  bool err_append = false;
  bool err_to_out = false;  // "2>&1"
};
Result<std::vector<Step>> parse_line(std::string_view line);

// Built-ins: nullopt when the name is none of them.
std::optional<Result<int>> run_builtin(Session& session, const std::vector<std::string>& argv,
                                       const Output& output, Wait wait);

// Programs: started with posix_spawn in the session's current folder.
struct Redirect { int out = -1; int err = -1; };  // -1: inherit
Result<int> spawn(Session& session, const fs::path& program, const std::vector<std::string>& argv,
                  const Output& output, Wait wait);
// Runs fn in a process of its own (a copy of this one that only does fn and ends); nobody waits.
Result<void> run_detached(const std::function<int()>& fn);
// Reaps the processes started without waiting that have ended.
void reap_detached();

// Switches: "/Q", "/A:HS", "/-Y"; a longer word beginning with "/" is a path.
bool is_switch(std::string_view word);

}  // namespace keldora::platform::shell::detail
