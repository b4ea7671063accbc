/*
 * Lets SQL commands run over DBF files by showing each one to an in-memory SQLite database as a
 * virtual table. Before a command runs, the driver looks up its words among the files of its
 * folder and attaches those that match; SQLite then plans and evaluates the command, calling back
 * here to read, seek and write records. Reads go through a table object per cursor and writes
 * through one writer per table. As the files know no transactions, each write is noted in an undo
 * list that a rollback plays backwards. Outside a transaction, the end of each command releases
 * the files.
 */
#include "database/local_tables.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "database/literals.h"
#include "platform/tables/key_order.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"

namespace keldora::database {

namespace tables = platform::tables;
namespace text = platform::text;
using platform::Value;

namespace {

// What a write changed, to be undone when its transaction or savepoint is rolled back. The
// engine writes at once; an append that is undone stays behind as a deleted record.
struct Undo {
  enum Kind { Appended, Replaced, Deleted } kind;
  std::uint32_t recno;
  std::vector<Value> old_values;  // Replaced: the record before
};

struct DbfTable;

}  // namespace

// What the driver and its virtual tables share.
struct LocalTableDriver::Shared {
  int lock_wait_ms = 0;
  // Pointers without ownership: connect adds a table, disconnect takes it out before deleting it,
  // and release_tables walks the list after a command.
  std::vector<DbfTable*> tables;
};

namespace {

struct DbfTable {
  // Has to stay the first member: SQLite is given a pointer to it, and the callbacks cast that
  // pointer back to the whole DbfTable. The same holds for the base of DbfCursor.
  sqlite3_vtab base{};
  LocalTableDriver::Shared* shared = nullptr;
  std::filesystem::path file;
  std::vector<tables::FieldSpec> fields;
  // Per column, a tag of the table's index whose key begins with that text field; equality on
  // the column is then a SEEK instead of a scan.
  std::vector<std::string> tag_of_column;
  // Counted once, when the table is attached, and used just for the cost estimates of best_index;
  // it may lag behind the file without changing what a query returns.
  std::uint32_t records = 0;
  std::unique_ptr<tables::Table> writer;  // opened on the first write
  // Readers that finished, kept for the next cursor: opening a table loads its index. Each
  // positioning of a reader reads the table afresh (count, index, records). Between commands
  // they hold no file (suspended), and keep the index they read for as long as it is current.
  std::vector<std::unique_ptr<tables::Table>> idle_readers;
  int lock_wait_ms = 0;
  std::vector<Undo> undo;
  std::vector<std::size_t> savepoints;  // undo sizes at each open savepoint
};

struct DbfCursor {
  sqlite3_vtab_cursor base{};
  std::unique_ptr<tables::Table> table;
  int seek_column = -1;  // while seeking: the column whose value must stay `target`
  std::string target;
};

// Messages of the virtual tables carry their SQL state in front: "22001<TAB>text" (UTF-8).
int fail(sqlite3_vtab* vtab, const char* state, const std::string& message_cp1252, int code = SQLITE_CONSTRAINT) {
  // SQLite releases this text with sqlite3_free, so it has to come from sqlite3_mprintf. A message
  // still there from an earlier failure is freed first, or it would leak.
  sqlite3_free(vtab->zErrMsg);
  std::string m = std::string(state) + "\t" + to_driver(message_cp1252);
  vtab->zErrMsg = sqlite3_mprintf("%s", m.c_str());
  return code;
}

// Failures of the table engine get their SQL state from the error code, and end as SQLITE_ERROR,
// where the overload above defaults to SQLITE_CONSTRAINT for refused values.
int fail(sqlite3_vtab* vtab, const platform::Error& e) {
  const char* state = e.code == 39 ? "22003" : (e.code == 108 || e.code == 109 || e.code == 3) ? "HYT00" : "HY000";
  return fail(vtab, state, e.message, SQLITE_ERROR);
}

std::string declared_type(const tables::FieldSpec& f) {
  switch (f.type) {
    case 'C': return "VARCHAR(" + std::to_string(f.length) + ")";
    case 'N': case 'F': {
      // The field's length also counts the sign and the decimal point, while a precision counts
      // digits: length 10 with 2 decimals becomes NUMERIC(8,2). Length 1 without decimals would
      // give 0, hence the minimum of 1 below.
      int precision = f.length - (f.decimals > 0 ? 2 : 1);
      return "NUMERIC(" + std::to_string(std::max(precision, 1)) + "," + std::to_string(f.decimals) + ")";
    }
    case 'Y': return "NUMERIC(17,4)";
    case 'I': return "INTEGER";
    case 'B': return "DOUBLE";
    case 'L': return "BOOLEAN";
    case 'D': return "DATE";
    case 'T': return "TIMESTAMP";
    case 'M': return "TEXT";
    default: return "BLOB";  // G, W: pictures and objects
  }
}

void result_of(sqlite3_context* ctx, const Value& v, char type) {
  switch (v.type()) {
    case Value::Type::Null: sqlite3_result_null(ctx); return;
    case Value::Type::Logical: sqlite3_result_int(ctx, v.logical() ? 1 : 0); return;
    case Value::Type::Number: {
      double n = v.number();
      if ((type == 'I' || type == 'N') && n == std::trunc(n) && std::fabs(n) < 9e15)
        sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(n));
      else
        sqlite3_result_double(ctx, n);
      return;
    }
    case Value::Type::Text: {
      // Fixed-width fields come padded; the SQL compares without the padding, as the server does.
      std::string_view t = v.text();
      if (type == 'C') t = text::rtrim(t);
      std::string utf8 = to_driver(t);
      // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which it must, since utf8 dies at
      // the end of this block. The temporary date texts below depend on the same copy.
      sqlite3_result_text(ctx, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
      return;
    }
    // The empty date reads as '' (a stored null as NULL), so {} in a command finds it.
    case Value::Type::Date:
      sqlite3_result_text(ctx, v.date().empty() ? "" : iso_date(v.date()).c_str(), -1, SQLITE_TRANSIENT);
      return;
    case Value::Type::DateTime:
      sqlite3_result_text(ctx, v.datetime().empty() ? "" : iso_datetime(v.datetime()).c_str(), -1, SQLITE_TRANSIENT);
      return;
    case Value::Type::Object: sqlite3_result_null(ctx); return;
  }
}

// The value that a field stores for an SQL value, or the SQL state and message of why it cannot.
struct Converted {
  Value value;
  // Null means the conversion worked; update tests this field, not the message, before it uses the
  // value.
  const char* state = nullptr;
  std::string message;
};
Converted ok(Value v) { return Converted{std::move(v), nullptr, {}}; }
Converted bad(const char* state, std::string message) { return Converted{Value(), state, std::move(message)}; }

// What a field without null support stores for an SQL NULL, and what a date field stores for a
// blank text. Types not named here get an empty text.
Value blank_of(const tables::FieldSpec& f) {
  switch (f.type) {
    case 'N': case 'F': case 'I': case 'B': case 'Y': return Value(0);
    case 'L': return Value(false);
    case 'D': return Value(platform::Date{});
    case 'T': return Value(platform::DateTime{});
    default: return Value(std::string());
  }
}

Converted convert(sqlite3_value* in, const tables::FieldSpec& f) {
  const int kind = sqlite3_value_type(in);
  // Tested before the field's type, so a column that an INSERT leaves out, which arrives as NULL,
  // is accepted even for the types that the default case below refuses.
  if (kind == SQLITE_NULL) return ok(f.nullable ? Value() : blank_of(f));
  auto text_of = [&] {
    // The text is asked for before its length: sqlite3_value_text may convert the value, and
    // sqlite3_value_bytes then counts the converted form.
    auto* p = reinterpret_cast<const char*>(sqlite3_value_text(in));
    return from_driver(std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(in))));
  };
  switch (f.type) {
    case 'C': case 'M': {
      std::string t = kind == SQLITE_TEXT || kind == SQLITE_BLOB ? text_of() : number_text(sqlite3_value_double(in));
      // The length is compared after from_driver, in the encoding that is stored. Text that is too
      // long is refused rather than cut; memo fields have no such limit.
      if (f.type == 'C' && static_cast<int>(t.size()) > f.length)
        return bad("22001", text::lit("Texto longo demais para o campo ") + f.name + " (" + std::to_string(f.length) +
                                  text::lit(" caracteres)."));
      return ok(Value(std::move(t)));
    }
    case 'N': case 'F': case 'I': case 'B': case 'Y': {
      // The numeric type also accepts text that reads as a number, so '12.5' passes, while 'abc'
      // and an empty text are refused.
      if (sqlite3_value_numeric_type(in) != SQLITE_INTEGER && sqlite3_value_numeric_type(in) != SQLITE_FLOAT)
        return bad("22018", text::lit("Valor não numérico para o campo ") + f.name + ".");
      double n = sqlite3_value_double(in);
      bool overflow = !std::isfinite(n);
      if (f.type == 'N' || f.type == 'F') {
        // Rounds to the field's decimals before counting digits, because rounding can add one.
        // With length 6 and 2 decimals, 123.45 needs 3 + 3 places and fits; 999.996 becomes
        // 1000.00, needs 4 + 3 and overflows; -123.45 needs a seventh place for its sign and
        // overflows too. Values below 1 count one whole digit, which also keeps zero away from the
        // logarithm.
        double scaled = std::round(std::fabs(n) * std::pow(10.0, f.decimals)) / std::pow(10.0, f.decimals);
        int whole = scaled < 1 ? 1 : static_cast<int>(std::floor(std::log10(scaled))) + 1;
        overflow = overflow || whole + (n < 0 ? 1 : 0) + (f.decimals > 0 ? f.decimals + 1 : 0) > f.length;
      } else if (f.type == 'I') {
        overflow = overflow || n < -2147483648.0 || n > 2147483647.0;
      }
      if (overflow)
        return bad("22003", text::lit("Estouro do campo numérico ") + f.name + ".");
      return ok(Value(n));
    }
    case 'L': {
      if (kind == SQLITE_TEXT) {
        // No text is refused for a logical field: the five spellings below, in upper or lower
        // case, give true and all others false.
        std::string t = text::upper(text_of());
        return ok(Value(t == "T" || t == ".T." || t == "1" || t == "TRUE" || t == "S"));
      }
      return ok(Value(sqlite3_value_double(in) != 0));
    }
    case 'D': case 'T': {
      // A value that is not text is replaced by a text that is not blank, so that a number does
      // not pass for the empty date in the next test and goes on to parse_iso instead.
      std::string t = kind == SQLITE_TEXT ? text_of() : std::string("?");
      if (text::trim(t).empty()) return ok(blank_of(f));
      auto v = parse_iso(t, f.type == 'T');
      if (!v) return bad("22008", text::lit("Data inválida para o campo ") + f.name + ".");
      // A date field drops the time: '2026-12-21 15:15:12' is stored as 2026-12-21.
      if (f.type == 'D' && v->is_datetime()) return ok(Value(v->datetime().date()));
      return ok(*v);
    }
    default: return bad("HY000", text::lit("O campo ") + f.name + text::lit(" não pode ser gravado por SQL."));
  }
}

