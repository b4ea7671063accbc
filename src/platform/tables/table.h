#pragma once
// One open table or result set (cursor) in a work area: the record pointer, the current order,
// the filter, locks, and every change of records, kept in the runtime's file formats (.DBF, .FPT,
// .CDX) so that other terminals and other DBF readers see them. A cursor is a table in a
// temporary file that is removed when it is closed, so both have one interface.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/field.h"
#include "platform/value/result.h"
#include "platform/value/value.h"

namespace keldora::platform::tables {

namespace fs = std::filesystem;
class Table;

// Key, FOR and filter expressions, evaluated at the table's current record.
using KeyFunction = std::function<Result<Value>(const Table&)>;
using RecordPredicate = std::function<Result<bool>(const Table&)>;

// Turns an expression text into a callable. The default understands field names, `+` of text
// keys, UPPER(), STR(), DTOS() and .T.; the expression language installs a full one.
struct ExpressionCompiler {
  std::function<Result<KeyFunction>(std::string_view text)> key;
  std::function<Result<RecordPredicate>(std::string_view text)> predicate;
};
const ExpressionCompiler& default_compiler();

enum class OpenMode { Shared, Exclusive };

struct OpenOptions {
  OpenMode mode = OpenMode::Shared;
  std::string alias;            // empty: the file's name without extension, upper case
  bool without_index = false;   // do not open the structural index (a missing or damaged one)
  bool validate = true;         // check the header against the file size (SET TABLEVALIDATE)
  bool show_deleted = false;    // SET DELETED OFF: deleted records are visited too
};

struct TagInfo {
  std::string name;
  std::string key;         // key expression text
  std::string for_clause;  // empty when none
  bool descending = false;
  bool unique = false;
};

struct IndexOptions {
  std::string for_clause;
  bool descending = false;
  bool unique = false;     // UNIQUE: the first record of each key only
  bool candidate = false;  // CANDIDATE: a second record of a key is error 1884
};

class Table {
 public:
  struct Impl;
  explicit Table(std::unique_ptr<Impl> impl);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Opens an existing table file. Errors: 1 file missing, 1705 in use (exclusive conflict),
  // 2091 damaged table, 41 memo file missing or invalid, 1707 structural index missing,
  // 2091-coded index damage is reported as 1707 too so that a retry may open without it.
  static Result<std::unique_ptr<Table>> open(const fs::path& file, const OpenOptions& options,
                                             const ExpressionCompiler& compiler = default_compiler());
  // Creates a table file (and its memo file when a field needs one), open exclusively.
  static Result<std::unique_ptr<Table>> create(const fs::path& file, const std::vector<FieldSpec>& fields,
                                               const OpenOptions& options,
                                               const ExpressionCompiler& compiler = default_compiler());
  // A result set in a temporary file, removed at close.
  static Result<std::unique_ptr<Table>> create_cursor(std::string_view alias, const std::vector<FieldSpec>& fields,
                                                      const ExpressionCompiler& compiler = default_compiler());

  // Description.
  const std::string& alias() const;
  void set_alias(std::string alias);
  const fs::path& path() const;
  bool is_cursor() const;
  bool exclusive() const;

  // A shared open with no lock and no change pending may let go of its files between uses, so
  // that another open can have the table to itself, and keep what it read of the index.
  // suspend() is false (and does nothing) for any other open. resume() opens the files again in
  // the same mode, rereads what another process changed and goes to the top; it fails with 2091
  // when the file now has another layout (open the table anew then).
  bool suspend();
  Result<void> resume();
  const std::vector<FieldSpec>& fields() const;
  std::optional<int> field_index(std::string_view name) const;  // ignoring case; nullopt: none
  std::uint32_t record_count() const;                           // RECCOUNT(), deleted included

