// keldora: a host of the shared library for scripts and support work.
//
//   keldora avaliar EXPR...      evaluates each expression and prints its value on a line
//   keldora executar FILE | -    runs the statements of a file or of standard input
//
// Exit status 0 on success, 2 on any error (the error goes to standard error). Message boxes go
// to standard error through the terminal UI; without a terminal a question takes its default.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "library/registry/register.h"
#include "script_text.h"
#include "platform/expr/expr.h"
#include "platform/expr/statements.h"
#include "platform/session/session.h"
#include "platform/settings/settings.h"
#include "platform/text/text.h"
#include "platform/ui/clock.h"
#include "platform/ui/terminal_ui.h"

namespace {

using namespace keldora;
using platform::text::lit;
using platform::text::to_utf8;

constexpr int kFailure = 2;

int fail(std::string_view message_cp1252) {
  std::cerr << "keldora: " << to_utf8(message_cp1252) << '\n';
  return kFailure;
}

int usage() {
  std::cerr << "uso: keldora avaliar EXPRESSÃO...\n"
               "     keldora executar ARQUIVO | -\n";
  return kFailure;
}

int avaliar(platform::Session& session, const std::vector<std::string>& expressions) {
  for (const std::string& arg : expressions) {
    auto source = platform::text::from_utf8_exact(arg);
    if (!source) return fail(lit("a expressão tem caracteres fora do Windows-1252: ") + platform::text::from_utf8(arg).text);
    auto value = platform::expr::evaluate_text(session, *source);
    if (!value) return fail(value.error().message);
    std::cout << to_utf8(platform::expr::display(*value)) << '\n' << std::flush;
  }
  return 0;
}

int executar(platform::Session& session, const std::string& file) {
  std::string bytes;
  if (file == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::error_code ec;
    std::ifstream in(file, std::ios::binary);
    if (!in || !std::filesystem::is_regular_file(file, ec))
      return fail(lit("não foi possível abrir o arquivo ") + platform::text::from_utf8(file).text);
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  auto program = apps::script_text(bytes);
  if (!program) return fail(program.error().message);
  platform::expr::StatementRunner runner(session);
  auto ok = runner.run(*program);
  runner.finish_output();
  std::cout << std::flush;
  if (!ok) return fail(ok.error().message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string command = args[0];
  args.erase(args.begin());
  if ((command != "avaliar" && command != "executar") || args.empty() ||
      (command == "executar" && args.size() != 1))
    return usage();

  std::error_code ec;
  auto settings = platform::Settings::load_default(std::filesystem::current_path(ec));
  if (!settings) return fail(settings.error().message);
  for (const auto& warning : settings->warnings()) std::cerr << "keldora: " << to_utf8(warning) << '\n';

  platform::Session session(std::make_unique<platform::ui::TerminalUi>(),
                            std::make_unique<platform::ui::SystemClock>(), std::move(*settings));
  session.apply_settings();
  library::register_library(session);
  // The program-wide framework objects that the library reaches by name.
  for (const char* name : {"popravix", "pocriptografia"}) {
    std::string cls = std::string(name) == "popravix" ? "f_pravix" : "f_criptografia";
    if (auto object = session.classes().create(session, cls)) {
      session.variables().declare_public(name);
      session.variables().assign(name, platform::Value(object));
    }
  }
  if (auto ok = library::apply_session_values(session); !ok) return fail(ok.error().message);
  // Every runner of the session prints here, also those inside library routines.
  session.extension<platform::expr::SessionOutput>().write = [](std::string_view text) { std::cout << to_utf8(text); };

  return command == "avaliar" ? avaliar(session, args) : executar(session, args[0]);
}
