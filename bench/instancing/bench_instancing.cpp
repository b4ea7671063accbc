// Finding a class library in a developer's tree: the depth-first search of a tree of some
// thousand folders, against the cached answer of the table localizaPasta that later calls read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "framework/instancing/novaInstancia.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/ui/scripted_ui.h"

namespace fs = std::filesystem;
using namespace keldora;
using namespace keldora::platform;

namespace {

struct Tree {
  fs::path path = fs::temp_directory_path() / ("keldora_bench" + unique_name());
  // 10 modules of 10 areas of 10 folders; the library sits in the last folder searched.
  Tree() {
    for (int a = 0; a < 10; ++a)
      for (int b = 0; b < 10; ++b)
        for (int c = 0; c < 10; ++c) fs::create_directories(path / "tree" / std::to_string(a) / std::to_string(b) / std::to_string(c));
    std::ofstream(path / "tree/9/9/9/alvo.app") << "x";
  }
  ~Tree() { fs::remove_all(path); }
};

std::unique_ptr<Session> session_in(const fs::path& folder) {
  auto s = std::make_unique<Session>(std::make_unique<ui::ScriptedUi>());
  [[maybe_unused]] auto r = s->paths().change_folder(folder.string());
  return s;
}

void BM_LocalizaPastaSearch(benchmark::State& state) {
  Tree tree;
  std::string root = (tree.path / "tree").string() + "\\";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(tree.path / "localizaPasta.dbf");
    fs::remove(tree.path / "localizaPasta.cdx");
    auto session = session_in(tree.path);
    state.ResumeTiming();
    benchmark::DoNotOptimize(framework::localizaPasta(*session, root, "alvo.app"));
  }
}
BENCHMARK(BM_LocalizaPastaSearch)->Unit(benchmark::kMillisecond);

void BM_LocalizaPastaCached(benchmark::State& state) {
  Tree tree;
  std::string root = (tree.path / "tree").string() + "\\";
  auto session = session_in(tree.path);
  (void)framework::localizaPasta(*session, root, "alvo.app");
  for (auto _ : state) benchmark::DoNotOptimize(framework::localizaPasta(*session, root, "alvo.app"));
}
BENCHMARK(BM_LocalizaPastaCached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
