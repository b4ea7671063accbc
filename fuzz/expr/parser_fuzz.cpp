// Any text given to the expression parser and, when it compiles, to the evaluator, and any
// program given to the statement runner: failures must come back as errors, never as a crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/expr/expr.h"
#include "platform/expr/statements.h"
#include "platform/session/session.h"
#include "platform/ui/clock.h"
#include "platform/ui/scripted_ui.h"

using namespace keldora::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string source(reinterpret_cast<const char*>(data), size);
  Session session(std::make_unique<ui::ScriptedUi>(),
                  std::make_unique<ui::FakeClock>(*DateTime::from_parts(2026, 12, 21, 15, 15, 12)));
  // Searches are quadratic in the worst case; small texts keep every input quick.
  expr::set_text_limit(session, 4096);
  session.variables().assign("qtd", Value(12));
  session.variables().assign("cbarra", Value("7891234567895"));
  session.variables().assign("lcMacro", Value("qtd + 1"));
  session.variables().dimension("aItens", 3, 2);
  // The text as a layout line: spliced, compiled, evaluated twice (the second time from what
  // the first kept), and shown.
  expr::Line line(source);
  for (int i = 0; i < 2; ++i)
    if (auto v = line.evaluate(session)) (void)expr::display(*v);
  // Statements too, but not those that write files or loop (DO WHILE .T. never ends).
  std::string upper;
  for (char c : source) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  if (upper.find("SAVE") == std::string::npos && upper.find("DO") == std::string::npos &&
      upper.find("FOR") == std::string::npos) {
    // Read once and run twice: the second run takes the forms the first one kept.
    expr::StatementRunner runner(session);
    if (auto program = runner.read(source))
      for (int i = 0; i < 2; ++i) (void)runner.execute(**program);
  }
  return 0;
}
