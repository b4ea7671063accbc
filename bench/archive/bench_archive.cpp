// Packing and unpacking against Info-ZIP and 7-Zip in one run, on data made here in a temporary folder:
//   unpack: a 300 MB package of about 400 files with the traditional encryption (zip -P -6);
//   unpack AES: a 150 MB package of about 200 files written by 7-Zip with AES-256 (vs 7z x);
//   pack:   a 1 GB folder of table-like files of mixed sizes at the default level (vs zip -6);
//   backup: the same packing followed by the read-back check the update makes of a backup.
// Our side runs on 1, 2 and all cores (the argument; 0: all). KELDORA_BENCH_SCALE (default 1)
// scales the data sets, for a quick run. The counter "cores" is the process's CPU time over the
// wall time of the timed part: how many cores were busy on average. The Paired benchmarks run
// our side and the peer in turn and report the median of the ratios ("vs_peer").
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "helpers/run_program.h"
#include "platform/session/session.h"
#include "platform/ui/scripted_ui.h"
#include "updater/archive/zip_control.h"
#include "updater/archive/zip_verify.h"

namespace fs = std::filesystem;
using keldora::testing::run_program;
using keldora::updater::ZipControl;

namespace {

constexpr const char* kPassword = "SENHAPACO";

// CPU seconds of this process and of the children it waited for (the peers run as children).
double cpu_seconds() {
  timespec own{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return static_cast<double>(own.tv_sec) + static_cast<double>(own.tv_nsec) / 1e9 + tv(children.ru_utime) +
         tv(children.ru_stime);
}

double wall_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Adds up the CPU and wall time of the timed parts of a benchmark's iterations.
struct CoresBusy {
  double cpu = 0, wall = 0, cpu_at = 0, wall_at = 0;
  void start() { cpu_at = cpu_seconds(), wall_at = wall_seconds(); }
  void stop() { cpu += cpu_seconds() - cpu_at, wall += wall_seconds() - wall_at; }
  void report(benchmark::State& state) const { state.counters["cores"] = wall > 0 ? cpu / wall : 0; }
};

double scale() {
  const char* s = std::getenv("KELDORA_BENCH_SCALE");
  double v = s ? std::atof(s) : 1.0;
  return v > 0 ? v : 1.0;
}

// Fixed-width records as the suite's tables hold them: codes, names, cities, amounts, dates.
std::string table_file(std::size_t size, std::uint64_t seed) {
  static const char* names[] = {"MARIA DA SILVA", "JOSE SANTOS", "ANA PAULA OLIVEIRA", "CARLOS PEREIRA",
                                "COMERCIAL ALVES LTDA", "MERCADO BOM PRECO", "FRANCISCO LIMA", "PADARIA CENTRAL"};
  static const char* cities[] = {"SAO PAULO", "CAMPINAS", "BELO HORIZONTE", "CURITIBA", "RECIFE", "GOIANIA"};
  std::mt19937_64 rng(seed);
  std::string out;
  out.reserve(size + 256);
  char record[160];
  for (std::uint64_t code = 1; out.size() < size; ++code) {
    auto r = rng();
    int n = std::snprintf(record, sizeof record, " %08llu%-30s%-20s%012.2f%04u%02u%02u%c%-40s",
                          static_cast<unsigned long long>(code), names[r % 8], cities[(r >> 8) % 6],
                          static_cast<double>((r >> 16) % 1000000) / 100.0, 2000 + static_cast<unsigned>((r >> 40) % 26),
                          1 + static_cast<unsigned>((r >> 45) % 12), 1 + static_cast<unsigned>((r >> 50) % 28),
                          (r >> 55) % 2 ? 'S' : 'N', (r >> 56) % 4 ? "" : "OBSERVACAO DO CADASTRO");
    out.append(record, static_cast<std::size_t>(n));
  }
  out.resize(size);
  return out;
}

std::string random_file(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    auto v = rng();
    std::memcpy(&out[i], &v, 8);
  }
  return out;
}

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Group {
  int count;
  std::size_t size;
  const char* ext;
};

// The temporary folder of the run, removed at its end.
struct Root {
  fs::path path = fs::temp_directory_path() / ("keldora_bench_archive_" + std::to_string(getpid()));
  Root() { fs::create_directories(path); }
  ~Root() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

Root& root() {
  static Root r;
  return r;
}

void clear(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
}

// 1 GB of tables: a few large ones, many small ones.
struct Tables {
  fs::path folder = root().path / "tables";
  std::uint64_t bytes = 0;
  Tables() {
    fs::create_directories(folder);
    const Group groups[] = {{2, 200u << 20, "DBF"}, {4, 60u << 20, "DBF"},  {10, 20u << 20, "DBF"},
                            {40, 3u << 20, "FPT"},  {100, 200u << 10, "DBF"}, {60, 12u << 10, "MEM"}};
    std::uint64_t seed = 1;
    for (const auto& g : groups)
      for (int i = 0; i < g.count; ++i) {
        auto size = static_cast<std::size_t>(static_cast<double>(g.size) * scale());
        write(folder / ("T" + std::to_string(seed) + "." + g.ext), table_file(size, seed));
        bytes += size, ++seed;
      }
  }
};

// Writes the groups' files into `folder`, named `prefix` + a running number (from `seed`) + the
// group's extension: binaries half random, half table-like, as code and its data sections
// compress; the others table-like. The bytes written.
std::uint64_t write_package_files(const fs::path& folder, const std::vector<Group>& groups, std::uint64_t seed,
                                  const std::string& prefix) {
  fs::create_directories(folder);
  std::uint64_t bytes = 0;
  for (const auto& g : groups)
    for (int i = 0; i < g.count; ++i) {
      auto size = static_cast<std::size_t>(static_cast<double>(g.size) * scale());
      bool binary = std::string(g.ext) == "EXE" || std::string(g.ext) == "DLL";
      std::string bytes_of = binary ? random_file(size / 2, seed) + table_file(size - size / 2, seed)
                                    : table_file(size, seed);
      write(folder / (prefix + std::to_string(seed) + "." + g.ext), bytes_of);
      bytes += size, ++seed;
    }
  return bytes;
}

// A 300 MB package of ~400 files: executables and libraries (little compressible), reports,
// programs.
struct Package {
  fs::path files = root().path / "package";
  fs::path zip = root().path / "V_Keldora.zip";
  fs::path out = root().path / "out";
  std::uint64_t bytes = write_package_files(
      files, {{4, 40u << 20, "EXE"}, {30, 2u << 20, "DLL"}, {120, 600u << 10, "FRX"}, {250, 90u << 10, "PRG"}}, 1000,
      "P");
  Package() { run_program({"zip", "-q", "-6", "-P", kPassword, zip.string(), "-r", "."}, {}, files); }
};

// A 7-Zip AES-256 package of ~200 files of the same kinds, about 150 MB.
struct AesPackage {
  fs::path files = root().path / "package_aes";
  fs::path zip = root().path / "V_Keldora_aes.zip";
  fs::path out = root().path / "out_aes";
  std::uint64_t bytes = write_package_files(
      files, {{2, 40u << 20, "EXE"}, {15, 2u << 20, "DLL"}, {60, 600u << 10, "FRX"}, {120, 90u << 10, "PRG"}}, 5000,
      "A");
  AesPackage() {
    run_program({"7z", "a", "-tzip", "-mx=5", "-mem=AES256", std::string("-p") + kPassword, zip.string(), "."}, {},
                files);
  }
};

AesPackage& aes_package() {
  static AesPackage p;
  return p;
}

Tables& tables() {
  static Tables t;
  return t;
}
Package& package() {
  static Package p;
  return p;
}

keldora::platform::Session& session() {
  static keldora::platform::Session s(std::make_unique<keldora::platform::ui::ScriptedUi>());
  return s;
}

void BM_Unpack_Keldora(benchmark::State& state) {
  auto& d = package();
  for (auto _ : state) {
    state.PauseTiming();
    clear(d.out);
    (void)session().paths().change_folder(d.out.string());
    session().ui_as<keldora::platform::ui::ScriptedUi>().clear();
    state.ResumeTiming();
    ZipControl control(session());
    control.ZipFilename = d.zip.string();
    control.FilesToProcess = "*.*";
    control.Password = kPassword;
    control.Threads = static_cast<unsigned>(state.range(0));
    if (control.Extract(0) != 0) state.SkipWithError("extraction failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
}

void BM_Unpack_InfoZip(benchmark::State& state) {
  auto& d = package();
  for (auto _ : state) {
    state.PauseTiming();
    clear(d.out);
    state.ResumeTiming();
    if (run_program({"unzip", "-qq", "-o", "-P", kPassword, d.zip.string(), "-d", d.out.string()}, {}, root().path) != 0)
      state.SkipWithError("unzip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
}

void BM_UnpackAes_Keldora(benchmark::State& state) {
  auto& d = aes_package();
  CoresBusy busy;
  for (auto _ : state) {
    state.PauseTiming();
    clear(d.out);
    (void)session().paths().change_folder(d.out.string());
    session().ui_as<keldora::platform::ui::ScriptedUi>().clear();
    busy.start();
    state.ResumeTiming();
    ZipControl control(session());
    control.ZipFilename = d.zip.string();
    control.FilesToProcess = "*.*";
    control.Password = kPassword;
    control.Threads = static_cast<unsigned>(state.range(0));
    if (control.Extract(0) != 0) state.SkipWithError("extraction failed");
    busy.stop();
  }
  busy.report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
}

void BM_UnpackAes_7z(benchmark::State& state) {
  auto& d = aes_package();
  CoresBusy busy;
  for (auto _ : state) {
    state.PauseTiming();
    clear(d.out);
    busy.start();
    state.ResumeTiming();
    if (run_program({"7z", "x", "-y", std::string("-p") + kPassword, "-o" + d.out.string(), d.zip.string()}, {},
                    root().path) != 0)
      state.SkipWithError("7z failed");
    busy.stop();
  }
  busy.report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
}

// Packs the tables into `target`, and reads the archive back as the update checks a backup.
void pack_tables(benchmark::State& state, const fs::path& target, bool read_back, CoresBusy& busy) {
  auto& d = tables();
  state.PauseTiming();
  fs::remove(target);
  (void)session().paths().change_folder(d.folder.string());
  session().ui_as<keldora::platform::ui::ScriptedUi>().clear();
  busy.start();
  state.ResumeTiming();
  ZipControl control(session());
  control.ZipFilename = target.string();
  control.FilesToProcess = "*.DBF\r*.FPT\r*.MEM";
  control.Threads = static_cast<unsigned>(state.range(0));
  if (control.Add(0) != 0) state.SkipWithError("packing failed");
  if (read_back && !keldora::updater::zipwork::reads_back(target, control.Threads))
    state.SkipWithError("the backup does not read back");
  busy.stop();
}

void BM_Backup_Keldora(benchmark::State& state) {
  fs::path target = root().path / "backup_checked.zip";
  CoresBusy busy;
  for (auto _ : state) pack_tables(state, target, true, busy);
  busy.report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tables().bytes));
}

void BM_Pack_Keldora(benchmark::State& state) {
  auto& d = tables();
  fs::path target = root().path / "backup.zip";
  CoresBusy busy;
  for (auto _ : state) pack_tables(state, target, false, busy);
  busy.report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
  state.counters["ratio"] = static_cast<double>(fs::file_size(target)) / static_cast<double>(d.bytes);
}

// Our side and the peer in turn, each iteration one pair, so that a machine whose load drifts
// moves both alike: the time is ours, "peer_ms" the peer's median and "vs_peer" the median of
// the pair-by-pair ratios.
struct Pairs {
  std::vector<double> ours, peer, ratios;
  void add(double ours_s, double peer_s) {
    ours.push_back(ours_s), peer.push_back(peer_s), ratios.push_back(ours_s / peer_s);
  }
  static double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  void report(benchmark::State& state) const {
    state.counters["peer_ms"] = median(peer) * 1000;
    state.counters["vs_peer"] = median(ratios);
  }
};

// Times `work` on its own: its wall time, added to the cores counter.
template <typename Work>
double timed(CoresBusy& busy, Work&& work) {
  busy.start();
  double start = wall_seconds();
  work();
  double took = wall_seconds() - start;
  busy.stop();
  return took;
}

void BM_UnpackAes_Paired(benchmark::State& state) {
  auto& d = aes_package();
  CoresBusy busy, peer_busy;
  Pairs pairs;
  for (auto _ : state) {
    clear(d.out);
    (void)session().paths().change_folder(d.out.string());
    session().ui_as<keldora::platform::ui::ScriptedUi>().clear();
    double ours = timed(busy, [&] {
      ZipControl control(session());
      control.ZipFilename = d.zip.string();
      control.FilesToProcess = "*.*";
      control.Password = kPassword;
      control.Threads = static_cast<unsigned>(state.range(0));
      if (control.Extract(0) != 0) state.SkipWithError("extraction failed");
    });
    clear(d.out);
    double peer = timed(peer_busy, [&] {
      if (run_program({"7z", "x", "-y", std::string("-p") + kPassword, "-o" + d.out.string(), d.zip.string()}, {},
                      root().path) != 0)
        state.SkipWithError("7z failed");
    });
    pairs.add(ours, peer);
    state.SetIterationTime(ours);
  }
  busy.report(state);
  pairs.report(state);
  state.counters["peer_cores"] = peer_busy.wall > 0 ? peer_busy.cpu / peer_busy.wall : 0;
}

// The backup as the update makes it (packing, then the read-back check) against zip -6 -r.
void BM_Backup_Paired(benchmark::State& state) {
  auto& d = tables();
  fs::path target = root().path / "backup_paired.zip", peer_target = root().path / "backup_paired_infozip.zip";
  CoresBusy busy, peer_busy;
  Pairs pairs;
  for (auto _ : state) {
    fs::remove(target);
    (void)session().paths().change_folder(d.folder.string());
    session().ui_as<keldora::platform::ui::ScriptedUi>().clear();
    double ours = timed(busy, [&] {
      ZipControl control(session());
      control.ZipFilename = target.string();
      control.FilesToProcess = "*.DBF\r*.FPT\r*.MEM";
      control.Threads = static_cast<unsigned>(state.range(0));
      if (control.Add(0) != 0) state.SkipWithError("packing failed");
      if (!keldora::updater::zipwork::reads_back(target, control.Threads))
        state.SkipWithError("the backup does not read back");
    });
    fs::remove(peer_target);
    double peer = timed(peer_busy, [&] {
      if (run_program({"zip", "-q", "-6", peer_target.string(), "-r", "."}, {}, d.folder) != 0)
        state.SkipWithError("zip failed");
    });
    pairs.add(ours, peer);
    state.SetIterationTime(ours);
  }
  busy.report(state);
  pairs.report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
}

void BM_Pack_InfoZip(benchmark::State& state) {
  auto& d = tables();
  fs::path target = root().path / "backup_infozip.zip";
  CoresBusy busy;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(target);
    busy.start();
    state.ResumeTiming();
    if (run_program({"zip", "-q", "-6", target.string(), "-r", "."}, {}, d.folder) != 0) state.SkipWithError("zip failed");
    busy.stop();
  }
  busy.report(state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
  state.counters["ratio"] = static_cast<double>(fs::file_size(target)) / static_cast<double>(d.bytes);
}

}  // namespace

BENCHMARK(BM_Unpack_InfoZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Unpack_Keldora)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UnpackAes_7z)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UnpackAes_Keldora)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Pack_InfoZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Pack_Keldora)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Backup_Keldora)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_UnpackAes_Paired)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(BM_Backup_Paired)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