// ---- the module --------------------------------------------------------------------------

int connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
  // SQLite passes the module, database and table names first, so the file's path, the module's own
  // argument, is the fourth entry.
  if (argc < 4) return SQLITE_ERROR;
  std::string file = argv[3];
  if (file.size() >= 2 && file.front() == '\'') file = file.substr(1, file.size() - 2);
  tables::OpenOptions options;
  auto opened = tables::Table::open(file, options);
  if (!opened) {
    *error = sqlite3_mprintf("%s", to_driver(opened.error().message).c_str());
    return SQLITE_ERROR;
  }
  auto t = std::make_unique<DbfTable>();
  t->file = file;
  t->fields = (*opened)->fields();
  t->records = (*opened)->record_count();
  t->tag_of_column.resize(t->fields.size());
  for (const auto& tag : (*opened)->tags()) {
    // A tag with a FOR clause may leave records out, and a seek through it would then lose rows
    // that a scan finds; descending tags are not used either.
    if (!tag.for_clause.empty() || tag.descending) continue;
    std::string key;
    for (char ch : text::upper(tag.key)) if (ch != ' ') key += ch;
    // Only the first term of the key counts. A key NOME + CIDADE serves equality on NOME, while
    // UPPER(NOME) matches no field name and is passed over. When several tags begin with the same
    // field, the first one found is kept.
    std::string first = key.substr(0, key.find('+'));
    for (std::size_t i = 0; i < t->fields.size(); ++i)
      if (t->fields[i].name == first && t->fields[i].type == 'C' && t->tag_of_column[i].empty())
        t->tag_of_column[i] = tag.name;
  }
  t->shared = static_cast<LocalTableDriver::Shared*>(aux);
  t->lock_wait_ms = t->shared->lock_wait_ms;
  // A field's name is whatever the table's header holds: quoted as an identifier, a quote in it
  // doubled, it stays one name and cannot change the declaration.
  std::string ddl = "CREATE TABLE x(";
  for (std::size_t i = 0; i < t->fields.size(); ++i) {
    std::string name;
    for (char ch : t->fields[i].name) name += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    ddl += (i ? ", \"" : "\"") + name + "\" " + declared_type(t->fields[i]);
  }
  ddl += ")";
  if (int rc = sqlite3_declare_vtab(db, ddl.c_str()); rc != SQLITE_OK) return rc;
  // Registered only once SQLite has accepted the declaration: on an earlier return the unique_ptr
  // frees the table and the list never sees it. From here SQLite holds the table until disconnect
  // deletes it. The file opened above becomes the first idle reader, which saves the first cursor
  // an opening.
  t->shared->tables.push_back(t.get());
  t->idle_readers.push_back(std::move(*opened));
  *out = &t.release()->base;
  return SQLITE_OK;
}

