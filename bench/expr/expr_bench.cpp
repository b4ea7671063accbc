// Evaluations per second of a compiled label line, and the cost of compiling one.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/expr/expr.h"
#include "platform/session/session.h"
#include "platform/ui/scripted_ui.h"

using namespace keldora::platform;

namespace {

// Times one label expression at three points: evaluating a form compiled once, evaluating a line
// whose & reference is resolved again on each pass, and compiling the text alone. The two
// evaluating cases take their variables from label_session before the loop; compiling needs no
// session.
constexpr const char* kLabelLine = "\"B\" + PADL(ALLTRIM(STR(qtd)), 5, \"0\") + cbarra + CHR(13)";

std::unique_ptr<Session> label_session() {
  auto s = std::make_unique<Session>(std::make_unique<ui::ScriptedUi>());
  // Trimmed and padded to five, 12 becomes 00012, so the evaluated line starts with B00012.
  s->variables().assign("qtd", Value(12));
  s->variables().assign("cbarra", Value("7891234567895"));
  return s;
}

void LabelLineEvaluate(benchmark::State& state) {
  auto session = label_session();
  auto e = expr::compile(kLabelLine);
  // An error set before the loop makes it run zero times, so *e is not read after a failed
  // compile.
  if (!e) state.SkipWithError("compile failed");
  for (auto _ : state) {
    auto v = expr::evaluate(*e, *session);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LabelLineEvaluate);

// The same line written with a position reference, as layouts use &C1: spliced every time.
void LabelLineWithSplice(benchmark::State& state) {
  auto session = label_session();
  session->variables().assign("C1", Value("120"));
  // The period ends the name C1 and is consumed: the text starts A120,10,0 after the splice.
  expr::Line line("\"A&C1.,10,0,3,1,1,N,\" + PADL(ALLTRIM(STR(qtd)), 5, \"0\") + cbarra + CHR(13)");
  for (auto _ : state) {
    auto v = line.evaluate(*session);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LabelLineWithSplice);

void LabelLineCompile(benchmark::State& state) {
  for (auto _ : state) {
    auto e = expr::compile(kLabelLine);
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LabelLineCompile);

}  // namespace

BENCHMARK_MAIN();
