/*
 * Runs commands on an SQLite file and passes their rows to a RowSink as typed cells. run() opens
 * the file on first use, then compiles, binds and steps the statements of a command one after
 * another. Column types come from the declared types; where these leave the width open, rows wait
 * in a ResultSet until all values are known, unless the sink accepts open columns. Failures carry
 * SQL states derived from SQLite's codes and messages. The handle `db_` is the shared state: null
 * means closed, and the next run() opens it again.
 */
#include "database/sqlite_driver.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/text/text.h"

namespace keldora::database {

using platform::Value;

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Column type from the declared type of a table column; `open` when the width comes from the data.
Column column_of(const char* name, const char* declared, bool& open) {
  Column c;
  c.name = from_driver(name ? name : "");
  open = false;
  std::string t = platform::text::upper(declared ? declared : "");
  int first = 0, second = 0;
  // "NUMERIC(10,2)" gives first = 10 and second = 2, "VARCHAR(40)" gives 40 and 0; a type without
  // parentheses leaves both at 0.
  if (auto p = t.find('('); p != std::string::npos)
    std::sscanf(t.c_str() + p + 1, "%d , %d", &first, &second);
  if (t.empty()) { c.type = 'C'; open = true; return c; }  // an expression: settled from its values
  if (contains(t, "BOOL")) { c.type = 'L'; c.width = 1; return c; }
  // The order of these tests matters, since they look for parts of words: "DATETIME" also contains
  // "DATE" and would lose its time if that were tested first.
  if (contains(t, "DATETIME") || contains(t, "TIMESTAMP")) { c.type = 'T'; c.width = 8; return c; }
  if (contains(t, "DATE")) { c.type = 'D'; c.width = 8; return c; }
  if (contains(t, "INT")) { c.type = 'N'; c.width = 20; return c; }
  // CHAR(40) gets width 40, while VARCHAR(300) or a bare VARCHAR is left open for the data to
  // decide.
  if (contains(t, "CHAR") || contains(t, "CLOB") || contains(t, "TEXT")) {
    c.type = 'C';
    if (first > 0 && first <= 254) c.width = first;
    else if (first == 0 && !contains(t, "CHAR")) c.type = 'M', c.width = 4;  // unbounded text: a memo
    else open = true;
    return c;
  }
  if (contains(t, "REAL") || contains(t, "FLOA") || contains(t, "DOUB")) { c.type = 'B'; c.width = 8; return c; }
  if (contains(t, "NUM") || contains(t, "DEC")) {
    c.type = 'N';
    // The width adds room for a sign and, with decimals, a point: NUMERIC(10,2) becomes 12 wide
    // with 2 decimals, NUMERIC(5) becomes 6 wide.
    if (first > 0) { c.width = first + (second > 0 ? 2 : 1); c.decimals = second; } else open = true;
    return c;
  }
  c.type = 'C';
  open = true;
  return c;
}

Value read_cell(sqlite3_stmt* st, int i, int kind, const Column& col, bool& seen_real) {
  switch (kind) {
    case SQLITE_NULL: return Value();
    case SQLITE_INTEGER: {
      auto n = sqlite3_column_int64(st, i);
      if (col.type == 'L') return Value(n != 0);
      return Value(static_cast<double>(n));
    }
    case SQLITE_FLOAT: seen_real = true; return Value(sqlite3_column_double(st, i));
    default: {
      // The text is fetched before its length because the fetch may convert the cell, and the byte
      // count must be that of the converted form.
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      std::string_view s(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      if (col.type == 'D' || col.type == 'T') {
        // An empty text is an empty date, kept distinct from null; a text that does not parse as a
        // date becomes null.
        if (s.empty()) return col.type == 'D' ? Value(platform::Date{}) : Value(platform::DateTime{});
        return parse_iso(s, col.type == 'T').value_or(Value());
      }
      if (col.type == 'L') return Value(s == "1" || s == "t" || s == "T" || s == "true");
      if (col.type == 'N' || col.type == 'B') {
        auto x = parse_number(s);
        return x ? Value(*x) : Value();
      }
      return Value(from_driver(s));
    }
  }
}

// The cell as the sink takes it: a text column's text as the driver gives it, the rest as values.
void put_cell(sqlite3_stmt* st, int i, const Column& col, RowSink& sink, bool& seen_real) {
  // The kind is read before any fetch: SQLite leaves it undefined once a fetch has converted the
  // cell.
  int kind = sqlite3_column_type(st, i);
  // Integers in a logical column go on to read_cell(), which makes them true or false instead of 1
  // or 0.
  if (kind == SQLITE_INTEGER && col.type != 'L') return sink.number(static_cast<double>(sqlite3_column_int64(st, i)));
  if (kind == SQLITE_FLOAT) {
    seen_real = true;
    return sink.number(sqlite3_column_double(st, i));
  }
  if (kind == SQLITE_TEXT && (col.type == 'C' || col.type == 'M' || col.type == 'D')) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    std::string_view s(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
    if (col.type != 'D') return sink.text(s);
    if (!s.empty()) return sink.date(s);  // an empty text is the empty date
  }
  sink.value(read_cell(st, i, kind, col, seen_real));
}

int bind(sqlite3_stmt* st, int index, const Value& v, std::string& scratch) {
  switch (v.type()) {
    case Value::Type::Null: return sqlite3_bind_null(st, index);
    case Value::Type::Logical: return sqlite3_bind_int(st, index, v.logical() ? 1 : 0);
    case Value::Type::Number: {
      double n = v.number();
      // Whole numbers are bound as integers, so 5.0 reaches the database as 5. The limit lies just
      // below the largest 64-bit integer (about 9.223e18), which keeps the cast in range;
      // infinities and NaN fail the test and are bound as doubles.
      if (n == std::trunc(n) && std::fabs(n) < 9.2e18) return sqlite3_bind_int64(st, index, static_cast<sqlite3_int64>(n));
      return sqlite3_bind_double(st, index, n);
    }
    case Value::Type::Text: scratch = to_driver(v.text()); break;
    case Value::Type::Date:
      // The runtime's empty date has no counterpart in the database and is stored as null.
      if (v.date().empty()) return sqlite3_bind_null(st, index);
      scratch = iso_date(v.date());
      break;
    case Value::Type::DateTime:
      if (v.datetime().empty()) return sqlite3_bind_null(st, index);
      scratch = iso_datetime(v.datetime());
      break;
    case Value::Type::Object: return SQLITE_MISMATCH;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller can reuse `scratch` for the
  // next parameter.
  return sqlite3_bind_text(st, index, scratch.data(), static_cast<int>(scratch.size()), SQLITE_TRANSIENT);
}

}  // namespace

// Goes from the most exact source to the least: the extended code, then its primary code, then the
// wording of the message.
std::string sqlite_state(int code, std::string_view message) {
  switch (code) {
    case SQLITE_CONSTRAINT_CHECK: {
      // The constraint's name follows the last ": ", and its prefix picks the state: "CHECK
      // constraint failed: tamanho_nome" yields "tamanho_nome" and so 22001. Renaming such
      // constraints in a schema changes the state reported.
      auto p = message.rfind(": ");
      std::string name = platform::text::lower(p == std::string_view::npos ? "" : message.substr(p + 2));
      if (name.rfind("tamanho_", 0) == 0) return "22001";
      if (name.rfind("data_", 0) == 0) return "22008";
      if (name.rfind("numero_", 0) == 0) return "22003";
      return "23514";
    }
    case SQLITE_CONSTRAINT_NOTNULL: return "23502";
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return "23505";
    case SQLITE_CONSTRAINT_FOREIGNKEY: return "23503";
    case SQLITE_CONSTRAINT_DATATYPE:
    case SQLITE_MISMATCH: return "22018";
    case SQLITE_TOOBIG: return "22001";
    case SQLITE_FULL: return "53100";
    case SQLITE_READONLY: return "25006";
    case SQLITE_CANTOPEN: return "08001";
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return "XX001";
    case SQLITE_INTERRUPT: return "HY008";
    default: break;
  }
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 517 & 0xff = 5,
  // SQLITE_BUSY.
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "HYT00";
    case SQLITE_IOERR: return "58030";
    case SQLITE_CONSTRAINT: return "23000";
    default: break;
  }
  // These failures share the generic error code, so only the English wording tells them apart.
  if (contains(message, "integer overflow")) return "22003";
  if (contains(message, "no such table")) return "42S02";
  if (contains(message, "no such column")) return "42S22";
  if (contains(message, "syntax error")) return "42000";
  return "HY000";
}

SqliteDriver::SqliteDriver(std::filesystem::path file, int busy_milliseconds, Prepare prepare)
    : file_(std::move(file)), busy_ms_(busy_milliseconds), prepare_(std::move(prepare)) {}

SqliteDriver::~SqliteDriver() { close(); }

void SqliteDriver::close() {
  if (db_) sqlite3_close_v2(db_);  // an open transaction rolls back with the handle
  db_ = nullptr;
}

// Asks SQLite itself, so a BEGIN or COMMIT sent as plain command text counts too, as does a
// rollback SQLite made on its own.
bool SqliteDriver::in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }

// Call this before any other use of the handle, which could replace the message and code it holds.
// `code` counts only when there is no handle.
DriverError SqliteDriver::error_of(int code) const {
  std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  int extended = db_ ? sqlite3_extended_errcode(db_) : code;
  // Virtual tables name the SQL state themselves: "22001<TAB>message".
  if (message.size() > 6 && message[5] == '\t')
    return DriverError{message.substr(0, 5), from_driver(message.substr(6)), extended};
  return DriverError{sqlite_state(extended, message), from_driver(message), extended};
}

Failure SqliteDriver::open() {
  if (db_) return std::nullopt;
  // Counting the library's memory takes one lock for the whole process on every allocation, which
  // connections reading on several threads at once would queue on; nothing here reads the counts.
  static const bool configured = [] {
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // The outcome is ignored: if the library was already initialised in this process, it refuses
    // the setting and works on as before.
    return true;
  }();
  (void)configured;
  // NOMUTEX leaves out the connection's own lock, so two threads must not use the same driver at
  // once.
  int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    DriverError e{"08001",
                  platform::text::lit("Não foi possível abrir o banco de dados ") + from_driver(file_.string()) + ": " +
                      sqlite3_errstr(rc),
                  rc};
    // SQLite usually hands back a handle even when opening fails, and it has to be released.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return e;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busy_ms_);
  char* err = nullptr;
  // Foreign keys are a setting of the connection, not of the file, so it is repeated at each
  // opening.
  rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", nullptr,
                    nullptr, &err);
  sqlite3_free(err);
  Failure failure;
  if (rc != SQLITE_OK) failure = error_of(rc);
  else if (prepare_) failure = prepare_(db_);
  // A half-prepared handle is not kept: the next run() would take it as open and skip the steps
  // that failed.
  if (failure) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  return failure;
}

