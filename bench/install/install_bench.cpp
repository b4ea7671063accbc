// The updater's two runs, phase by phase (extraction of the encrypted package, the backup of the
// data files, the executables and the distribution):
//   BM_AtualizaSample  the update of a sample store with a ~42 MB package (the backup included);
//   BM_InstalaPacote   the installation form (it asks nothing and backs up nothing) with a ~313 MB
//                      package into a store whose data folder is still empty.
// The fixed waits of the closing protocol do not arise (nobody holds the data folder). Counters are
// milliseconds per run and the backup's share of the installing procedure. With
// KELDORA_BENCH_PACKAGE_COPY=<folder> the installation's package is also left in that folder, so
// that a peer can be timed on the very same file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "framework/xml/f_trataxml.h"
#include "platform/mem/mem.h"
#include "platform/session/session.h"
#include "platform/session/unique_name.h"
#include "platform/text/text.h"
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

void zip_folder(const fs::path& folder, const fs::path& zip) {
  std::string cmd = "cd '" + folder.string() + "' && zip -q -P " + kSenha + " '" + zip.string() + "' *";
  if (std::system(cmd.c_str()) != 0) std::abort();
}

void put_executable(const fs::path& folder, const std::string& name, std::size_t bytes, unsigned seed) {
  std::string content = binary(bytes, seed);
  put(folder / (name + ".exe"), content);
  put(folder / (name + ".LOG"), std::to_string(content.size()));  // the size the updater checks
}

// A store as a run finds it: the pristine tree is copied to the work tree before each run.
struct Store {
  fs::path root = fs::temp_directory_path() / ("keldora_bench" + platform::unique_name());
  fs::path pristine = root / "pristine", work = root / "C";

  Store() {
    fs::create_directories(pristine / "WINDOWS/System32");
    fs::create_directories(pristine / "WINDOWS/Fonts");
    fs::create_directories(pristine / "LOJA");
    (void)platform::mem::write_file(pristine / "LOJA/CAMINHO.MEM", {{"mcaminho", platform::Value("C:\\DADOS\\")}});
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() { fs::remove_all(root); }

  void reset() const {
    fs::remove_all(work);
    fs::copy(pristine, work, fs::copy_options::recursive);
    // The copy's own writes go to the disk before the run, not inside its flushes.
    int fd = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) (void)::syncfs(fd), ::close(fd);
  }
};

// An update: a store in use (tables, memos, the customer's reports) and a modest package.
void update_sample(Store& s) {
  fs::path c = s.pristine;
  put(c / "LOJA/Escritorio.exe", binary(8 << 20, 1));
  put(c / "LOJA/Fabrica.exe", binary(6 << 20, 2));
  for (int i = 0; i < 40; ++i) put(c / ("DADOS/CAD" + std::to_string(i) + ".DBF"), records((i < 4 ? 8 : 1) << 20, i));
  for (int i = 0; i < 40; ++i) put(c / ("DADOS/CAD" + std::to_string(i) + ".FPT"), records(128 << 10, 100 + i));
  for (int i = 0; i < 200; ++i) put(c / ("DADOS/REL" + std::to_string(i) + ".FRX"), records(20 << 10, 300 + i));
  fs::path pkg = s.root / "pacote";
  put_executable(pkg, "Escritorio", 8 << 20, 11);
  put_executable(pkg, "Fabrica", 6 << 20, 12);
  for (int i = 0; i < 300; ++i) {
    put(pkg / ("REL" + std::to_string(i) + ".FRX"), records(20 << 10, 500 + i));
    put(pkg / ("REL" + std::to_string(i) + ".FRT"), records(8 << 10, 900 + i));
  }
  for (int i = 0; i < 30; ++i) put(pkg / ("Biblioteca" + std::to_string(i) + ".dll"), binary(256 << 10, 1300 + i));
  put(pkg / "TABCEP.DBF", records(12 << 20, 77));
  zip_folder(pkg, c / "LOJA/V_Keldora.zip");
  fs::remove_all(pkg);
}

// An installation: the executables of the previous setup in the installation folder, an empty
// data folder, and the full package: the two executables, the postal-code table, the reports with
// their memos, the runtime's libraries and the other libraries (about 313 MB unpacked).
void installation_sample(Store& s) {
  fs::path c = s.pristine;
  put(c / "LOJA/Escritorio.exe", binary(1 << 20, 3));
  put(c / "LOJA/Fabrica.exe", binary(1 << 20, 4));
  fs::create_directories(c / "DADOS");
  fs::path pkg = s.root / "pacote";
  put_executable(pkg, "Escritorio", 64 << 20, 21);
  put_executable(pkg, "Fabrica", 48 << 20, 22);
  put(pkg / "TABCEP.DBF", records(96 << 20, 78));
  for (int i = 0; i < 1200; ++i) {
    put(pkg / ("REL" + std::to_string(i) + ".FRX"), records(40 << 10, 2000 + i));
    put(pkg / ("REL" + std::to_string(i) + ".FRT"), records(16 << 10, 4000 + i));
  }
  for (int i = 0; i < 4; ++i) put(pkg / ("Runtime" + std::to_string(i) + ".dll"), binary(3 << 20, 6000 + i));
  for (int i = 0; i < 48; ++i) put(pkg / ("Biblioteca" + std::to_string(i) + ".dll"), binary(640 << 10, 6100 + i));
  zip_folder(pkg, c / "LOJA/V_Keldora.zip");
  fs::remove_all(pkg);
  if (const char* keep = std::getenv("KELDORA_BENCH_PACKAGE_COPY"))
    fs::copy_file(c / "LOJA/V_Keldora.zip", fs::path(keep) / "V_Keldora.zip", fs::copy_options::overwrite_existing);
}

void run_updates(benchmark::State& state, const Store& store, const updater::StartValues& start) {
  auto settings = *platform::Settings::parse("[unidades]\nC = " + store.work.string() + "\n[versao]\nsenhaPacote = " + kSenha +
                                             "\npastaWindows = C:\\WINDOWS\\\n");
  ::unsetenv("WINDIR");
  double extracao = 0, backup = 0, executaveis = 0, distribuicao = 0, total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    store.reset();
    auto ui = std::make_unique<platform::ui::ScriptedUi>();
    std::string boxes;  // what the run said, for a failure's report
    ui->on_box = [&boxes](const platform::ui::MessageBox& box) { boxes += " " + platform::text::to_utf8(box.text); };
    platform::Session session(std::move(ui), std::make_unique<platform::ui::SystemClock>(), settings);
    session.apply_settings();
    framework::register_framework_xml(session);
    (void)session.paths().change_folder("C:\\LOJA\\");
    updater::Atualizacao installer;
    Archive archive;
    updater::FORMVERSAO form(session, installer, archive);
    form.Init(start);
    state.ResumeTiming();
    form.botaoatualiza_Click();
    if (!form.last_install_succeeded()) {
      static std::string why;  // outlives the report that reads it
      why = "the update failed: " + platform::text::to_utf8(form.controls().status) + boxes;
      state.SkipWithError(why.c_str());
      break;
    }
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

void BM_AtualizaSample(benchmark::State& state) {
  Store store;
  update_sample(store);
  run_updates(state, store, updater::StartValues{});
}
BENCHMARK(BM_AtualizaSample)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_InstalaPacote(benchmark::State& state) {
  updater::StartValues start;
  start.minstalacao = platform::Value("I");
  Store store;
  installation_sample(store);
  run_updates(state, store, start);
}
BENCHMARK(BM_InstalaPacote)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
