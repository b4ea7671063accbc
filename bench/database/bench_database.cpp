// Reading 100,000 rows of ten columns: the raw sqlite3 and libpq calls against our drivers (rows
// into a result set) and against executa (rows into a cursor of a work area); and one query over
// a 100,000-record local table through the virtual tables against the same query on SQLite's own
// table, and a lookup by code on each. The fresh-connection cases measure the library's pattern of
// one new connection object per query. The PostgreSQL cases need KELDORA_TEST_PG (tools/postgres-test.sh start).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "database/f_conexaoBD.h"
#include "database/local_tables.h"
#include "database/postgres_driver.h"
#include "database/register.h"
#include "database/sqlite_driver.h"
#include "framework/base/f_pravix.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/ui/scripted_ui.h"

namespace fs = std::filesystem;
using namespace keldora;
using platform::Value;

namespace {

// Times one generated product table through several access layers, so that the cost of each layer
// shows as the difference between cases. The data is built lazily, once per process: the SQLite
// file comes first, the local table is copied from it, and the server's table is filled with the
// same formulas. These fills run before a case's timed loop, and most loops check the row count so
// that an incomplete result is reported as an error. The row count here is also written out as
// 100000 in both branches of fill_sql, and the two must change together.
constexpr int kRows = 100000;
// The column order is relied on elsewhere: make_local_table copies these columns by position into
// its own field list, and the reading loops count to ten.
const char* kSelect = "SELECT refer, descr, unid, grupo, prent, estoque, prote, dtcad, alterado, ativo FROM cadpro";
// Every one of the 20 values of grupo keeps rows after the filter, which is why the callers expect
// 20 rows. PostgreSQL has no comparison of a boolean with an integer, so "ativo = 1" suits only
// the cases that run on SQLite's engine and the local tables.
const char* kQuery = "SELECT grupo, count(*), sum(prent) FROM cadpro WHERE ativo = 1 AND prent > 50 GROUP BY grupo";

struct Folder {
  fs::path path = fs::temp_directory_path() / ("keldora_bench" + platform::unique_name());
  Folder() { fs::create_directories(path); }
  // The error code overload keeps a failed removal from throwing out of a destructor.
  ~Folder() { std::error_code ec; fs::remove_all(path, ec); }
};

// One folder shared by the SQLite file, the local table and the sessions. It is made at the first
// call and removed at normal exit; std::abort skips the removal.
Folder& folder() {
  static Folder f;
  return f;
}

// One text serves both servers, since SQLite accepts these type names and reads them as column
// affinities.
const char* kDdl =
    "CREATE TABLE cadpro (refer VARCHAR(14), descr VARCHAR(40), unid VARCHAR(6), grupo VARCHAR(3), prent NUMERIC(12,2),"
    " estoque NUMERIC(10,3), prote INTEGER, dtcad DATE, alterado TIMESTAMP, ativo BOOLEAN)";

// The same 100,000 rows in SQLite (and on the server, when there is one).
std::string fill_sql(bool postgres) {
  // The values fill the columns in the order of kDdl, as the INSERT names none. Row 4242, for
  // example, gets refer REF4242, grupo G2, prent 242.25, estoque 4.242, prote 0, dtcad 2026-08-16,
  // alterado 09:10:42 on January 1st and ativo false. Both branches must keep the same formulas,
  // or the engines would be timed on different data.
  return std::string("INSERT INTO cadpro SELECT 'REF' || g, 'Produto de teste número ' || g, 'UN', 'G' || (g % 20), ") +
         "(g % 1000) + 0.25, g * 0.001, g % 7, " +
         (postgres ? "DATE '2026-01-01' + (g % 365), TIMESTAMP '2026-01-01 08:00:00' + (g % 86400) * INTERVAL '1 second', (g % 3) <> 0 FROM generate_series(1, 100000) g"
                   : "date('2026-01-01', '+' || (g % 365) || ' days'), datetime('2026-01-01 08:00:00', '+' || (g % 86400) || ' seconds'), (g % 3) <> 0 FROM (WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 100000) SELECT g FROM s)");
}

const fs::path& sqlite_file() {
  // The static initializer runs once, so the first case to ask pays for the fill and later ones
  // get only the path.
  static fs::path file = [] {
    fs::path f = folder().path / "keldora.db";
    // The index is created after the rows, so it is built in one go instead of being updated at
    // each insert. A failure aborts the whole run, because the local table is copied from this
    // file too.
    database::SqliteDriver d(f, 5000);
    if (d.run(std::string(kDdl) + "; " + fill_sql(false) + "; CREATE INDEX cadpro_refer ON cadpro (refer)", {}, nullptr))
      std::abort();
    return f;
  }();
  return file;
}

// The local table holds what SQLite holds.
void make_local_table() {
  static bool made = [] {
    // The fields repeat the columns of kSelect in order. One digit is enough for prote, which is g
    // % 7 and so at most 6.
    auto fields = platform::tables::parse_field_list(
        "(refer C(14), descr C(40), unid C(6), grupo C(3), prent N(12,2), estoque N(10,3), prote N(1), dtcad D, alterado T, ativo L)");
    auto t = platform::tables::Table::create(folder().path / "cadpro.dbf", *fields, {});
    if (!t) std::abort();
    database::SqliteDriver d(sqlite_file(), 5000);
    database::ResultSet rows;
    if (d.run(kSelect, {}, &rows)) std::abort();
    // One row buffer is reused for all the appends; each pass overwrites all ten values.
    std::vector<Value> row(10);
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
      for (std::size_t c = 0; c < 10; ++c) row[c] = rows.at(r, c);
      if (!(*t)->append(row)) std::abort();
    }
    // The tag is built once all records are in, and the flush comes last so that it covers both
    // records and index.
    return (*t)->index_on("refer", "refer").ok() && (*t)->flush().ok();
  }();
  benchmark::DoNotOptimize(made);
}