Failure SqliteDriver::run(const std::string& command, const std::vector<Value>& params, RowSink* rows) {
  if (auto f = open()) return f;
  const char* tail = command.c_str();
  const char* end = tail + command.size();
  std::string scratch;
  while (tail < end) {
    sqlite3_stmt* st = nullptr;
    // Moves `tail` past the statement just compiled. The next one is compiled only after this one
    // has run, so a command may create a table and then fill it.
    int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &st, &tail);
    if (rc != SQLITE_OK) return error_of(rc);
    if (!st) continue;  // blanks or a comment
    // Finalizes the statement on every way out of this pass, early returns included.
    struct Finalize { sqlite3_stmt* s; ~Finalize() { sqlite3_finalize(s); } } guard{st};

    int bound = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= bound; ++i) {
      if (!sqlite3_bind_parameter_name(st, i)) continue;  // ?N leaves the lower numbers unused
      // Parameters count from 1 and the vector from 0, so ?1 takes params[0]. Every statement of
      // the command binds from the same list; surplus values are ignored.
      if (static_cast<std::size_t>(i) > params.size())
        return DriverError{"07002", "parameter ?" + std::to_string(i) + " has no value", SQLITE_RANGE};
      if (bind(st, i, params[i - 1], scratch) != SQLITE_OK)
        return DriverError{"07006", platform::text::lit("tipo de parâmetro que o banco não aceita"), SQLITE_MISMATCH};
    }

    const int ncols = sqlite3_column_count(st);
    const bool collect = rows && ncols > 0;
    std::vector<Column> columns;
    std::vector<bool> open_width;
    if (collect) {
      for (int i = 0; i < ncols; ++i) {
        bool open = false;
        columns.push_back(column_of(sqlite3_column_name(st, i), sqlite3_column_decltype(st, i), open));
        columns.back().open = open;
        open_width.push_back(open);
      }
    }
    // Columns known before the first row go straight to the sink; an expression's column needs
    // every value first, unless the sink takes such columns as they come.
    const bool stream = collect && (rows->takes_open_columns() ||
                                    std::none_of(open_width.begin(), open_width.end(), [](bool b) { return b; }));
    ResultSet kept;
    RowSink& sink = stream ? *rows : kept;
    std::vector<bool> real_seen(static_cast<std::size_t>(ncols), false);
    if (collect) sink.begin(columns, 0);
    // Rows nobody asked for are still stepped through, so the statement completes and its errors
    // come out.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!collect) continue;
      for (int i = 0; i < ncols; ++i) {
        bool real = false;
        put_cell(st, i, columns[static_cast<std::size_t>(i)], sink, real);
        if (real) real_seen[static_cast<std::size_t>(i)] = true;
      }
      // A sink that wants no more rows ends the whole run without a failure, and later statements
      // of the command are not run.
      if (!sink.end_row()) return std::nullopt;
    }
    // The error is read before the guard finalizes the statement, while the handle still describes
    // this failure.
    if (rc != SQLITE_DONE) return error_of(rc);
    if (collect && !stream) {
      // An expression's column takes its kind from the values it holds.
      for (std::size_t c = 0; c < kept.columns.size(); ++c) {
        if (!open_width[c] || kept.columns[c].type != 'C') continue;
        bool numbers = false, texts = false;
        for (std::size_t r = 0; r < kept.row_count(); ++r) {
          numbers = numbers || kept.at(r, c).is_number();
          texts = texts || kept.at(r, c).is_text();
        }
        // Values 3 and 4 make the column N, 3 and 2.5 make it B, and 3 with "x" leaves it C. Nulls
        // count for neither side, so a column of nulls stays C as well.
        if (numbers && !texts) kept.columns[c].type = real_seen[c] ? 'B' : 'N';
        if (kept.columns[c].type == 'B') { kept.columns[c].width = 8; open_width[c] = false; }
      }
      settle_widths(kept, open_width);
      deliver(std::move(kept), *rows);
    }
  }
  return std::nullopt;
}

}  // namespace keldora::database