int disconnect(sqlite3_vtab* vtab) {
  auto* t = reinterpret_cast<DbfTable*>(vtab);
  auto& all = t->shared->tables;
  all.erase(std::remove(all.begin(), all.end(), t), all.end());
  delete t;
  return SQLITE_OK;
}

// Takes the first usable equality on a column that has a tag and tells filter about it through
// idxNum: the column's number plus one, so that 0 is left to mean a full scan. Column 3 is sent as
// 4, and filter subtracts the one again. A negative column is the rowid, which has no tag. The
// seek's cost of 20 lies below that of any scan, which starts at 100.
int best_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  auto* t = reinterpret_cast<DbfTable*>(vtab);
  for (int k = 0; k < info->nConstraint; ++k) {
    const auto& c = info->aConstraint[k];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0) continue;
    if (t->tag_of_column[static_cast<std::size_t>(c.iColumn)].empty()) continue;
    info->idxNum = c.iColumn + 1;
    info->aConstraintUsage[k].argvIndex = 1;  // SQLite checks the condition again on each row
    info->estimatedCost = 20;
    info->estimatedRows = 10;
    return SQLITE_OK;
  }
  info->idxNum = 0;
  info->estimatedCost = 100.0 + static_cast<double>(t->records);
  info->estimatedRows = std::max<sqlite3_int64>(t->records, 1);
  return SQLITE_OK;
}