// Gives the connection string, or null when the variable is unset or empty or the fill failed;
// callers must test for null. The fill is tried once per process. It drops any table named cadpro
// in the database the variable names, so point it at a test database.
const char* server() {
  const char* pg = std::getenv("KELDORA_TEST_PG");
  if (!pg || !*pg) return nullptr;
  static bool filled = [pg] {
    PGconn* c = PQconnectdb(pg);
    PQclear(PQexec(c, "DROP TABLE IF EXISTS cadpro"));
    // PQexec runs the statements in turn, stops at the first error and returns only the last
    // result, so PGRES_COMMAND_OK here means that the table, the rows and the index were all made.
    PGresult* r = PQexec(c, (std::string(kDdl) + "; " + fill_sql(true) + "; CREATE INDEX cadpro_refer ON cadpro (refer)").c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(c);
    return ok;
  }();
  return filled ? pg : nullptr;
}

// A session with a scripted user interface and settings parsed from the given ini text. It changes
// to the shared folder, where keldora.db lies, so the ini can name the file without a path.
struct Session {
  platform::Session session{std::make_unique<platform::ui::ScriptedUi>()};
  explicit Session(const std::string& ini) : session(std::make_unique<platform::ui::ScriptedUi>(), nullptr,
                                                     *platform::Settings::parse(ini)) {
    framework::register_framework_base(session);
    database::register_database(session);
    (void)session.paths().change_folder(folder().path.string());
  }
};

// ---- SQLite ---------------------------------------------------------------------------------

void SqliteRaw(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(sqlite_file().c_str(), &db);
  for (auto _ : state) {
    // Preparing and finalizing are part of the timed work, while opening the database is not.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
    std::size_t bytes = 0;
    double sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < 10; ++i) {
        // Each value is fetched in its stored type and fed into a sum or byte count, so the
        // baseline pays for reading every column and not just for stepping through rows.
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER: sum += static_cast<double>(sqlite3_column_int64(st, i)); break;
          case SQLITE_FLOAT: sum += sqlite3_column_double(st, i); break;
          default: bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, i)); benchmark::DoNotOptimize(sqlite3_column_text(st, i));
        }
      }
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SqliteRaw)->Unit(benchmark::kMillisecond);

