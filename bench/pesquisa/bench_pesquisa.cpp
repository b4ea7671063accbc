// The product search over 100,000 products on SQLite: from the call of PESQUISA_PRODUTO to the
// first screen of rows read by the window (which then chooses the first row, so the time also
// holds copying it into the receiving table and closing the search's result set). The second
// case reads every row before answering (the user pressing End), the cost the first screen does
// not wait for. The local-table cases run the same search over DBF files of the same rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "database/register.h"
#include "database/result_set.h"
#include "database/sqlite_driver.h"
#include "framework/base/f_pravix.h"
#include "library/business/pesquisa_produto.h"
#include "library/business/register.h"
#include "platform/session/session.h"
#include "platform/session/unique_name.h"
#include "platform/settings/settings.h"
#include "platform/tables/data_session.h"
#include "platform/tables/field.h"
#include "platform/tables/language/language.h"
#include "platform/tables/table.h"
#include "platform/ui/scripted_ui.h"

namespace fs = std::filesystem;
using namespace keldora;
using platform::Value;

namespace {

// Runs the same product search against SQLite and against DBF tables, with a scripted window
// standing in for the user. The data is made once per process in a shared folder, before a Sessao
// is opened on it, and the DBF tables are copied from the SQLite rows. PESQUISA_PRODUTO calls back
// into TelaUi::pick_row, which reads rows and answers with the first one. The returned text must
// then begin with the first product's key, so a search that finds nothing is reported as an error
// and not as a fast result.
constexpr int kProdutos = 100000;
// Rows that pick_row reads as one screen.
constexpr std::size_t kTela = 20;

struct Folder {
  fs::path path = fs::temp_directory_path() / ("keldora_bench" + platform::unique_name());
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    // The error code form doesn't throw, which matters in a destructor that runs at exit: a file
    // that can't be removed is left behind quietly.
    fs::remove_all(path, ec);
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

// The products as the suite keeps them, with the index on the product's key.
void make_database() {
  // The benchmark library may call a case several times while it settles the number of iterations.
  // The static makes the work happen on the first call and later calls reuse its result.
  static bool made = [] {
    database::SqliteDriver d(folder().path / "keldora.db", 5000);
    // Product 1 becomes REF0000001 with barcode 7890000000001, brand M1, prices 1.25, 1.5 and 1,
    // and tribu FF. The zero padding makes text order equal to number order, so REF0000001 sorts
    // first, as the cases expect. cfgpesquisa and cadperfil are created without rows.
    const char* ddl =
        "CREATE TABLE cadpro (refer VARCHAR(14), vr VARCHAR(2), tp VARCHAR(1), barra VARCHAR(13), descr VARCHAR(40),"
        " marca VARCHAR(3), unid VARCHAR(3), ptab1 NUMERIC(12,2), ptab2 NUMERIC(12,2), ptab3 NUMERIC(12,2),"
        " ptab4 NUMERIC(12,2), ptab5 NUMERIC(12,2), tribu VARCHAR(2), aliqu NUMERIC(6,2));"
        "INSERT INTO cadpro SELECT printf('REF%07d', g), '01', '', printf('789%010d', g),"
        " 'Produto de teste ' || g, 'M' || (g % 7), 'UN', (g % 1000) + 0.25, (g % 900) + 0.5, g % 50, 0, 0,"
        " CASE WHEN g % 3 = 0 THEN 'TT' ELSE 'FF' END, 18 FROM (WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL"
        " SELECT g + 1 FROM s WHERE g < 100000) SELECT g FROM s);"
        "CREATE INDEX cadpro_produto ON cadpro (refer, vr, tp);"
        "CREATE TABLE cfgpesquisa (pesqu VARCHAR(3), ordem NUMERIC(3,0), titulo VARCHAR(40), campo VARCHAR(200),"
        " indice VARCHAR(30));"
        "CREATE TABLE cadperfil (empre VARCHAR(3), usuar VARCHAR(20), filtro VARCHAR(200))";
    // run gives back an error when it fails and nothing when it succeeds, hence the negation.
    return !d.run(ddl, {}, nullptr);
  }();
  if (!made) std::abort();
}

// The same rows in the store's DBF files, with the product's tag.
void make_local_tables() {
  static bool made = [] {
    // The rows are read back from SQLite, so the database has to exist first, even when just the
    // local case is run.
    make_database();
    database::SqliteDriver d(folder().path / "keldora.db", 5000);
    database::ResultSet rows;
    if (d.run("SELECT * FROM cadpro", {}, &rows)) return false;
    // Fields stand in the same order as the columns of cadpro, because the copy below goes by
    // position and not by name. A column added to one list must be added at the same place in the
    // other.
    auto campos = platform::tables::parse_field_list(
        "(refer C(14), vr C(2), tp C(1), barra C(13), descr C(40), marca C(3), unid C(3), ptab1 N(12,2),"
        " ptab2 N(12,2), ptab3 N(12,2), ptab4 N(12,2), ptab5 N(12,2), tribu C(2), aliqu N(6,2))");
    auto t = platform::tables::Table::create(folder().path / "cadpro.dbf", *campos, {});
    if (!t) return false;
    std::vector<Value> row(rows.columns.size());
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
      // Every field is overwritten for each record, so the one row buffer can be reused without
      // values left from the record before.
      for (std::size_t c = 0; c < row.size(); ++c) row[c] = rows.at(r, c);
      if (!(*t)->append(row)) return false;
    }
    // The tag is built after the rows are in, on the same three fields as the SQLite index.
    // Flushing here puts the table on disk before a session opens it.
    if (!(*t)->index_on("refer+vr+tp", "idxprodu") || !(*t)->flush()) return false;
    for (const char* outra : {"(pesqu C(3), ordem N(3,0), titulo C(40), campo C(200), indice C(30))",
                              "(empre C(3), usuar C(20), filtro C(200))"}) {
      auto f = platform::tables::parse_field_list(outra);
      // The character after the parenthesis tells the two lists apart: p of pesqu gives
      // cfgpesquisa.dbf, e of empre gives cadperfil.dbf. Both stay empty, like their SQLite
      // counterparts.
      const char* nome = outra[1] == 'p' ? "cfgpesquisa.dbf" : "cadperfil.dbf";
      if (!platform::tables::Table::create(folder().path / nome, *f, {})) return false;
    }
    return true;
  }();
  if (!made) std::abort();
}

// A window that reads the first screen (or every row) and chooses the first row.
class TelaUi : public platform::ui::ScriptedUi {
 public:
  explicit TelaUi(bool todas) : todas_(todas) {}
  std::optional<std::size_t> pick_row(const platform::ui::Picker&, platform::ui::PickerRows& rows) override {
    // Asking for the count makes the result set read to its end, which is the whole difference
    // between the two SQLite cases.
    if (todas_) benchmark::DoNotOptimize(rows.count());
    // has_row is asked before each row, so a result shorter than a screen ends the loop early.
    // With more rows it stops after indexes 0 to 19.
    for (std::size_t i = 0; i < kTela && rows.has_row(i); ++i) benchmark::DoNotOptimize(rows.row(i));
    return 0;
  }