// Each cursor gets a table object of its own, since the object carries the position and the order;
// two cursors on one file, as in a self-join, must not move each other.
int open_cursor(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
  auto* t = reinterpret_cast<DbfTable*>(vtab);
  auto c = std::make_unique<DbfCursor>();
  while (!c->table && !t->idle_readers.empty()) {
    auto reader = std::move(t->idle_readers.back());
    t->idle_readers.pop_back();
    if (reader->resume()) c->table = std::move(reader);  // else the table changed: open it anew
  }
  if (!c->table) {
    tables::OpenOptions options;
    auto opened = tables::Table::open(t->file, options);
    if (!opened) return fail(vtab, opened.error());
    c->table = std::move(*opened);
  }
  *out = &c.release()->base;
  return SQLITE_OK;
}

int close_cursor(sqlite3_vtab_cursor* cursor) {
  std::unique_ptr<DbfCursor> c(reinterpret_cast<DbfCursor*>(cursor));
  auto* t = reinterpret_cast<DbfTable*>(cursor->pVtab);
  // At most four readers wait for reuse; a further one is closed here along with its cursor.
  if (t->idle_readers.size() < 4) t->idle_readers.push_back(std::move(c->table));
  return SQLITE_OK;
}

// Whether the record under a seeking cursor is past the value sought. A tag in the runtime's
// collation keeps texts of the same weights together ("Ana", "ANA", "Aná"), so such a record is
// not past it yet: it is skipped.
bool past_target(DbfCursor* c) {
  if (c->seek_column < 0 || c->table->eof()) return false;
  auto v = c->table->get(c->seek_column);
  return !v || !v->is_text() || !tables::same_weights(text::rtrim(v->text()), c->target);
}