void SqliteDriverResultSet(benchmark::State& state) {
  database::SqliteDriver d(sqlite_file(), 5000);
  for (auto _ : state) {
    // Declared inside the loop, so that building and freeing the result set are timed as well.
    database::ResultSet rows;
    if (d.run(kSelect, {}, &rows) || rows.row_count() != kRows) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SqliteDriverResultSet)->Unit(benchmark::kMillisecond);

void SqliteExecutaCursor(benchmark::State& state) {
  // Called for its effect: the file must exist before a connection looks for it.
  sqlite_file();
  Session s("[banco]\narquivo=keldora.db\n");
  // One connection object serves all iterations, unlike in FreshConnectionSmallQuery.
  auto c = std::make_shared<database::f_conexaoBDSQLite>(s.session);
  for (auto _ : state)
    if (!c->executa(s.session, kSelect, "crsBench")) state.SkipWithError("executa failed");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SqliteExecutaCursor)->Unit(benchmark::kMillisecond);

// ---- PostgreSQL -----------------------------------------------------------------------------

void PostgresRaw(benchmark::State& state) {
  const char* pg = server();
  if (!pg) return state.SkipWithError("KELDORA_TEST_PG is not set");
  PGconn* c = PQconnectdb(pg);
  for (auto _ : state) {
    // PQexec returns once the whole result is in client memory, so the loop below only walks over
    // it.
    PGresult* r = PQexec(c, kSelect);
    std::size_t bytes = 0;
    for (int row = 0, n = PQntuples(r); row < n; ++row)
      for (int i = 0; i < 10; ++i) {
        benchmark::DoNotOptimize(PQgetvalue(r, row, i));
        bytes += static_cast<std::size_t>(PQgetlength(r, row, i));
      }
    benchmark::DoNotOptimize(bytes);
    PQclear(r);
  }
  PQfinish(c);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(PostgresRaw)->Unit(benchmark::kMillisecond);

database::PostgresTarget target_of(const char* conninfo) {
  database::PostgresTarget t;
  // The parsed list ends at an entry with a null keyword. If the string can't be parsed the list
  // is null, the loop is skipped and the target keeps its defaults.
  PQconninfoOption* options = PQconninfoParse(conninfo, nullptr);
  for (auto* o = options; o && o->keyword; ++o) {
    // Options that the string doesn't give have a null value, which must not be assigned to a
    // string.
    if (!o->val) continue;
    std::string k = o->keyword;
    if (k == "host") t.host = o->val;
    if (k == "port") t.port = o->val;
    if (k == "dbname") t.database = o->val;
    if (k == "user") t.user = o->val;
    if (k == "password") t.password = o->val;
  }
  // Frees the values too, so they have to be copied out before this.
  PQconninfoFree(options);
  return t;
}

void PostgresDriverResultSet(benchmark::State& state) {
  const char* pg = server();
  if (!pg) return state.SkipWithError("KELDORA_TEST_PG is not set");
  database::PostgresDriver d(target_of(pg));
  for (auto _ : state) {
    database::ResultSet rows;
    if (d.run(kSelect, {}, &rows) || rows.row_count() != kRows) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(PostgresDriverResultSet)->Unit(benchmark::kMillisecond);

void PostgresExecutaCursor(benchmark::State& state) {
  const char* pg = server();
  if (!pg) return state.SkipWithError("KELDORA_TEST_PG is not set");
  auto t = target_of(pg);
  // The port is joined to the host only when given: host localhost with port 5433 becomes
  // "servidor=localhost:5433", without a port just "servidor=localhost".
  Session s("[banco]\nservidor=" + t.host + (t.port.empty() ? "" : ":" + t.port) + "\nnome=" + t.database +
            "\nusuario=" + t.user + "\n");
  auto c = std::make_shared<database::f_conexaoBDPostgreSQL>(s.session);
  for (auto _ : state)
    if (!c->executa(s.session, kSelect, "crsBench")) state.SkipWithError("executa failed");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(PostgresExecutaCursor)->Unit(benchmark::kMillisecond);

// ---- the library's pattern: a fresh connection object for one small query --------------------

void FreshConnectionSmallQuery(benchmark::State& state, bool postgres) {
  std::string ini = "[banco]\narquivo=keldora.db\n";
  if (postgres) {
    const char* pg = server();
    if (!pg) return state.SkipWithError("KELDORA_TEST_PG is not set");
    auto t = target_of(pg);
    ini += "servidor=" + t.host + (t.port.empty() ? "" : ":" + t.port) + "\nnome=" + t.database + "\nusuario=" + t.user + "\n";
  } else {
    sqlite_file();
  }
  Session s(ini);
  // The query below names this variable as ?lsRefer, and executa is given the session that holds
  // it.
  s.session.variables().assign("lsRefer", Value("REF4242"));
  for (auto _ : state) {
    // Created and released within each iteration, since the cost of a new connection object is
    // what this case measures.
    std::shared_ptr<database::f_conexaoBD> c;
    if (postgres) c = std::make_shared<database::f_conexaoBDPostgreSQL>(s.session);
    else c = std::make_shared<database::f_conexaoBDSQLite>(s.session);
    if (!c->executa(s.session, "SELECT refer, descr FROM cadpro WHERE refer = ?lsRefer", "crsBench"))
      state.SkipWithError("executa failed");
  }
}
BENCHMARK_CAPTURE(FreshConnectionSmallQuery, SQLite, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FreshConnectionSmallQuery, PostgreSQL, true)->Unit(benchmark::kMicrosecond);

// ---- local tables ---------------------------------------------------------------------------

void QueryOnSqliteTable(benchmark::State& state) {
  database::SqliteDriver d(sqlite_file(), 5000);
  for (auto _ : state) {
    database::ResultSet rows;
    if (d.run(kQuery, {}, &rows) || rows.row_count() != 20) state.SkipWithError("query failed");
  }
  // Counts the records the query goes over, not the 20 rows it returns.
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(QueryOnSqliteTable)->Unit(benchmark::kMillisecond);

void QueryOnLocalTable(benchmark::State& state) {
  make_local_table();
  // This driver takes the folder, not a file; the table cadpro of the query is cadpro.dbf in it.
  database::LocalTableDriver d(folder().path, 5000);
  for (auto _ : state) {
    database::ResultSet rows;
    if (d.run(kQuery, {}, &rows) || rows.row_count() != 20) state.SkipWithError("query failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(QueryOnLocalTable)->Unit(benchmark::kMillisecond);

// One product by its code, as the library looks products up: SQLite's index against the tag of
// the local table's index.
void LookupOn(benchmark::State& state, database::Driver& d) {
  // Bound to ?1. Codes run from REF1 to REF100000 without repeats, so exactly one row must come
  // back.
  std::vector<Value> refer{Value("REF4242")};
  for (auto _ : state) {
    database::ResultSet rows;
    if (d.run("SELECT descr, prent FROM cadpro WHERE refer = ?1", refer, &rows) || rows.row_count() != 1)
      state.SkipWithError("lookup failed");
  }
}

void LookupOnSqliteTable(benchmark::State& state) {
  // The driver is opened here, outside the timed loop of LookupOn, so only the lookups are
  // measured.
  database::SqliteDriver d(sqlite_file(), 5000);
  LookupOn(state, d);
}
BENCHMARK(LookupOnSqliteTable)->Unit(benchmark::kMicrosecond);

void LookupOnLocalTable(benchmark::State& state) {
  make_local_table();
  database::LocalTableDriver d(folder().path, 5000);
  LookupOn(state, d);
}
BENCHMARK(LookupOnLocalTable)->Unit(benchmark::kMicrosecond);

}  // namespace

// Cases can be picked with --benchmark_filter, as each prepares the data it needs; a local table
// case run alone still fills the SQLite file first.
BENCHMARK_MAIN();
