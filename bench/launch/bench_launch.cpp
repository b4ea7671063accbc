// Launching and the Windows layer under it: how long executaPrograma keeps its caller for a
// command that ends at once and for one that outlasts the wait, what a share-mode open costs
// (every table open pays it), and the /proc scans behind taskkill and the running-program test.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "library/launch/launch.h"
#include "platform/files/processes.h"
#include "platform/files/share.h"
#include "platform/session/unique_name.h"
#include "platform/shell/shell.h"
#include "platform/ui/scripted_ui.h"

namespace fs = std::filesystem;
using namespace keldora;
using namespace keldora::platform;

namespace {

// Measures starting programs, opening and locking files, and scanning processes, each case with
// its own setup ahead of the loop. Cases that touch files declare a Scratch first, so its folder
// is removed after the session or file handle declared later is gone. The cases that launch a
// command report wall time, because time spent waiting for another process hardly shows as CPU
// time of this one.
struct Scratch {
  fs::path path = fs::temp_directory_path() / ("keldora_bench" + unique_name());
  Scratch() { fs::create_directories(path); }
  ~Scratch() { fs::remove_all(path); }
};

// Passes the system clock explicitly, so that waits measured through this session follow real
// time.
std::unique_ptr<Session> real_session(const fs::path& folder) {
  auto s = std::make_unique<Session>(std::make_unique<ui::ScriptedUi>(), std::make_unique<ui::SystemClock>());
  [[maybe_unused]] auto r = s->paths().change_folder(folder.string());
  return s;
}

void BM_ExecutaProgramaQuickCommand(benchmark::State& state) {
  Scratch dir;
  auto session = real_session(dir.path);
  for (auto _ : state) benchmark::DoNotOptimize(library::executaPrograma(*session, "rem nada"));
}
BENCHMARK(BM_ExecutaProgramaQuickCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExecutaProgramaOutlastingCommand(benchmark::State& state) {
  Scratch dir;
  auto session = real_session(dir.path);
  // A name of its own for the copy of sleep, so that taskkill by image name ends this process and
  // no other sleep on the machine.
  auto image = unique_name() + "_espera.exe";
  fs::copy_file("/bin/sleep", dir.path / image);
  for (auto _ : state) benchmark::DoNotOptimize(library::executaPrograma(*session, image + " 60"));
  // The 60-second sleep is still running when the wait gives up. It is ended here, before Scratch
  // removes the folder that holds its image.
  [[maybe_unused]] auto rc = shell::run(*session, "taskkill /f /im " + image, shell::Wait::yes);
}
BENCHMARK(BM_ExecutaProgramaOutlastingCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_RunProgramAndWait(benchmark::State& state) {
  Scratch dir;
  auto session = real_session(dir.path);
  for (auto _ : state) benchmark::DoNotOptimize(shell::run(*session, "true", shell::Wait::yes));
}
BENCHMARK(BM_RunProgramAndWait)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SharedOpenAndClose(benchmark::State& state) {
  Scratch dir;
  std::ofstream(dir.path / "CADDES.DBF") << "x";
  // Argument 0 measures the shared open, 1 the exclusive one.
  auto mode = state.range(0) ? files::mode::exclusive : files::mode::shared;
  for (auto _ : state) {
    // The handle goes out of scope at the end of each pass, so closing is part of the time and an
    // exclusive open doesn't meet its predecessor.
    auto f = files::open_host(dir.path / "CADDES.DBF", mode);
    benchmark::DoNotOptimize(f.ok());
  }
}
BENCHMARK(BM_SharedOpenAndClose)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RecordLockUnlock(benchmark::State& state) {
  Scratch dir;
  std::ofstream(dir.path / "t.dbf") << "x";
  auto f = files::open_host(dir.path / "t.dbf", files::mode::shared);
  std::uint64_t record = 0;
  for (auto _ : state) {
    // Locks one byte per record number, counting down from 0x7FFFFFFE: the first pass takes that
    // offset, the second 0x7FFFFFFD, and after 100,000 passes it starts over. The offsets lie far
    // past the end of the one-byte file, which range locks allow.
    auto at = 0x7FFFFFFEull - (record++ % 100000);
    benchmark::DoNotOptimize(f->lock_range(at, 1, files::LockKind::exclusive).ok());
    benchmark::DoNotOptimize(f->unlock_range(at, 1).ok());
  }
}
BENCHMARK(BM_RecordLockUnlock);

void BM_RunningProgramScan(benchmark::State& state) {
  Scratch dir;
  // The copy is never started, so the scan has no match at which it could stop early.
  fs::copy_file("/bin/sleep", dir.path / "conexao.exe");
  for (auto _ : state) benchmark::DoNotOptimize(files::running_program(dir.path / "conexao.exe"));
}
BENCHMARK(BM_RunningProgramScan)->Unit(benchmark::kMillisecond);

void BM_ListProcesses(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(files::list_processes().size());
}
BENCHMARK(BM_ListProcesses)->Unit(benchmark::kMillisecond);

void BM_SplitArguments(benchmark::State& state) {
  // Mixes the hard cases of Windows quoting: a quoted path with spaces, backslashes in front of a
  // quote, and a doubled quote inside quotes.
  std::string line = R"("C:\Program Files\OpenSSL\openssl.exe" dgst -md5 -sign "C:\chave privada.pem" -out "x y.sig" a\\\"b "c""d")";
  for (auto _ : state) benchmark::DoNotOptimize(shell::split_arguments(line));
}
BENCHMARK(BM_SplitArguments);

}  // namespace

BENCHMARK_MAIN();