  // The record pointer. recno() is record_count()+1 at end of file; go() to a number outside
  // 1..record_count() is error 5.
  std::uint32_t recno() const;
  bool eof() const;
  bool bof() const;
  bool found() const;  // the last SEEK or LOCATE hit
  Result<void> go(std::uint32_t recno);
  Result<void> go_top();
  Result<void> go_bottom();
  Result<void> skip(std::int64_t count = 1);

  // Fields of the current record (at end of file: blank values of each type).
  Result<Value> get(std::string_view field) const;
  Result<Value> get(int index) const;
  // The same into `out`, reusing its text's storage; `out` is unspecified after an error.
  Result<void> get_into(int index, Value& out) const;
  bool deleted() const;
  Result<void> replace(std::string_view field, const Value& value);
  Result<void> replace(int index, const Value& value);

  // Changes of records. append() takes values in field order (fewer: the rest blank).
  Result<void> append_blank();
  Result<void> append(const std::vector<Value>& row);
  // The same in steps, for rows that arrive cell by cell (a query's result filling a cursor):
  // fields are set in a new record, blank until set, which append_staged() appends. A text for
  // a character field is cut to its width without becoming a Value first.
  Result<void> stage(int index, const Value& value);
  Result<void> stage_text(int index, std::string_view text);
  // A number in decimal digits ("-1234.5") into a numeric field as it stands; false, with
  // nothing staged, when the number itself must decide (see encode_decimal_text).
  bool stage_decimal(int index, std::string_view digits);
  Result<void> stage_number(int index, double number);
  // A date as a database writes it (2026-12-21) into a date field; false when it is no such date.
  bool stage_iso_date(int index, std::string_view text);
  Result<void> append_staged();
  // Makes room for that many records about to be appended (a result set being filled).
  void reserve(std::uint32_t records);
  Result<void> delete_record();
  Result<void> recall();
  Result<void> pack();  // exclusive only; removes deleted records, rebuilds the tags
  Result<void> zap();   // exclusive only
  // Makes sure every change is in the files (header count and date, end mark).
  Result<void> flush();

  // Copies the visible records (after filter, deleted hidden as set) to a new table.
  Result<void> copy_to(const fs::path& file, const RecordPredicate& for_clause = {}) const;

  // Order, search, filter.
  std::vector<TagInfo> tags() const;
  std::optional<std::string> order() const;          // current tag name; nullopt: record order
  Result<void> set_order(std::optional<std::string_view> tag, std::optional<bool> descending = {});
  Result<void> index_on(std::string_view key, std::string_view tag, const IndexOptions& options = {});
  Result<void> delete_tag(std::string_view tag);
  Result<bool> seek(const Value& key, bool soft = false);  // via the current order; error 26 without one
  void set_filter(RecordPredicate filter, std::string text = {});
  const std::string& filter_text() const;
  Result<bool> locate(const RecordPredicate& condition);  // from the top; found() as the result
  Result<bool> continue_locate();
  void set_show_deleted(bool on);

  // SET RELATION: after every move of this table, `child` is positioned by SEEK of `key` (end of
  // file when not found). The child must outlive the relation (the data session sees to it).
  void add_relation(KeyFunction key, Table* child);
  void clear_relations();
  void drop_relations_to(const Table* child);

  // Locks against other processes (and other work areas of this one). Record 0 is the header.
  // lock_record and lock_file do not wait; they answer whether the lock is held now.
  bool lock_record(std::uint32_t recno);
  bool lock_header() { return lock_record(0); }
  bool lock_file();
  bool record_locked(std::uint32_t recno) const;  // by this table
  bool file_locked() const;
  void unlock_record(std::uint32_t recno);
  void unlock_all();

  Impl& impl() { return *impl_; }
  // Tells this open table from every other one, also from a later one at the same address: what
  // a compiled field name keeps its field's index against.
  std::uint64_t serial() const { return serial_; }

 private:
  std::unique_ptr<Impl> impl_;
  std::uint64_t serial_;
};

}  // namespace keldora::platform::tables
