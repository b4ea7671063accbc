// Any text as a command line: the shell's reading and the argument split never fail badly, and
// every argument quoted by quote_argument comes back whole as one argument of one command, and
// a line with its operators escaped reads back as that one line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/shell/internal.h"
#include "platform/shell/shell.h"

namespace shell = keldora::platform::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  if (auto steps = shell::detail::parse_line(input)) {
    for (const auto& step : *steps) (void)shell::split_arguments(step.command);
  }
  (void)shell::split_arguments(input);

  auto quoted = shell::quote_argument(input);
  auto steps = shell::detail::parse_line("prog " + quoted);
  if (input.find_first_of("\r\n") == std::string::npos) {
    if (!steps || steps->size() != 1) __builtin_trap();
    auto args = shell::split_arguments((*steps)[0].command);
    if (args.size() != 2 || args[1] != input) __builtin_trap();
  }

  (void)shell::starts_interpreter(input);
  auto plain = shell::detail::parse_line("prog " + shell::escape_operators(input));
  if (!plain || plain->size() != 1) __builtin_trap();
  const auto& only = (*plain)[0];
  if (only.command != "prog " + input || !only.out_file.empty() || !only.err_file.empty() || only.err_to_out)
    __builtin_trap();
  return 0;
}