// Moves a seeking cursor over the records of the same weights that do not hold the value itself.
platform::Result<void> skip_to_target(DbfCursor* c) {
  // Stops on an exact match, on the first record of other weights, or at the end of the table.
  // Seeking "Ana" among "ANA", "Ana", "Aná" and "Bia", it passes "ANA" and stops at "Ana"; called
  // again by next from "Aná", it passes that one and stops at "Bia", which eof reports as the end.
  // For a plain scan, with seek_column at -1, it does nothing.
  while (c->seek_column >= 0 && !c->table->eof() && !past_target(c)) {
    auto v = c->table->get(c->seek_column);
    if (v && v->is_text() && text::rtrim(v->text()) == c->target) return {};
    if (auto r = c->table->skip(1); !r) return r;
  }
  return {};
}

int filter(sqlite3_vtab_cursor* cursor, int index, const char*, int argc, sqlite3_value** argv) {
  auto* c = reinterpret_cast<DbfCursor*>(cursor);
  auto* t = reinterpret_cast<DbfTable*>(cursor->pVtab);
  // SQLite may filter one cursor many times, as for the inner table of a join, so the state of an
  // earlier seek is cleared first.
  c->seek_column = -1;
  if (index > 0 && argc == 1) {
    c->seek_column = index - 1;
    // A NULL is sought as an empty text. That adds no wrong rows, because SQLite tests the
    // equality again and a comparison with NULL is not true.
    auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    c->target = std::string(text::rtrim(from_driver(p ? p : "")));
    const auto& field = t->fields[static_cast<std::size_t>(c->seek_column)];
    // Without this case the resize below would cut the key: for a field of 5, "ABCDEFG" would be
    // sought as "ABCDE". Stepping past the last record leaves the cursor at its end, with no rows.
    if (static_cast<int>(c->target.size()) > field.length) {  // longer than the field: no record holds it
      if (auto r = c->table->go_bottom(); !r) return fail(cursor->pVtab, r.error());
      if (auto r = c->table->skip(1); !r) return fail(cursor->pVtab, r.error());
      return SQLITE_OK;
    }
    if (auto r = c->table->set_order(t->tag_of_column[static_cast<std::size_t>(c->seek_column)]); !r)
      return fail(cursor->pVtab, r.error());
    std::string key = c->target;  // the whole field: "A1" is not the start of "A1-2"
    key.resize(static_cast<std::size_t>(field.length), ' ');
    auto found = c->table->seek(Value(key), true);
    if (!found) return fail(cursor->pVtab, found.error());
    if (auto r = skip_to_target(c); !r) return fail(cursor->pVtab, r.error());
    return SQLITE_OK;
  }
  // The table may come from the idle readers with the tag of an earlier seek still set; clearing
  // it makes the scan follow the record order.
  if (auto r = c->table->set_order(std::nullopt); !r) return fail(cursor->pVtab, r.error());
  if (auto r = c->table->go_top(); !r) return fail(cursor->pVtab, r.error());
  return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* cursor) {
  auto* c = reinterpret_cast<DbfCursor*>(cursor);
  if (auto r = c->table->skip(1); !r) return fail(cursor->pVtab, r.error());
  if (auto r = skip_to_target(c); !r) return fail(cursor->pVtab, r.error());
  return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* cursor) {
  auto* c = reinterpret_cast<DbfCursor*>(cursor);
  return c->table->eof() || past_target(c) ? 1 : 0;
}

int column(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int i) {
  auto* c = reinterpret_cast<DbfCursor*>(cursor);
  auto v = c->table->get(i);
  if (!v) return fail(cursor->pVtab, v.error());
  result_of(ctx, *v, c->table->fields()[static_cast<std::size_t>(i)].type);
  return SQLITE_OK;
}

// The record number serves as the rowid, and SQLite hands it back to update as the record to
// change or delete.
int rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* out) {
  *out = reinterpret_cast<DbfCursor*>(cursor)->table->recno();
  return SQLITE_OK;
}

