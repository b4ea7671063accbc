// The update of a sample store, phase by phase: extraction of the encrypted package, the backup of
// the data files, the executables and the distribution. The fixed waits of the closing protocol do
// not arise (nobody holds the data folder). Counters are milliseconds per run and the backup's
// share of the installing procedure.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "framework/xml/f_trataxml.h"
#include "platform/mem/mem.h"
#include "platform/session/session.h"
#include "platform/session/unique_name.h"
#include "platform/ui/scripted_ui.h"
#include "updater/archive/package_archive.h"
#include "updater/install/atualiza.h"

namespace fs = std::filesystem;
using namespace keldora;

namespace {

constexpr const char* kSenha = "senhaBench";

class Archive : public updater::ArchiveService {
 public:
  bool compacta(updater::FORMVERSAO& f, bool m, std::string_view a, std::string_view s) override { return make(f).compacta(m, a, s); }
  bool descompacta(updater::FORMVERSAO& f, bool m, std::string_view a, std::string_view s) override {
    return make(f).descompacta(m, a, s);
  }

 private:
  static updater::PackageArchive make(updater::FORMVERSAO& f) {
    return updater::PackageArchive(f.session(), [&f](std::string_view s) { f.set_status(s); }, f.configuracao().senhaPacote);
  }
};

// Table-like content: repetitive records with some variation, as DBF files are.
std::string records(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(bytes);
  while (out.size() < bytes) out += " " + std::to_string(rng() % 1000000) + " PRODUTO EXEMPLO " + std::to_string(rng() % 97) + "      ";
  out.resize(bytes);
  return out;
}

std::string binary(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>(rng() % 64);  // code compresses a little
  return out;
}

void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

struct Sample {
  fs::path root = fs::temp_directory_path() / ("keldora_bench" + platform::unique_name());
  fs::path pristine = root / "pristine", work = root / "C";

  Sample() {
    fs::path c = pristine;
    put(c / "LOJA/Escritorio.exe", binary(8 << 20, 1));
    put(c / "LOJA/Fabrica.exe", binary(6 << 20, 2));
    (void)platform::mem::write_file(c / "LOJA/CAMINHO.MEM", {{"mcaminho", platform::Value("C:\\DADOS\\")}});
    for (int i = 0; i < 40; ++i) put(c / ("DADOS/CAD" + std::to_string(i) + ".DBF"), records((i < 4 ? 8 : 1) << 20, i));
    for (int i = 0; i < 40; ++i) put(c / ("DADOS/CAD" + std::to_string(i) + ".FPT"), records(128 << 10, 100 + i));
    for (int i = 0; i < 200; ++i) put(c / ("DADOS/REL" + std::to_string(i) + ".FRX"), records(20 << 10, 300 + i));
    fs::create_directories(c / "WINDOWS/System32");
    fs::create_directories(c / "WINDOWS/Fonts");
    fs::path pkg = root / "pacote";
    std::string escritorio = binary(8 << 20, 11), fabrica = binary(6 << 20, 12);
    put(pkg / "Escritorio.exe", escritorio);
    put(pkg / "Escritorio.LOG", std::to_string(escritorio.size()));
    put(pkg / "Fabrica.exe", fabrica);
    put(pkg / "Fabrica.LOG", std::to_string(fabrica.size()));
    for (int i = 0; i < 300; ++i) {
      put(pkg / ("REL" + std::to_string(i) + ".FRX"), records(20 << 10, 500 + i));
      put(pkg / ("REL" + std::to_string(i) + ".FRT"), records(8 << 10, 900 + i));
    }
    for (int i = 0; i < 30; ++i) put(pkg / ("Biblioteca" + std::to_string(i) + ".dll"), binary(256 << 10, 1300 + i));
    put(pkg / "TABCEP.DBF", records(12 << 20, 77));
    std::string cmd = "cd '" + pkg.string() + "' && zip -q -P " + kSenha + " '" + (c / "LOJA/V_Keldora.zip").string() + "' *";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  ~Sample() { fs::remove_all(root); }

  void reset() {
    fs::remove_all(work);
    fs::copy(pristine, work, fs::copy_options::recursive);
  }
};

void BM_AtualizaSample(benchmark::State& state) {
  Sample sample;
  auto settings = *platform::Settings::parse("[unidades]\nC = " + sample.work.string() + "\n[versao]\nsenhaPacote = " + kSenha +
                                             "\npastaWindows = C:\\WINDOWS\\\n");
  ::unsetenv("WINDIR");
  double extracao = 0, backup = 0, executaveis = 0, distribuicao = 0, total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sample.reset();
    platform::Session session(std::make_unique<platform::ui::ScriptedUi>(), std::make_unique<platform::ui::SystemClock>(), settings);
    session.apply_settings();
    framework::register_framework_xml(session);
    (void)session.paths().change_folder("C:\\LOJA\\");
    updater::Atualizacao installer;
    Archive archive;
    updater::FORMVERSAO form(session, installer, archive);
    form.Init({});
    state.ResumeTiming();
    form.botaoatualiza_Click();
    if (!form.last_install_succeeded()) state.SkipWithError("the update failed");
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto& p = installer.phases();
    extracao += ms(p.extracao), backup += ms(p.backup), executaveis += ms(p.executaveis);
    distribuicao += ms(p.distribuicao), total += ms(p.total);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["extracao_ms"] = extracao / n;
  state.counters["backup_ms"] = backup / n;
  state.counters["executaveis_ms"] = executaveis / n;
  state.counters["distribuicao_ms"] = distribuicao / n;
  state.counters["atualiza_ms"] = total / n;
  state.counters["backup_share_pct"] = total > 0 ? 100 * backup / total : 0;
}
BENCHMARK(BM_AtualizaSample)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
