// Cost per call of the validation, barcode and formatting routines, and of signing a 10 MB annex
// file in process against the OpenSSL tool signing the same file (run as a subprocess).
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/criptografia/f_criptografia.h"
#include "helpers/run_program.h"
#include "library/barcode/barras.h"
#include "library/format/extenso.h"
#include "library/validation/cgc.h"
#include "library/validation/digitos.h"
#include "platform/ui/scripted_ui.h"

namespace {

using namespace keldora;
using keldora::testing::run_program;
namespace fs = std::filesystem;

// Times single calls of the validation, barcode and amount-in-words routines, then signing a large
// file in process and with the openssl tool. The cases share this one session, built on first use,
// and what a case puts into it stays for the later ones. The signing cases call annex() ahead of
// their loops; its first call writes the file, makes the key and points the session at both. Annex
// finishes construction after the session, so at exit it is destroyed before it.
platform::Session& session() {
  static platform::Session s(std::make_unique<platform::ui::ScriptedUi>());
  return s;
}

void BM_CGC_Cnpj(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(library::CGC(session(), "12ABC34501DE35", true));
}
BENCHMARK(BM_CGC_Cnpj);

void BM_CGC_Cpf(benchmark::State& state) {
  std::string digits;
  // Unlike the case above, this one also hands over a string for the routine to fill, reused from
  // pass to pass.
  for (auto _ : state) benchmark::DoNotOptimize(library::CGC(session(), "52998224725", true, &digits));
}
BENCHMARK(BM_CGC_Cpf);

void BM_VERIF(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(library::VERIF("789100000001"));
}
BENCHMARK(BM_VERIF);

void BM_MAPA_I25_44(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(library::MAPA_I25("00193373700000001000500940144816060680935031"));
}
BENCHMARK(BM_MAPA_I25_44);

void BM_barraEAN13(benchmark::State& state) {
  // Thirteen digits with a matching check digit: the odd places add up to 20, the even ones to 23,
  // 20 + 3 * 23 = 89, and the final 1 makes 90.
  for (auto _ : state) benchmark::DoNotOptimize(library::barraEAN13("4006381333931"));
}
BENCHMARK(BM_barraEAN13);

void BM_EXTENSO(benchmark::State& state) {
  const auto& tables = library::tabelasExtensoPadrao();
  for (auto _ : state) benchmark::DoNotOptimize(library::EXTENSO(tables, 12345.67));
}
BENCHMARK(BM_EXTENSO);

void BM_EXTENSO_SessionTables(benchmark::State& state) {
  // Loaded once, outside the loop, so the difference from the case above is the cost of reaching
  // the tables through the session.
  library::carregaTabelasExtenso(session());
  for (auto _ : state) benchmark::DoNotOptimize(library::EXTENSO(session(), 12345.67));
}
BENCHMARK(BM_EXTENSO_SessionTables);

// A 10 MB annex file and a 1024-bit key made by the tool, in a folder of the bench's own.
struct Annex {
  // The process number keeps two runs at the same time apart. This member must stay first, since
  // file and key are built from it.
  fs::path folder = fs::temp_directory_path() / ("keldora_bench_" + std::to_string(::getpid()));
  fs::path file = folder / "ANEXO.TXT";
  fs::path key = folder / "chave.pem";
  Annex() {
    fs::create_directories(folder);
    std::ofstream out(file, std::ios::binary);
    std::string line = "E2012345678901234MARCA          MODELO              000000123456789\r\n";
    // Writes whole lines until the total reaches 10,485,760 bytes, so the file may exceed that by
    // less than one line.
    for (std::size_t written = 0; written < 10u * 1024 * 1024; written += line.size()) out << line;
    out.close();
    if (run_program({"openssl", "genrsa", "-traditional", "-out", key.string(), "1024"}) != 0) std::abort();
    // The signing routine gets neither key nor folder as an argument: the key comes from this
    // setting, and the bare name ANEXO.TXT is looked up in the folder made current next.
    session().settings().set("criptografia", "chavePrivada", key.string());
    if (!session().paths().change_folder(session().paths().to_windows(folder))) std::abort();
  }
  ~Annex() { fs::remove_all(folder); }
};

Annex& annex() {
  static Annex a;
  return a;
}

void BM_Sign10MB_InProcess(benchmark::State& state) {
  annex();
  framework::f_criptografia c;
  for (auto _ : state) {
    auto signature = c.assinaturaDigital(session(), "ANEXO.TXT");
    // A 1024-bit key gives a signature of 128 bytes, which is 256 hexadecimal digits.
    if (signature.size() != 256) state.SkipWithError("no signature");
    benchmark::DoNotOptimize(signature);
  }
}
BENCHMARK(BM_Sign10MB_InProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sign10MB_OpensslTool(benchmark::State& state) {
  auto& a = annex();
  std::string out = (a.folder / "tool.out").string();
  // Each pass starts a new process, so starting the tool and loading the key are part of its
  // figure.
  for (auto _ : state)
    if (run_program({"openssl", "dgst", "-md5", "-sign", a.key.string(), "-out", out, "-hex", a.file.string()}) != 0)
      state.SkipWithError("openssl failed");
}
// The tool's work is CPU time of a child process, which this process's own count leaves out; wall
// time makes the two signing cases comparable.
BENCHMARK(BM_Sign10MB_OpensslTool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