 private:
  bool todas_;
};

// A session ready for the search, with the libraries registered before funcoesprincipal is loaded
// and the folder of the data made current. The local flag changes no code path here, just the
// three variables that select the kind of connection. The same session serves all passes of a
// case, so its setup is not in the time.
struct Sessao {
  platform::Session session;
  explicit Sessao(bool todas, bool local = false)
      : session(std::make_unique<TelaUi>(todas), nullptr, *platform::Settings::parse("[banco]\narquivo=keldora.db\n")) {
    framework::register_framework_base(session);
    database::register_database(session);
    platform::tables::install_table_language(session);
    library::register_business(session);
    session.routines().load_library("funcoesprincipal");
    (void)session.paths().change_folder(folder().path.string());
    session.variables().assign("psFormaConexao", Value(local ? "LTB" : "SQLite"));
    session.variables().assign("psBancoDados", Value(local ? "LTB" : "SQL"));
    session.variables().assign("pbManterPadrao", Value(local));
    session.variables().assign("pEmpresa", Value("001"));
    session.variables().assign("pUsuario", Value("MARIA"));
    // The company record, positioned by the host: price tables 1 to 3 in use.
    auto campos = platform::tables::parse_field_list(
        "(empre C(3), optab1 L, optab2 L, optab3 L, optab4 L, optab5 L, ptab1 C(15), ptab2 C(15), ptab3 C(15),"
        " ptab4 C(15), ptab5 C(15), refbar N(1,0))");
    auto& dados = platform::tables::data_session(session);
    auto empresa = dados.create_cursor("cadUsu", *campos);
    // Nine values for twelve fields: the company code, the five price-table flags and the names of
    // the first three tables. ptab4, ptab5 and refbar get no value; tables 4 and 5 are switched
    // off by their flags.
    if (!empresa || !(*empresa)->append({Value("001"), Value(true), Value(true), Value(true), Value(false),
                                          Value(false), Value("Varejo"), Value("Atacado"), Value("Promo")}))
      std::abort();
    (void)(*empresa)->go_top();
    (void)dados.select(0);
  }
};

void PesquisaProdutoPrimeiraTela(benchmark::State& state) {
  make_database();
  Sessao s(false);
  for (auto _ : state) {
    Value v = library::PESQUISA_PRODUTO(s.session, "RECEBE", "", "", false);
    // rfind with position 0 tests for a prefix, so whatever follows the product code in the
    // returned key doesn't matter.
    if (!v.is_text() || v.text().rfind("REF0000001", 0) != 0) state.SkipWithError("the first product was not chosen");
  }
}
BENCHMARK(PesquisaProdutoPrimeiraTela)->Unit(benchmark::kMillisecond);

void PesquisaProdutoTodasAsLinhas(benchmark::State& state) {
  make_database();
  Sessao s(true);
  for (auto _ : state) {
    Value v = library::PESQUISA_PRODUTO(s.session, "RECEBE", "", "", false);
    if (!v.is_text() || v.text().rfind("REF0000001", 0) != 0) state.SkipWithError("the first product was not chosen");
  }
  // Counts products and not searches, so the rate reads as rows per second: 100,000 for each pass.
  state.SetItemsProcessed(state.iterations() * kProdutos);
}
BENCHMARK(PesquisaProdutoTodasAsLinhas)->Unit(benchmark::kMillisecond);

void PesquisaProdutoPrimeiraTelaLocal(benchmark::State& state) {
  make_local_tables();
  // First screen again, this time on the local tables, which makes it the counterpart of
  // PesquisaProdutoPrimeiraTela.
  Sessao s(false, true);
  for (auto _ : state) {
    Value v = library::PESQUISA_PRODUTO(s.session, "RECEBE", "", "", false);
    if (!v.is_text() || v.text().rfind("REF0000001", 0) != 0) state.SkipWithError("the first product was not chosen");
  }
}
BENCHMARK(PesquisaProdutoPrimeiraTelaLocal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
