// The report engine drawing the tests' sample layout (a page header with a box and a line, a
// group, four detail objects among them a picture-formatted number and a print-when label, a
// group footer, a page footer) over 1,000 and 10,000 rows into a PDF: the layout is read once,
// each iteration renders the whole document.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "platform/report/layout_builder.h"
#include "platform/report/render.h"
#include "platform/session/session.h"
#include "platform/tables/data_session.h"
#include "platform/tables/language/language.h"
#include "platform/ui/scripted_ui.h"

namespace {

namespace fs = std::filesystem;
using namespace keldora;

struct WorkFolder {
  fs::path path = fs::temp_directory_path() / ("keldora_bench_report_" + std::to_string(::getpid()));
  WorkFolder() { fs::create_directories(path); }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void render_rows(benchmark::State& state) {
  WorkFolder folder;
  const auto rows = state.range(0);
  std::vector<testing::Item> items;
  for (std::int64_t i = 0; i < rows; ++i)
    items.push_back({"G" + std::to_string(i / 50), "Item " + std::to_string(i), static_cast<double>(i % 300), ""});
  if (!testing::write_items(folder.path / "itens.dbf", items) || !testing::sample_layout().write(folder.path / "rel.frx")) {
    state.SkipWithError("cannot write the data");
    return;
  }
  platform::Session session(std::make_unique<platform::ui::ScriptedUi>());
  platform::tables::install_table_language(session);
  auto& data = platform::tables::data_session(session);
  if (!data.use(folder.path / "itens.dbf")) {
    state.SkipWithError("cannot open the table");
    return;
  }
  auto layout = platform::report::read_layout(folder.path / "rel.frx");
  if (!layout) {
    state.SkipWithError("cannot read the layout");
    return;
  }
  int pages = 0;
  for (auto _ : state) {
    auto done = platform::report::render_pdf(session, *layout, folder.path / "saida.pdf");
    if (!done) {
      state.SkipWithError("render failed");
      return;
    }
    pages = done->pages;
  }
  state.counters["pages"] = pages;
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(render_rows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
