// The two readings of a Windows command line: the command shell's (separators, redirections,
// carets) and the C runtime's (arguments).
#include <cctype>

#include "platform/shell/internal.h"
#include "platform/text/text.h"

namespace keldora::platform::shell {

namespace {
// Turns command text into steps and arguments, and arguments back into text. A line goes first
// through parse_line, which cuts it at the operators and takes out redirections but leaves the
// quotes in place, and then each step's command goes through split_arguments, which resolves them.
// quote_argument and escape_operators work the other way and must produce text that both readers
// take as one piece, so a change to the quote, caret or backslash rules on one side needs the same
// change on the other.
bool blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

// An empty or blank command gives an empty list, so callers must check before using the first
// element. An unclosed quote runs to the end of the text.
std::vector<std::string> split_arguments(std::string_view command) {
  std::vector<std::string> args;
  std::size_t i = 0, n = command.size();
  while (i < n && blank(command[i])) ++i;
  if (i >= n) return args;

  // The program name: quotes open and close, backslashes are plain characters.
  std::string program;
  for (bool quoted = false; i < n && (quoted || !blank(command[i])); ++i) {
    if (command[i] == '"') quoted = !quoted; else program += command[i];
  }
  args.push_back(std::move(program));

  for (;;) {
    while (i < n && blank(command[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(command[i]))) {
      // Backslashes matter only in front of a quote. Three of them and a quote give one backslash
      // and a plain quote; two and a quote give one backslash, and the quote then opens or closes.
      std::size_t slashes = 0;
      while (i < n && command[i] == '\\') ++slashes, ++i;
      if (i < n && command[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
          ++i;
        } else if (quoted && i + 1 < n && command[i + 1] == '"') {
          arg += '"';  // "" inside quotes: one quote, still quoted
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(slashes, '\\');
        // A blank outside quotes is left unread, so the loop condition sees it and ends the
        // argument.
        if (i < n && (quoted || !blank(command[i]))) arg += command[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string quote_argument(std::string_view argument, bool always) {
  if (!always && !argument.empty() && argument.find_first_of(" \t\"&|<>^;()") == std::string_view::npos) {
    return std::string(argument);
  }
  // A quote inside becomes "" (never \"), so that the command shell, which knows no backslash
  // rule, stays inside the quotes too and no character of the argument can end the command.
  std::string out = "\"";
  // Backslashes are held back until the next character is known: before a quote they are doubled,
  // before others they go out as they are.
  std::size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      out.append(slashes * 2, '\\');
      out += "\"\"";
    } else {
      out.append(slashes, '\\');
      out += c;
    }
    slashes = 0;
  }
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

// For a line meant for a single program: "prog a&b" becomes "prog a^&b", and parse_line drops the
// caret and keeps the ampersand as text. Quoted parts need none, as parse_line copies them
// unchanged.
std::string escape_operators(std::string_view command_line) {
  std::string out;
  out.reserve(command_line.size() + 8);
  bool quoted = false;
  for (char c : command_line) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == '&' || c == '|' || c == '<' || c == '>' || c == '^')) out += '^';
    out += c;
  }
  return out;
}

// True only when /C or /K is the very first option. start_program then leaves the operators in the
// line active instead of escaping them.
bool starts_interpreter(std::string_view command_line) {
  auto argv = split_arguments(command_line);
  if (argv.size() < 2) return false;
  std::string_view first = argv[0];
  if (auto slash = first.find_last_of("\\/:"); slash != std::string_view::npos) first = first.substr(slash + 1);
  auto name = text::upper(first);
  auto option = text::upper(argv[1]);
  return (name == "CMD" || name == "CMD.EXE") && (option == "/C" || option == "/K");
}

namespace detail {

bool is_switch(std::string_view word) {
  if (word.size() < 2 || word[0] != '/') return false;
  // Six characters with the slash leave room for "/WAIT" and "/A:-HS".
  if (word.size() > 6) return false;
  for (char c : word.substr(1)) {
    // The cast keeps accented Windows-1252 letters from reaching isalnum as negative values, which
    // is undefined.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != ':' && c != '-') return false;
  }
  return true;
}

Result<std::vector<Step>> parse_line(std::string_view line) {
  std::vector<Step> steps(1);
  bool quoted = false;
  auto syntax = [](std::string_view what) {
    return make_error(text::lit("A sintaxe do comando está incorreta: ") + std::string(what), 1);
  };
  // The word after a redirection: quoted or up to a blank or an operator.
  auto read_target = [&](std::size_t& i) {
    while (i < line.size() && blank(line[i])) ++i;
    std::string target;
    bool q = false;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') { q = !q; continue; }
      if (!q && (blank(c) || c == '&' || c == '|' || c == '<' || c == '>')) break;
      target += c;
    }
    // Steps back onto the last character read, because the main loop's own ++i moves past it.
    --i;
    return target;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Fetched anew each round, since push_back may move the steps and leave an older reference
    // dangling.
    Step& step = steps.back();
    if (c == '"') {
      quoted = !quoted;
      step.command += c;
      continue;
    }
    if (quoted) {
      step.command += c;
      continue;
    }
    switch (c) {
      case '^':
        if (i + 1 < line.size()) {
          ++i;
          // An escaped quote is written as \" so that split_arguments later takes it as a plain
          // character and not as the start of a quoted part.
          step.command += line[i] == '"' ? std::string("\\\"") : std::string(1, line[i]);
        }
        break;
      case '&': {
        Step next;
        if (i + 1 < line.size() && line[i + 1] == '&') next.join = Step::Join::on_success, ++i;
        steps.push_back(next);
        break;
      }
      case '|':
        if (i + 1 < line.size() && line[i + 1] == '|') {
          Step next;
          next.join = Step::Join::on_failure;
          ++i;
          steps.push_back(next);
          break;
        }
        return syntax("|");
      case '<':
        return syntax("<");
      case '>': {
        int fd = 1;
        auto& cmd = step.command;
        // The digit names a descriptor only when it stands alone: "prog 2>x" sends errors to x,
        // while "prog file2>x" keeps file2 as an argument and redirects normal output.
        if (!cmd.empty() && (cmd.back() == '1' || cmd.back() == '2') &&
            (cmd.size() == 1 || blank(cmd[cmd.size() - 2]))) {
          fd = cmd.back() - '0';
          cmd.pop_back();
        }
        bool append = i + 1 < line.size() && line[i + 1] == '>';
        if (append) ++i;
        ++i;
        if (line.substr(i, 2) == "&1" || line.substr(i, 2) == "&2") {  // 2>&1: into the same place
          if (fd == 2 && line[i + 1] == '1') step.err_to_out = true;
          ++i;
          break;
        }
        auto target = read_target(i);
        if (target.empty()) return syntax(">");
        if (fd == 2 && target == "&1") step.err_to_out = true;
        else if (fd == 2) step.err_file = target, step.err_append = append;
        else step.out_file = target, step.out_append = append;
        break;
      }
      default:
        step.command += c;
    }
  }
  for (const auto& s : steps) {
    // Refuses "a &" and "> x", where a command is missing. A single blank step without an output
    // file passes, and run_step answers it with 0.
    if (text::trim(s.command).empty() && (steps.size() > 1 || !s.out_file.empty())) return syntax("&");
  }
  return steps;
}

}  // namespace detail

}  // namespace keldora::platform::shell
