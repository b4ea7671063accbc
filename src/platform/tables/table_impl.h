#pragma once
// Inside of Table: the open files, the header, the current record, the in-memory copy of the
// index tags and the locks held. Shared by table.cpp (records and moves) and table_index.cpp.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/share.h"
#include "platform/tables/cdx_format.h"
#include "platform/tables/code_page.h"
#include "platform/tables/dbf_format.h"
#include "platform/tables/index_key.h"
#include "platform/tables/index_pages.h"
#include "platform/tables/key_search.h"
#include "platform/tables/memo_file.h"
#include "platform/tables/table.h"

namespace keldora::platform::tables {

struct TagRuntime {
  KeyFunction key;
  RecordPredicate for_clause;  // empty: every record
  KeyShape shape;
  KeySample sample;  // where SEEK starts its search in a large tag
};

struct Table::Impl {
  ~Impl();

  // files
  fs::path path, memo_path, cdx_path;
  files::SharedFile file;  // owns the descriptor and its share-mode locks
  int fd = -1;
  int cdx_fd = -1;
  struct stat cdx_seen {};  // the index file as a suspended open last had it
  bool writable = true;
  bool exclusive = false;
  bool cursor = false;
  bool validate = true;
  MemoFile memo;
  TableHeader header;
  std::vector<FieldSpec> specs;
  bool autoincrement = false;  // a field numbers the records
  std::string alias;
  ExpressionCompiler compiler;
  bool date_dirty = false;
  bool count_dirty = false;  // exclusive: the header count is written at flush
  // A cursor's appended records that are not in its file yet, from record pending_first on:
  // nobody else reads a cursor's file, so its records stay in memory (read and changed there)
  // until they grow large or something needs the file (flush, an index, pack, zap).
  std::string pending;
  std::uint32_t pending_first = 0;
  // The record put together field by field for the next append (blank where nothing was set),
  // and a blank record to start the next one from.
  std::string staged, blank;

  // record pointer
  std::uint32_t recno = 1;
  bool at_eof = true, at_bof = true, found = false;
  std::string record;
  std::string cache;
  std::uint32_t cache_first = 0, cache_count = 0;

  // order, filter, relations
  IndexFile index;
  std::vector<TagRuntime> runtime;
  bool index_open = false;
  bool index_dirty = false;
  // A shared open's SEEK after another process wrote reads the pages it walks (pages) and leaves
  // the tags held as they were (index_behind): what walks the whole order reads them again first.
  IndexPages pages;
  bool index_behind = false;
  int order = -1;
  bool order_descending = false;
  std::size_t position = 0;  // logical place in the order
  RecordPredicate filter;
  std::string filter_text;
  bool show_deleted = false;
  RecordPredicate locate_condition;
  std::vector<std::pair<KeyFunction, Table*>> relations;

  // locks
  std::set<std::uint32_t> locks;
  bool file_locked = false;

  Table* self = nullptr;

  // The table's code page when it is not Windows-1252.
  const CodePage* code_page() const {
    return header.codepage == 0x03 || header.codepage == 0 ? nullptr : CodePage::for_mark(header.codepage);
  }
  // A text of a key in the table's bytes (the index holds them so), '?' for a character it lacks.
  Value key_in_table_bytes(Value v) const;
  // After the tags are read: the weights of the table's code page, and the order their keys show.
  void apply_code_page();

  // records
  Result<void> read_record(std::uint32_t n, std::string& out);
  Result<void> load(std::uint32_t n);
  // The record alone, for a jump (SEEK) that the next moves rarely follow in record order.
  Result<void> load_one(std::uint32_t n);
  Result<void> write_record(std::uint32_t n, const std::string& bytes);
  void set_eof();
  void invalidate_cache() { cache_count = 0; }
  void refresh_count();
  Result<void> write_count();
  Result<bool> visible();
  Result<void> after_move();
  Result<Value> field_value(const StoredField& f) const;
  Result<void> field_value_into(const StoredField& f, Value& out) const;
  Result<void> put_value(const StoredField& f, const Value& v, std::string& bytes, std::uint32_t old_block);
  // Appends `bytes` (its autoincrement fields filled in), which becomes the current record;
  // `bytes` is left holding the record that was current before.
  Result<void> append_record(std::string& bytes);
  std::string& staged_record() {
    if (blank.size() != header.record_length) staged = blank = blank_record(header);
    return staged;
  }
  void clear_staged() { staged_record().assign(blank); }
  Result<void> write_pending();
  bool pending_holds(std::uint32_t n) const;
  Result<void> truncate_records(std::uint32_t count);

  // order helpers: logical positions 0..N-1 run in the order's direction
  const std::vector<IndexEntry>& entries() const { return index.tags[static_cast<std::size_t>(order)].entries; }
  bool reversed() const { return index.tags[static_cast<std::size_t>(order)].descending != order_descending; }
  std::uint32_t recno_at(std::size_t logical) const {
    const auto& e = entries();
    return reversed() ? e[e.size() - 1 - logical].recno : e[logical].recno;
  }
  std::size_t logical_of_record(std::uint32_t n);
  Result<bool> move_in_order(std::int64_t start, int step);
  Result<bool> move_in_records(std::int64_t start, int step);

  // index
  Result<void> open_index(bool required);
  Result<void> compile_tags();
  Result<std::optional<std::string>> key_of(std::size_t tag, std::uint32_t n, std::string& bytes);
  Result<void> rebuild(std::size_t tag);
  Result<void> reload_index_if_changed();
  // The index file's version when a shared open holds older tags than the file's.
  Result<std::optional<std::uint32_t>> newer_index_version();
  // SEEK in the file's pages; nothing when they cannot tell (then the file is read whole).
  Result<std::optional<bool>> seek_in_pages(const std::string& key, bool soft, std::uint32_t version);
  Result<std::string> seek_key(const Value& value);
  Result<void> reopen_index(bool same_file);
  Result<void> save_index();
  Result<void> index_insert(std::uint32_t n, std::string& bytes);
  Result<void> index_update(std::uint32_t n, std::string& old_bytes, std::string& bytes);
  Result<void> check_candidates(std::uint32_t n, std::string& bytes);
  Result<void> reorder_position();
};

// Evaluates `fn` with `bytes` as the table's current record, then puts the record back.
template <class F>
auto with_record(Table::Impl& t, std::uint32_t n, std::string& bytes, F&& fn) {
  std::swap(t.record, bytes);
  std::uint32_t saved = t.recno;
  bool eof = t.at_eof;
  t.recno = n;
  t.at_eof = false;
  auto result = fn();
  t.recno = saved;
  t.at_eof = eof;
  std::swap(t.record, bytes);
  return result;
}

Error exclusive_needed();

}  // namespace keldora::platform::tables