// Waits for a lock that another terminal holds, up to the set time.
bool lock_waiting(const std::function<bool()>& lock, int wait_ms) {
  // The lock is tried at least once, even with a wait of 0. The deadline is looked at only after a
  // failed try, so a wait of 50 ms means tries at about 0, 20, 40 and 60 ms before giving up.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Writes have a table object of their own, so they do not move the cursors that are reading. It
// stays open across the writes of a transaction, because undo_to needs it to take them back.
int writer_of(DbfTable* t) {
  if (t->writer) return SQLITE_OK;
  tables::OpenOptions options;
  auto opened = tables::Table::open(t->file, options);
  if (!opened) return fail(&t->base, opened.error());
  t->writer = std::move(*opened);
  return SQLITE_OK;
}

// SQLite uses one callback for three operations: a single argument is a delete, a NULL first
// argument an insert, and anything else an update. The first argument is the old rowid, the second
// the new one, and the columns start at the third, hence the 2 + i below.
int update(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64* new_rowid) {
  auto* t = reinterpret_cast<DbfTable*>(vtab);
  if (int rc = writer_of(t); rc != SQLITE_OK) return rc;
  tables::Table& w = *t->writer;
  const auto held = text::lit("O registro está em uso por outro terminal.");

  if (argc == 1) {  // DELETE
    auto recno = static_cast<std::uint32_t>(sqlite3_value_int64(argv[0]));
    if (auto r = w.go(recno); !r) return fail(vtab, r.error());
    if (!lock_waiting([&] { return w.lock_record(recno); }, t->lock_wait_ms)) return fail(vtab, "HYT00", held, SQLITE_BUSY);
    auto r = w.delete_record();
    // Unlocked before the result is examined, so that a failed delete does not leave the record
    // locked for the other terminals.
    w.unlock_record(recno);
    if (!r) return fail(vtab, r.error());
    t->undo.push_back({Undo::Deleted, recno, {}});
    return SQLITE_OK;
  }

  // All values are converted before a lock is taken or a byte written, so a refused value leaves
  // the file as it was.
  std::vector<Value> row(t->fields.size());
  for (std::size_t i = 0; i < t->fields.size(); ++i) {
    Converted c = convert(argv[2 + i], t->fields[i]);
    if (c.state) return fail(vtab, c.state, c.message);
    row[i] = std::move(c.value);
  }

  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {  // INSERT
    if (!lock_waiting([&] { return w.lock_header(); }, t->lock_wait_ms)) return fail(vtab, "HYT00", held, SQLITE_BUSY);
    auto r = w.append(row);
    // The number of the new record becomes the rowid that SQLite reports for the insert, and the
    // place to which undo_to returns if the insert is rolled back.
    std::uint32_t recno = w.recno();
    w.unlock_record(0);
    if (!r) return fail(vtab, r.error());
    *new_rowid = recno;
    t->undo.push_back({Undo::Appended, recno, {}});
    return SQLITE_OK;
  }

  auto recno = static_cast<std::uint32_t>(sqlite3_value_int64(argv[0]));  // UPDATE
  // The rowid is the record's position in the file, so an UPDATE that sets another one is refused.
  if (sqlite3_value_int64(argv[1]) != sqlite3_value_int64(argv[0]))
    return fail(vtab, "HY000", text::lit("O número do registro não pode ser mudado."), SQLITE_ERROR);
  if (auto r = w.go(recno); !r) return fail(vtab, r.error());
  if (!lock_waiting([&] { return w.lock_record(recno); }, t->lock_wait_ms)) return fail(vtab, "HYT00", held, SQLITE_BUSY);
  std::vector<Value> before(t->fields.size());
  platform::Result<void> r;
  for (std::size_t i = 0; i < t->fields.size() && r; ++i) {
    auto old = w.get(static_cast<int>(i));
    if (!old) { r = old.error(); break; }
    before[i] = *old;
    if (sqlite3_value_nochange(argv[2 + i])) continue;
    r = w.replace(static_cast<int>(i), row[i]);
  }
  w.unlock_record(recno);
  t->undo.push_back({Undo::Replaced, recno, std::move(before)});
  if (!r) return fail(vtab, r.error());
  return SQLITE_OK;
}

// Undoes the writes after the first `keep` entries, newest first.
int undo_to(DbfTable* t, std::size_t keep) {
  // Without a writer nothing has been written since the last release, so there is only the list to
  // trim.
  if (!t->writer) { t->undo.resize(std::min(keep, t->undo.size())); return SQLITE_OK; }
  tables::Table& w = *t->writer;
  // The order matters when one record was changed twice: after 10 became 20 and then 30, going
  // backwards restores 20 and then 10, while going forwards would end with 20.
  while (t->undo.size() > keep) {
    Undo u = std::move(t->undo.back());
    t->undo.pop_back();
    if (!w.go(u.recno)) continue;
    lock_waiting([&] { return w.lock_record(u.recno); }, t->lock_wait_ms);
    if (u.kind == Undo::Appended) (void)w.delete_record();
    if (u.kind == Undo::Deleted) (void)w.recall();
    if (u.kind == Undo::Replaced)
      for (std::size_t i = 0; i < u.old_values.size(); ++i) (void)w.replace(static_cast<int>(i), u.old_values[i]);
    w.unlock_record(u.recno);
  }
  (void)w.flush();
  return SQLITE_OK;
}

int begin(sqlite3_vtab* vtab) {
  auto* t = reinterpret_cast<DbfTable*>(vtab);
  t->undo.clear();
  t->savepoints.clear();
  return SQLITE_OK;
}

// SQLite calls this before commit, while a failure can still stop the transaction. The flush that
// may fail therefore belongs here, and commit is left with only the lists to clear.
int sync(sqlite3_vtab* vtab) {
  auto* t = reinterpret_cast<DbfTable*>(vtab);
  if (t->writer)
    if (auto r = t->writer->flush(); !r) return fail(vtab, r.error());
  return SQLITE_OK;
}

int commit(sqlite3_vtab* vtab) {
  auto* t = reinterpret_cast<DbfTable*>(vtab);
  t->undo.clear();
  t->savepoints.clear();
  return SQLITE_OK;
}

int rollback(sqlite3_vtab* vtab) {
  auto* t = reinterpret_cast<DbfTable*>(vtab);
  t->savepoints.clear();
  return undo_to(t, 0);
}

int savepoint(sqlite3_vtab* vtab, int n) {
  auto* t = reinterpret_cast<DbfTable*>(vtab);
  // Numbers may be skipped, because a table can join a transaction whose savepoints are already
  // open. With [0] in the list and two writes noted, savepoint 2 gives [0, 2, 2]. The resize also
  // drops deeper savepoints left from before.
  t->savepoints.resize(static_cast<std::size_t>(n) + 1, t->undo.size());
  t->savepoints[static_cast<std::size_t>(n)] = t->undo.size();
  return SQLITE_OK;
}

int release(sqlite3_vtab* vtab, int n) {
  auto* t = reinterpret_cast<DbfTable*>(vtab);
  // Forgets savepoint n and those inside it but keeps the undo entries, as an outer savepoint or
  // the whole transaction may still be rolled back.
  if (static_cast<std::size_t>(n) < t->savepoints.size()) t->savepoints.resize(static_cast<std::size_t>(n));
  return SQLITE_OK;
}

int rollback_to(sqlite3_vtab* vtab, int n) {
  auto* t = reinterpret_cast<DbfTable*>(vtab);
  if (static_cast<std::size_t>(n) >= t->savepoints.size()) return SQLITE_OK;
  // With savepoints [0, 2] and five writes noted, going back to savepoint 1 undoes the fifth,
  // fourth and third. The savepoint itself stays in the list and can be rolled back to again.
  return undo_to(t, t->savepoints[static_cast<std::size_t>(n)]);
}

// Creating and connecting are the same step, as are destroying and disconnecting: dropping the
// virtual table leaves the DBF file in place. SQLite looks at the savepoint callbacks only from
// version 2 on.
const sqlite3_module kDbfModule = {
    /* iVersion */ 2, connect, connect, best_index, disconnect, disconnect, open_cursor, close_cursor, filter, next,
    eof, column, rowid, update, begin, sync, commit, rollback, /* xFindFunction */ nullptr,
    /* xRename */ nullptr, savepoint, release, rollback_to, /* xShadowName */ nullptr};

bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

// The function given to the base class reads shared_, a member built after that base, so it may
// run only once this constructor has finished and not while SqliteDriver is being built.
LocalTableDriver::LocalTableDriver(std::filesystem::path folder, int lock_wait_ms)
    : SqliteDriver(":memory:", lock_wait_ms,
                   [this](sqlite3* db) -> Failure {
                     if (sqlite3_create_module(db, "keldora_dbf", &kDbfModule, shared_.get()) == SQLITE_OK)
                       return std::nullopt;
                     return DriverError{"HY000", sqlite3_errmsg(db), 0};
                   }),
      folder_(std::move(folder)),
      shared_(std::make_unique<Shared>()) {
  shared_->lock_wait_ms = lock_wait_ms;
}

// Closes here rather than in the base class: closing makes SQLite call disconnect, which still
// uses shared_, and that member is gone by the time the base destructor runs.
LocalTableDriver::~LocalTableDriver() { close(); }

void LocalTableDriver::release_tables() {
  for (DbfTable* t : shared_->tables) {
    // A reader that cannot let go of its file is destroyed instead of kept. The writer is closed
    // only when no undo entries are left, since a rollback would need it.
    std::erase_if(t->idle_readers, [](const auto& reader) { return !reader->suspend(); });
    if (t->undo.empty()) t->writer.reset();
  }
}

Failure LocalTableDriver::attach_tables(const std::string& command) {
  if (auto f = open()) return f;
  // The folder is listed once per command, and only when it names something not attached yet.
  std::optional<std::map<std::string, std::string>> tables_here;
  auto table_file = [&](const std::string& name) -> std::optional<std::string> {
    if (!tables_here) {
      tables_here.emplace();
      std::error_code ec;
      // With the error code, a folder that cannot be opened counts as empty instead of throwing;
      // its tables are then simply not attached.
      for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        std::string file = entry.path().filename().string();
        std::string upper = text::upper(file);
        // CLIENTES.DBF is entered as CLIENTES whatever its case, while the value keeps the file's
        // own spelling, which a case-sensitive file system needs to open it.
        if (upper.size() > 4 && upper.ends_with(".DBF")) tables_here->emplace(upper.substr(0, upper.size() - 4), file);
      }
    }
    auto it = tables_here->find(name);
    if (it == tables_here->end()) return std::nullopt;
    return it->second;
  };
  std::size_t i = 0;
  while (i < command.size()) {
    char c = command[i];
    // Quoted parts are skipped whole, so a table's name inside a text attaches nothing. A doubled
    // quote needs no special case: 'a''b' is skipped as two texts in a row.
    if (c == '\'' || c == '"') {
      std::size_t end = command.find(c, i + 1);
      i = end == std::string::npos ? command.size() : end + 1;
      continue;
    }
    if (!name_start(c)) { ++i; continue; }
    std::size_t end = i;
    while (end < command.size() && name_char(command[end])) ++end;
    std::string name = text::upper(command.substr(i, end - i));
    i = end;
    if (attached_.count(name)) continue;
    auto file = table_file(name);
    if (!file) continue;
    std::string path = (folder_ / *file).string();
    std::string quoted;
    for (char ch : path) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    // IF NOT EXISTS is needed because a rollback empties attached_ while tables attached before
    // that transaction still exist.
    std::string ddl = "CREATE VIRTUAL TABLE IF NOT EXISTS temp.\"" + name + "\" USING keldora_dbf('" + quoted + "')";
    if (sqlite3_exec(handle(), ddl.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return error_of(SQLITE_ERROR);
    attached_.insert(name);
  }
  return std::nullopt;
}

Failure LocalTableDriver::run(const std::string& command, const std::vector<Value>& params, RowSink* rows) {
  if (auto f = attach_tables(command)) return f;
  const bool was_in_transaction = in_transaction();
  auto failure = SqliteDriver::run(command, params, rows);
  // A rollback also undoes the virtual tables created within the transaction. Forgetting the names
  // makes the next command attach them again, where a stale entry would leave its table unknown to
  // SQLite.
  if (was_in_transaction && !in_transaction() && text::upper(command).find("ROLLBACK") != std::string::npos)
    attached_.clear();
  // Between commands the tables are closed, so that the session can have one to itself.
  if (!in_transaction()) release_tables();
  return failure;
}

Failure LocalTableDriver::rollback() {
  attached_.clear();
  return SqliteDriver::rollback();
}

// The driver keeps the folder that is current when it is made and looks for tables there alone.
platform::Result<std::unique_ptr<Driver>> f_conexaoBDLTB::make_driver(platform::Session& session) {
  return std::unique_ptr<Driver>(
      std::make_unique<LocalTableDriver>(session.paths().current_host(), parametroConexaoBD()->getEspera()));
}

// Braces are not SQLite syntax, so the literals are rewritten before the command is prepared. The
// '' for an empty date is also what result_of returns for one, which lets the two compare equal.
std::string f_conexaoBDLTB::adapt_command(std::string_view command) const { return sqlite_date_literals(command); }

}  // namespace keldora::database
