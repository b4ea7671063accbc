/*
 * Turns a table into comparable text and captures what outside programs print, so that tests can
 * set one against the other. dump_table walks the records and passes each value through canon, for
 * one form per field type, and then escape, which keeps a record on one line. index_dump builds on
 * run_program and splits the captured lines into pairs. dump_table leaves its table showing
 * deleted records, with no order set and moved off its former record.
 */
#include "table_dump.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "platform/text/text.h"

namespace keldora::testing {

namespace {

std::string hex(const std::string& s) {
  // The loop below takes unsigned bytes, since a negative char would index outside the digits:
  // 0xff gives 15 and 15, "ff".
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    // The backslash is doubled so that a backslash followed by n in the data stays distinct from a
    // line feed.
    if (c == '\\') out += "\\\\";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

std::string canon(const platform::tables::FieldSpec& f, const platform::Value& v) {
  using platform::Value;
  if (v.is_null()) return "NULL";
  char buf[64];
  switch (f.type) {
    // The blanks that fill a character field are dropped; memos, in the default case, keep theirs.
    case 'C': return platform::text::to_utf8(platform::text::rtrim(v.text()));
    case 'N': case 'F': case 'I': case 'Y': case 'B':
      // Four decimals for all numeric types, so the integer -7 prints as -7.0000.
      std::snprintf(buf, sizeof buf, "%.4f", v.number());
      return buf;
    case 'L': return v.logical() ? "T" : "F";
    case 'D': return v.date().empty() ? "" : v.date().to_dtos();
    case 'T': {
      if (v.datetime().empty()) return "";
      auto t = v.datetime();
      // 13:45:30 adds 134530 to the date.
      std::snprintf(buf, sizeof buf, "%s%02d%02d%02d", t.date().to_dtos().c_str(), t.hour(), t.minute(), t.second());
      return buf;
    }
    case 'G': case 'W': return hex(v.text());
    default: return platform::text::to_utf8(v.text());
  }
}

}  // namespace

std::string dump_table(platform::tables::Table& table, bool deleted_last) {
  std::string live, deleted;
  table.set_show_deleted(true);
  (void)table.set_order(std::nullopt);
  // A failed move ends the walk just as the end of file does.
  for (auto r = table.go_top(); r && !table.eof(); r = table.skip(1)) {
    std::string line = table.deleted() ? "*" : " ";
    for (std::size_t i = 0; i < table.fields().size(); ++i) {
      auto v = table.get(static_cast<int>(i));
      // A field that can't be read puts its error in the line, where a comparison will show it.
      line += "\x1f" + escape(v ? canon(table.fields()[i], *v) : "ERROR " + v.error().message);
    }
    (table.deleted() && deleted_last ? deleted : live) += line + "\n";
  }
  return live + deleted;
}

std::string run_program(const std::vector<std::string>& argv, int* status) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    // These pointers borrow argv's strings, and execvp needs the closing null.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  // The parent has closed its write end by now, or the read would not see the end of the output.
  // Waiting comes after reading, because a child blocked on a full pipe would not exit.
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // This is the raw waitpid status, to be taken apart with WIFEXITED and WEXITSTATUS; exit code
  // 127 also means that execvp failed.
  if (status) *status = st;
  return out;
}

// index_dump's lines are "key recno"; the key may hold blanks.
std::vector<std::pair<std::string, std::uint32_t>> index_dump(const std::filesystem::path& cdx, const std::string& tag,
                                                              const std::string& type) {
  std::string out = run_program({"index_dump", "-type", type, cdx.string(), tag});
  std::vector<std::pair<std::string, std::uint32_t>> rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // Cutting at the last blank turns "SAO PAULO 17" into "SAO PAULO" and 17.
    auto space = line.rfind(' ');
    if (space == std::string::npos) continue;
    rows.emplace_back(line.substr(0, space), static_cast<std::uint32_t>(std::stoul(line.substr(space + 1))));
  }
  return rows;
}

}  // namespace keldora::testing
