// The table engine at the sizes of a store's largest tables, against pgdbf converting the same
// file in the same run: a full scan that decodes every field, building a tag, and SEEK on tables
// of 10^4, 10^5 and 10^6 records, of keys that exist and of keys that do not (both should grow
// with the logarithm of the size).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <random>

#include "platform/tables/table.h"

namespace {

namespace fs = std::filesystem;
using namespace keldora::platform;
using namespace keldora::platform::tables;

// The benchmark's data lives in a temporary folder, removed at exit.
struct WorkFolder {
  fs::path path = fs::temp_directory_path() / ("keldora_bench_tables_" + std::to_string(::getpid()));
  WorkFolder() { fs::create_directories(path); }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& work_folder() {
  static WorkFolder folder;
  return folder.path;
}

// The values of record i+1 of the tables below, drawn from `random` in turn.
void next_row(std::mt19937& random, std::int64_t i, std::vector<Value>& row) {
  row[0] = static_cast<double>(random() % 100000000);
  row[1] = "CLIENTE " + std::to_string(random() % 1000000);
  row[2] = static_cast<double>(random() % 10000000) / 100.0;
  row[3] = Date::from_julian(2451545 + static_cast<std::int32_t>(random() % 9000));
  row[4] = (i % 3) != 0;
}

// A table of `n` records: an integer code, a name, an amount, a date and a flag; made once.
fs::path table_of(std::int64_t n) {
  static std::map<std::int64_t, fs::path> made;
  if (auto it = made.find(n); it != made.end()) return it->second;
  fs::path file = work_folder() / ("movite" + std::to_string(n) + ".dbf");
  auto fields = parse_field_list("(codigo I, nome C(30), valor N(12,2), emissao D, ativo L)");
  auto t = Table::create(file, *fields, {});
  if (!t) std::abort();
  std::mt19937 random(42);
  std::vector<Value> row(5);
  for (std::int64_t i = 0; i < n; ++i) {
    next_row(random, i, row);
    if (!(*t)->append(row)) std::abort();
  }
  if (!(*t)->flush()) std::abort();
  made[n] = file;
  return file;
}

void BM_FullScanDecodingEveryField(benchmark::State& state) {
  fs::path file = table_of(state.range(0));
  for (auto _ : state) {
    auto t = Table::open(file, {});
    std::size_t fields = (*t)->fields().size();
    double sum = 0;
    for (auto r = (*t)->go_top(); r && !(*t)->eof(); r = (*t)->skip(1))
      for (std::size_t i = 0; i < fields; ++i) {
        auto v = (*t)->get(static_cast<int>(i));
        if (v->is_number()) sum += v->number();
        benchmark::DoNotOptimize(*v);
      }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FullScanDecodingEveryField)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: pgdbf turning the same table into PostgreSQL text, output thrown away.
void BM_PgdbfConvertingTheSameTable(benchmark::State& state) {
  fs::path file = table_of(state.range(0));
  for (auto _ : state) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
      ::execlp("pgdbf", "pgdbf", file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("pgdbf failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PgdbfConvertingTheSameTable)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildTag(benchmark::State& state) {
  fs::path file = table_of(1000000);
  const char* key = state.range(0) == 0 ? "codigo" : "UPPER(nome)";
  for (auto _ : state) {
    OpenOptions o;
    o.mode = OpenMode::Exclusive;
    auto t = Table::open(file, o);
    if (!t || !(*t)->index_on(key, "CHAVE")) state.SkipWithError("index failed");
    state.PauseTiming();
    if (!(*t)->delete_tag("CHAVE")) state.SkipWithError("delete tag failed");
    state.ResumeTiming();
  }
  state.SetLabel(key);
}
BENCHMARK(BM_BuildTag)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// A table of `n` records with its CODIGO tag, made once per size (the tag stays in the file).
fs::path indexed_table_of(std::int64_t n) {
  static std::map<std::int64_t, fs::path> made;
  if (auto it = made.find(n); it != made.end()) return it->second;
  fs::path file = table_of(n);
  OpenOptions o;
  o.mode = OpenMode::Exclusive;
  auto t = Table::open(file, o);
  if (!t || !(*t)->index_on("codigo", "CODIGO")) std::abort();
  made[n] = file;
  return file;
}

// Keys that the table of `n` records holds: the codes of records drawn at random from all of it,
// more of them than the caches keep.
constexpr std::size_t kKeys = 1 << 16;
std::vector<double> codes_in(std::int64_t n) {
  std::mt19937 random(42);
  std::vector<Value> row(5);
  std::vector<double> all;
  for (std::int64_t i = 0; i < n; ++i) {
    next_row(random, i, row);
    all.push_back(row[0].number());
  }
  std::mt19937 draw(7);
  std::vector<double> codes;
  for (std::size_t i = 0; i < kKeys; ++i) codes.push_back(all[draw() % all.size()]);
  return codes;
}

// SEEK of keys that exist (range(1): 0 exclusive, 1 shared, where each SEEK first checks
// whether another process changed the files).
void BM_SeekHit(benchmark::State& state) {
  fs::path file = indexed_table_of(state.range(0));
  OpenOptions o;
  o.mode = state.range(1) ? OpenMode::Shared : OpenMode::Exclusive;
  auto t = Table::open(file, o);
  if (!t || !(*t)->set_order("CODIGO")) std::abort();
  std::vector<double> codes = codes_in(state.range(0));
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    auto found = (*t)->seek(codes[i++ % kKeys]);
    hits += found && *found;
  }
  if (hits != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a key that exists was not found");
  state.SetLabel(state.range(1) ? "shared" : "exclusive");
}
BENCHMARK(BM_SeekHit)->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})->Unit(benchmark::kMicrosecond);

// SEEK in a shared open right after another open of the table changed a key (record 1's code, to
// one past every other): the index file's version moved, so this SEEK reads the pages on its way
// from the file (the write itself is not timed).
void BM_SeekAfterAnotherOpenWrote(benchmark::State& state) {
  fs::path file = indexed_table_of(state.range(0));
  auto reader = Table::open(file, {});
  auto writer = Table::open(file, {});
  if (!reader || !writer || !(*reader)->set_order("CODIGO") || !(*writer)->go(1)) std::abort();
  std::vector<double> codes = codes_in(state.range(0));
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!(*writer)->lock_record(1) || !(*writer)->replace("codigo", 100000000.0 + static_cast<double>(i))) std::abort();
    (*writer)->unlock_record(1);
    state.ResumeTiming();
    auto found = (*reader)->seek(codes[i++ % kKeys]);
    hits += found && *found;
  }
  if (hits != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a key that exists was not found");
}
BENCHMARK(BM_SeekAfterAnotherOpenWrote)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(20);

// SEEK of keys the table does not hold, spread over the whole range of its codes.
void BM_SeekMiss(benchmark::State& state) {
  fs::path file = indexed_table_of(state.range(0));
  OpenOptions o;
  o.mode = state.range(1) ? OpenMode::Shared : OpenMode::Exclusive;
  auto t = Table::open(file, o);
  if (!t || !(*t)->set_order("CODIGO")) std::abort();
  std::vector<double> held = codes_in(state.range(0));
  std::sort(held.begin(), held.end());
  std::mt19937 draw(11);
  std::vector<double> codes;
  while (codes.size() < kKeys) {
    auto code = static_cast<double>(draw() % 100000000);
    // a code drawn for a record no lookup here asks for may still be in the table: SEEK tells
    if (!std::binary_search(held.begin(), held.end(), code) && !*(*t)->seek(code)) codes.push_back(code);
  }
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    auto found = (*t)->seek(codes[i++ % kKeys]);
    hits += found && *found;
  }
  if (hits != 0) state.SkipWithError("a key the table does not hold was found");
  state.SetLabel(state.range(1) ? "shared" : "exclusive");
}
BENCHMARK(BM_SeekMiss)->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
