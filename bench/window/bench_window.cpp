// The update window's own work, without the fixed waits: start-up (old-package removal and
// program detection), the in-use probe, and a whole "Atualizar" up to the installing procedure
// (a stand-in), each on folders holding many files, as a store's data folder does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/mem/mem.h"
#include "platform/session/session.h"
#include "platform/session/unique_name.h"
#include "platform/ui/scripted_ui.h"
#include "updater/window/formversao.h"

namespace {

namespace fs = std::filesystem;
using namespace keldora;

// Returns true without touching the form, so a timed click pays nothing for the installing itself.
struct NoInstall : updater::Installer {
  bool atualiza(updater::FORMVERSAO&) override { return true; }
};
// Both directions refuse at once with false, so no packing or unpacking enters the timings.
struct NoArchive : updater::ArchiveService {
  bool compacta(updater::FORMVERSAO&, bool, std::string_view, std::string_view) override { return false; }
  bool descompacta(updater::FORMVERSAO&, bool, std::string_view, std::string_view) override { return false; }
};

// A throwaway tree under the temporary folder, with the session and the two services a form
// borrows. Declare it before any FORMVERSAO, so that the form is destroyed first and the tree is
// removed last.
struct Installation {
  explicit Installation(int files)
      : root(fs::temp_directory_path() / ("keldora_bench" + platform::unique_name())),
        session(std::make_unique<platform::ui::ScriptedUi>(),
                std::make_unique<platform::ui::FakeClock>(*platform::DateTime::from_parts(2026, 12, 21, 10, 0, 0))) {
    // The folders come first because an ofstream does not create missing directories, and a failed
    // open here would pass silently.
    fs::create_directories(root / "LOJA");
    fs::create_directories(root / "DADOS");
    // `files` counts pairs: 2000 gives 2000 tables in DADOS and 2000 reports in LOJA, 4000 files
    // in all.
    for (int i = 0; i < files; ++i) {
      std::ofstream(root / "DADOS" / ("TAB" + std::to_string(i) + ".DBF")) << "x";
      std::ofstream(root / "LOJA" / ("REL" + std::to_string(i) + ".FRX")) << "x";
    }
    std::ofstream(root / "LOJA" / "Escritorio.exe") << "MZ";
    std::ofstream(root / "DADOS" / "CADDES.DBF") << "x";
    // The session member is already built when this body runs, so its paths can turn the data
    // folder into Windows form; the backslash ends it as a folder.
    auto data = session.paths().to_windows(root / "DADOS") + "\\";
    (void)platform::mem::write_file(root / "LOJA" / "CAMINHO.MEM", {{"mcaminho", platform::Value(data)}});
    (void)session.paths().change_folder(root.string() + "/LOJA");
  }
  ~Installation() {
    // With an error code, remove_all reports a failure instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  platform::Session session;
  NoInstall installer;
  NoArchive archive;
};

void BM_StartUp(benchmark::State& state) {
  Installation inst(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Built inside the loop, so each iteration times a fresh form's construction, Init and
    // destruction, while the tree is made once, untimed.
    updater::FORMVERSAO form(inst.session, inst.installer, inst.archive);
    form.Init({});
    benchmark::DoNotOptimize(form.detectado);
  }
}
BENCHMARK(BM_StartUp)->Arg(10)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_InUseProbe(benchmark::State& state) {
  // Replaces the LOJA folder that the constructor made current, so the probe runs from DADOS,
  // among the many tables.
  Installation inst(static_cast<int>(state.range(0)));
  (void)inst.session.paths().change_folder(inst.root.string() + "/DADOS");
  updater::FORMVERSAO form(inst.session, inst.installer, inst.archive);
  for (auto _ : state) {
    benchmark::DoNotOptimize(form.sistemaSendoUsado(false));
    // Runs after each probe and inside the timing, so the figure covers probe and close together.
    form.closeMarker();
  }
}
BENCHMARK(BM_InUseProbe)->Arg(10)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_Atualizar(benchmark::State& state) {
  Installation inst(static_cast<int>(state.range(0)));
  updater::FORMVERSAO form(inst.session, inst.installer, inst.archive);
  // Init runs once, untimed; the same form then takes every click.
  form.Init({platform::Value(false), platform::Value(false), platform::Value("I")});
  for (auto _ : state) {
    form.botaoatualiza_Click();
    benchmark::DoNotOptimize(form.last_install_succeeded());
  }
}
BENCHMARK(BM_Atualizar)->Arg(10)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
