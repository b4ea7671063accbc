#pragma once
// A small interpreter of the Windows command lines the system issues ("TASKKILL /F /IM x.exe",
// "XCOPY TEMP\Balcao.exe C:\BALCAO2000\", "del temp\*.* /Q /AH /AS", "regsvr32 x.ocx /S",
// "OpenSSL dgst -md5 -out a b", batch files). Nothing ever goes through /bin/sh: a command line
// is split by the Windows rules into an argument vector, so a file name can never become a
// command.
//
// Syntax, as cmd.exe reads it:
//   - outside double quotes, ^ takes the next character literally; "a & b" runs a then b,
//     "a && b" runs b when a succeeded, "a || b" when it failed; "> file" and ">> file" send the
//     output to a file; a pipe or "<" is refused (the system never uses them);
//   - arguments are split by the rules of the Windows C runtime: blanks separate outside quotes,
//     "" inside quotes is one quote, 2n backslashes before a quote are n backslashes and the quote
//     opens or closes, 2n+1 are n backslashes and a literal quote; the program name ends at the
//     next quote or blank without any backslash rule.
// Built-ins (matched by the file name of the first word, ".exe" optional, so
// "C:\WINDOWS\SYSTEM32\regsvr32" is the built-in too): del/erase, copy, xcopy, taskkill,
// regsvr32, cd/chdir, md/mkdir, echo, rem, start, cmd /c. A first word ending in ".bat" (or a
// program found as one) runs its lines one by one. Any other first word is a program: the named
// path, or else looked up in the current folder and then in each folder of PATH, ignoring case,
// with ".exe" optional; it starts with posix_spawn in the session's current folder.
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::platform::shell {

namespace fs = std::filesystem;

// no: started and left to run; yes: waited for; hidden: waited for, with what it writes discarded,
// as a command run to its end in a hidden console window.
enum class Wait { no, yes, hidden };

// Runs a command line. Wait::yes: returns the exit code of the (last) command. Wait::no: built-ins
// run to their end before it returns (their effects are complete, as the system relies on);
// programs and batch files run in a process of their own that nobody waits for, and the result
// is 0 once they started. What a command started without waiting writes goes nowhere, as into the
// hidden console window of WinExec. A started program or batch inherits no descriptor beyond the
// standard three. Failures: a program that cannot be found or started, bad syntax.
Result<int> run(Session& session, std::string_view command_line, Wait wait);

// Starts one program with its arguments, as WinExec and CreateProcess do: the command shell's
// operators (&, &&, ||, |, <, >, ^) in the line are plain characters of the arguments. Only a
// line that itself starts the command interpreter ("cmd /c ...", "cmd.exe /k ...") gets them,
// as cmd.exe would read them. Otherwise as run().
Result<int> start_program(Session& session, std::string_view command_line, Wait wait);

// True when the line's first word is the command interpreter followed by /c or /k.
bool starts_interpreter(std::string_view command_line);

// The line with a caret before each operator character outside double quotes (quotes counted
// as the command shell counts them): the command shell, and run(), read it as one command
// whose arguments are split_arguments(command_line). This is how a batch file holds one command.
std::string escape_operators(std::string_view command_line);

// Runs a batch file line by line (waiting for each line); the exit code of its last command.
Result<int> run_batch(Session& session, std::string_view batch_path);

// The argument vector of one command (no separators): Windows C runtime rules.
std::vector<std::string> split_arguments(std::string_view command);

// Quotes one argument so that split_arguments gives it back unchanged and no character of it can
// end the command (a quote inside becomes ""). Plain words stay bare unless `always`.
std::string quote_argument(std::string_view argument, bool always = false);

// The host path of a program: a path as given (".exe" optional), or the current folder then PATH.
Result<fs::path> find_program(const Session& session, std::string_view name);

// Exit codes of the built-ins, as their Windows namesakes give them.
namespace exit_code {
inline constexpr int ok = 0;
inline constexpr int failed = 1;
inline constexpr int not_found = 128;       // taskkill: no such process
inline constexpr int load_failed = 3;       // regsvr32: the file cannot be loaded (missing)
inline constexpr int no_entry_point = 4;    // regsvr32: the file provides no component
inline constexpr int no_files = 1;          // xcopy: nothing matched the source
inline constexpr int bad_arguments = 4;     // xcopy: invalid source or destination
}  // namespace exit_code

}  // namespace keldora::platform::shell
