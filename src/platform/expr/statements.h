#pragma once
// The statement runner: programs of the suite's command language, one statement a line (a line
// ending in ';' continues on the next). Built in: `name = expr` (also array elements and object
// members), STORE expr TO a, b; PUBLIC, PRIVATE, LOCAL, DIMENSION/DECLARE; `? expr, ...` and
// `?? expr, ...`; `=expr`; DO name [WITH args]; IF / ELSE / ENDIF; DO WHILE / ENDDO and
// FOR / ENDFOR (or NEXT) with EXIT and LOOP; DO CASE / CASE / OTHERWISE / ENDCASE; RETURN; a call
// alone; SAVE TO file [ALL LIKE pattern]; RESTORE FROM file [ADDITIVE]; SET POINT/SEPARATOR TO
// and the SETs of the run environment this platform always has; `*`, NOTE and `&&`
// comments. Commands are read by their first word or by its first four letters, as the runtime
// reads them.
//
// Other modules add commands to a session by their first keyword(s):
//
//   auto& commands = session.extension<expr::Commands>();
//   commands.add("APPEND BLANK", [](expr::CommandContext& c) -> Result<expr::Flow> { ...; return expr::Flow::Next; });
//   commands.add_block("SCAN", "ENDSCAN", [](expr::CommandContext& c) -> Result<expr::Flow> {
//     auto clauses = expr::split_clauses(c.rest, {"FOR", "WHILE"});
//     while (...) {
//       auto flow = c.run_body();           // the lines between SCAN and ENDSCAN, once
//       if (!flow) return flow.error();
//       if (*flow == expr::Flow::Exit) break;
//       if (*flow == expr::Flow::Return) return flow;
//     }
//     return expr::Flow::Next;
//   });
//
// The handler receives the rest of the line after its keywords: & references already spliced,
// a trailing && comment removed, blanks trimmed. It compiles what it needs with expr::compile()
// (keys, FOR and WHILE conditions: compile once, evaluate per record) and names its clauses with
// split_clauses(). The longest registered keyword sequence wins ("SET ORDER" before "SET"); a
// registered command takes the place of a built-in one of the same keywords.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

#include "platform/expr/expr.h"
#include "platform/value/result.h"

namespace keldora::platform {
class Session;
}

namespace keldora::platform::expr {

// How a statement hands control on: to the next statement, out of the innermost loop (EXIT), to
// the next pass of it (LOOP), or out of the program (RETURN).
enum class Flow { Next, Exit, Loop, Return };

class Block;
class StatementRunner;

struct CommandContext {
  Session& session;
  StatementRunner& runner;
  std::string keywords;  // the matched keywords, upper case, one blank between words
  std::string rest;      // the rest of the line (see above)
  const Block* body = nullptr;  // block commands only
  // Runs the body of a block command once.
  Result<Flow> run_body();
  // Writes to the runner's output, as ?? does.
  void print(std::string_view text);
};

using CommandHandler = std::function<Result<Flow>(CommandContext&)>;

class Commands {
 public:
  Commands() { changed(); }
  // `keywords`: one or more words ("USE", "APPEND BLANK", "SET ORDER"), matched ignoring case.
  void add(std::string_view keywords, CommandHandler handler);
  // A command whose body runs up to the line that starts with `end_keyword` (nesting counted).
  void add_block(std::string_view keywords, std::string_view end_keyword, CommandHandler handler);

  struct Entry {
    std::vector<std::string> words;  // upper case
    std::string end_keyword;         // "" for a plain command
    CommandHandler handler;
  };
  // The registered command a statement starts with, and the length of its keywords in `line`.
  const Entry* match(std::string_view line, std::size_t& keywords_length) const;
  bool is_block_end(std::string_view word) const;
  // Changes whenever a command is added (no two registries share a stamp).
  std::uint64_t generation() const { return generation_; }

 private:
  void changed();
  // A deque, because a program already read keeps pointers to its commands' entries.
  std::deque<Entry> entries_;
  std::uint64_t generation_ = 0;
};

// Splits a command's text at the named clause keywords (whole words, ignoring case, outside
// texts, brackets and parentheses). head is the text before the first clause; each clause holds
// the text up to the next clause (trimmed; "" for a bare keyword such as ADDITIVE).
struct Clauses {
  std::string head;
  std::map<std::string, std::string> named;  // upper-case keyword -> text
  bool has(std::string_view keyword) const;
  std::string get(std::string_view keyword) const;  // "" when absent
};
Clauses split_clauses(std::string_view text, std::initializer_list<std::string_view> keywords);
// Splits at top-level commas (outside texts, brackets and parentheses); each part trimmed.
std::vector<std::string> split_list(std::string_view text);

// Where ? and ?? of the session's runners write when a runner was given no output of its own,
// so that statements run deep inside a routine (EXECUTACOMANDO, a report hook) reach the host:
//   session.extension<expr::SessionOutput>().write = [](std::string_view text) { ... };
struct SessionOutput {
  std::function<void(std::string_view)> write;
  bool wrote = false;  // something was written since the last finish_output()
};

// A program read into its block structure; each line is compiled at its first run and kept.
class Program;

class StatementRunner {
 public:
  explicit StatementRunner(Session& session);
  ~StatementRunner();
  StatementRunner(const StatementRunner&) = delete;
  StatementRunner& operator=(const StatementRunner&) = delete;

  // Where ? and ?? write (Windows-1252 text). Unset: the session's SessionOutput, else nowhere.
  void set_output(std::function<void(std::string_view)> output) { output_ = std::move(output); }

  // Reads and runs a whole program. An error names its line: "Linha 3: ...".
  Result<void> run(std::string_view program);
  Result<void> run_line(std::string_view line) { return run(line); }
  // Reads a program without running it (block structure and unknown block ends are checked).
  Result<std::shared_ptr<Program>> read(std::string_view program);
  Result<Flow> execute(Program& program);
  Result<Flow> execute(const Block& block);

  Session& session() { return session_; }
  void write(std::string_view text);
  // Ends the last line that ? or ?? opened, if any.
  void finish_output();

 private:
  void write_raw(std::string_view text);
  // Something was written since the last finish_output(): the runner's own flag, or the
  // session's when the runner writes to the session's output.
  bool& wrote();
  Session& session_;
  std::function<void(std::string_view)> output_;
  bool wrote_ = false;
  friend class Program;
  friend struct StatementExec;
};

}  // namespace keldora::platform::expr
