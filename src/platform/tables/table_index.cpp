// The structural index of a table: its tags held in memory as sorted (key, record) lists, read
// from and written back to the .CDX file. A shared table writes every change at once under a lock
// of the index file and rereads it when another process has written (its version counter moved);
// an exclusive one writes when it is flushed or closed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/tables/file_io.h"
#include "platform/tables/key_order.h"
#include "platform/tables/table_impl.h"
#include "platform/text/text.h"

namespace keldora::platform::tables {

namespace {

// Gives error 1707, which open() documents as the one after which a retry may open without the
// index. It is used when the index file cannot be opened and also when its first 16 bytes cannot
// be read.
Error index_missing(const fs::path& file) {
  return make_error(text::lit("Arquivo de índice estrutural ") + file.filename().string() + text::lit(" não encontrado"), 1707);
}

Error unique_violated(const std::string& tag) {
  return make_error(text::lit("Unicidade do índice ") + tag + " violada", 1884);
}

// A key expression that is one field, by name (alias.field also).
std::optional<int> single_field(const Table& t, std::string_view expr) {
  std::string e(text::trim(expr));
  if (auto dot = e.rfind('.'); dot != std::string::npos) e = e.substr(dot + 1);
  // Any character outside letters, digits and the underscore marks a composed expression:
  // UPPER(NAME) stops at the parenthesis and gives nullopt.
  for (char c : e)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return std::nullopt;
  return t.field_index(e);
}

// Reads the whole file from offset 0. A failed fstat, an empty file and a short read all give an
// empty string, so the callers leave the verdict to parse_cdx.
std::string read_all(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  if (!read_exact(fd, bytes.data(), bytes.size(), 0)) return {};
  return bytes;
}

}  // namespace

// Compiles each tag's expressions and works out its key shape from a blank record.
Result<void> Table::Impl::compile_tags() {
  // runtime runs parallel to index.tags: the same number addresses one tag in both. A tag that
  // fails below keeps an empty key function while the others go on, and the method still succeeds.
  runtime.assign(index.tags.size(), {});
  std::string blank = blank_record(header);
  for (std::size_t i = 0; i < index.tags.size(); ++i) {
    IndexTag& tag = index.tags[i];
    TagRuntime& rt = runtime[i];
    auto key = compiler.key(tag.key_expr);
    if (!key) continue;  // readable but not maintainable: changes to this table will fail
    rt.key = *key;
    if (!tag.for_expr.empty()) {
      auto f = compiler.predicate(tag.for_expr);
      // A tag whose FOR text does not compile loses its key function too. key_of tests only rt.key
      // before it evaluates, so a key left here would index records that the condition may
      // exclude.
      if (!f) { rt.key = nullptr; continue; }
      rt.for_clause = *f;
    }
    // The blank record is lent to the table as record 1 while the key is evaluated. with_record
    // swaps it back, so the current record is unchanged afterwards.
    auto sample = with_record(*this, 1, blank, [&] { return rt.key(*self); });
    if (!sample) { rt.key = nullptr; continue; }
    auto field = single_field(*self, tag.key_expr);
    bool integer = field && header.fields[static_cast<std::size_t>(*field)].def.type == 'I';
    Value probe = sample->is_null() ? Value(std::string(tag.key_length, ' ')) : *sample;
    // A null sample carries no type. For a single field the type comes from the field's
    // definition, replacing the text of blanks assumed on the line above.
    if (field && sample->is_null()) probe = empty_value(header.fields[static_cast<std::size_t>(*field)].def);
    if (field) {
      const FieldSpec& def = header.fields[static_cast<std::size_t>(*field)].def;
      // For these two types the shape is taken from the declared width, not from the length of the
      // value the blank record happens to give.
      if (def.type == 'V' || def.type == 'Q') probe = std::string(static_cast<std::size_t>(def.length), ' ');
    }
    rt.shape = shape_of(probe, integer, tag.null_prefix);
    // A text key takes its width from the stored tag, less the byte of the null prefix: a
    // key_length of 11 with the prefix leaves 10 bytes of text.
    if (rt.shape.kind == KeyKind::Text) rt.shape.length = static_cast<std::uint16_t>(tag.key_length - (tag.null_prefix ? 1 : 0));
    // Keys built here must have exactly the width stored in the file. When they differ the tag
    // keeps its entries and can still be searched, but key_of refuses it with error 1683.
    if (rt.shape.stored_length() != tag.key_length) rt.key = nullptr;
  }
  return {};
}

// Serves the first open and each later reload: a descriptor that is already open is kept and only
// the contents are read again. Without `required`, a file that cannot be opened counts as a table
// without an index.
Result<void> Table::Impl::open_index(bool required) {
  if (cdx_fd < 0) {
    cdx_fd = ::open(cdx_path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    // A table opened for writing may have an index file that permits reading only. It is then
    // opened read-only, so searches still work.
    if (cdx_fd < 0 && writable && errno == EACCES) cdx_fd = ::open(cdx_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (cdx_fd < 0) {
      if (required) return index_missing(cdx_path);
      return {};
    }
  }
  std::string bytes;
  {
    // A shared open takes a read lock on byte 0, the range that change_index holds while it
    // rewrites the file. An exclusive open has no other writer to wait for and skips it.
    bool locked = exclusive || wait_lock(cdx_fd, 0, 1, LockKind::Read);
    bytes = read_all(cdx_fd);
    if (locked && !exclusive) unlock(cdx_fd, 0, 1);
  }
  // Fill bytes depend on the key's type, which a blank record answers.
  std::string blank = blank_record(header);
  // parse_cdx asks for the fill byte of each tag. A tag already held under the same name and key
  // text answers from memory; otherwise the key is evaluated on the blank record, with a space as
  // the answer when that fails.
  auto fill_for = [&](const IndexTag& tag) -> char {
    for (const auto& known : index.tags)  // a reload: the tags we hold already know
      if (known.name == tag.name && known.key_expr == tag.key_expr) return known.fill;
    auto key = compiler.key(tag.key_expr);
    if (!key) return ' ';
    auto v = with_record(*this, 1, blank, [&] { return (*key)(*self); });
    if (!v) return ' ';
    if (v->is_null()) {
      auto f = single_field(*self, tag.key_expr);
      if (f) return header.fields[static_cast<std::size_t>(*f)].def.type == 'C' ? ' ' : '\0';
      return ' ';
    }
    // Text and logical keys are padded with spaces, the other types with zero bytes. The null case
    // above follows the field's type because the value itself has none.
    return v->is_text() || v->is_logical() ? ' ' : '\0';
  };
  auto parsed = parse_cdx(bytes, fill_for);
  // The tags held in memory have not been touched at this point, so a file that does not parse
  // costs only the descriptor, not the entries already read.
  if (!parsed) {
    ::close(cdx_fd);
    cdx_fd = -1;
    return make_error(parsed.error().message + " (" + cdx_path.filename().string() + ")", 1707);
  }
  // The current order is remembered by name, since the same tag may have another number in the
  // list just read.
  std::optional<std::string> current;
  if (order >= 0 && static_cast<std::size_t>(order) < index.tags.size()) current = index.tags[static_cast<std::size_t>(order)].name;
  // The comparison must come before the move below, which overwrites the old list. If names, key
  // texts and FOR texts all agree, the compiled functions in runtime still fit and are kept.
  bool same_tags = parsed->tags.size() == index.tags.size() && runtime.size() == index.tags.size();
  for (std::size_t i = 0; same_tags && i < parsed->tags.size(); ++i)
    same_tags = parsed->tags[i].name == index.tags[i].name && parsed->tags[i].key_expr == index.tags[i].key_expr &&
                parsed->tags[i].for_expr == index.tags[i].for_expr;
  index = std::move(*parsed);
  index_behind = false;
  pages.forget();  // the tags held are the file's now
  apply_code_page();
  index_open = true;
  // The order stays at -1, record order, when the tag that was current is no longer in the file.
  order = -1;
  if (current)
    for (std::size_t i = 0; i < index.tags.size(); ++i)
      if (index.tags[i].name == *current) order = static_cast<int>(i);
  return same_tags ? Result<void>() : compile_tags();
}

// Cheap check for a shared open: 16 bytes are read, and the whole file only when its version
// differs from the one held. An exclusive open returns at once, because its own copy is the
// latest.
Result<void> Table::Impl::reload_index_if_changed() {
  if (!index_open || exclusive || cdx_fd < 0) return {};
  char head[16];
  if (!read_exact(cdx_fd, head, sizeof head, 0)) return index_missing(cdx_path);
  if (cdx_version(std::string_view(head, sizeof head)) == index.version) return {};
  if (auto r = open_index(true); !r) return r;
  // `position` is a place in the entry list, and the new list may have shifted it: if two smaller
  // keys were added by another process, a record at place 4 of an ascending order is now at place
  // 6.
  return reorder_position();
}

// After a suspension: the index file is opened again, and read again unless it is the file last
// seen and its version has not moved.
Result<void> Table::Impl::reopen_index(bool same_file) {
  // The file may be a different one, so the version held proves nothing about it and the contents
  // are read in full.
  if (!same_file) return open_index(true);
  cdx_fd = ::open(cdx_path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (cdx_fd < 0 && writable && errno == EACCES) cdx_fd = ::open(cdx_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (cdx_fd < 0) return index_missing(cdx_path);
  return reload_index_if_changed();
}

// Has three outcomes: an error, nullopt when the FOR condition leaves the record out of the tag,
// or the encoded key. `bytes` is swapped in as the current record and holds the same contents
// again on return.
Result<std::optional<std::string>> Table::Impl::key_of(std::size_t tag, std::uint32_t n, std::string& bytes) {
  TagRuntime& rt = runtime[tag];
  if (!rt.key)
    return make_error(text::lit("A expressão do índice ") + index.tags[tag].key_expr + text::lit(" não pode ser avaliada aqui"), 1683);
  return with_record(*this, n, bytes, [&]() -> Result<std::optional<std::string>> {
    if (rt.for_clause) {
      auto keep = rt.for_clause(*self);
      if (!keep) return keep.error();
      if (!*keep) return std::optional<std::string>();
    }
    auto v = rt.key(*self);
    if (!v) return v.error();
    std::string out;
    if (!encode_key(key_in_table_bytes(std::move(*v)), rt.shape, out)) return make_error(text::lit("Tipos de dados incompatíveis na chave do índice"), 9);
    return std::optional<std::string>(std::move(out));
  });
}

// Builds a tag's entries anew from the records in the table file. They are collected apart and
// assigned only at the end, so a failure on the way leaves the old entries in place. Nothing here
// looks at the deletion mark, so deleted records are indexed as well.
Result<void> Table::Impl::rebuild(std::size_t tag) {
  // The loop reads the table file directly, so a cursor's records that are still only in memory
  // must be written first or they would be missing from the tag.
  if (auto r = write_pending(); !r) return r;
  IndexTag& t = index.tags[tag];
  std::vector<IndexEntry> entries;
  entries.reserve(header.record_count);
  // Reads about 1 MiB at a time: records of 200 bytes come 5242 to a read. The lower bound of 1
  // keeps the loop advancing when a record is longer than that.
  const std::size_t per_read = std::max<std::size_t>(1, (1 << 20) / header.record_length);
  std::string chunk, bytes;
  for (std::uint32_t first = 1; first <= header.record_count;) {
    std::size_t count = std::min<std::size_t>(per_read, header.record_count - first + 1);
    chunk.resize(count * header.record_length);
    // Records count from 1 and follow the header: with a header of 296 bytes and records of 50,
    // record 3 starts at 296 + 2 * 50 = 396. The product is taken in 64 bits so that large tables
    // do not overflow it.
    off_t at = static_cast<off_t>(header.header_length + std::uint64_t{first - 1} * header.record_length);
    if (!read_exact(fd, chunk.data(), chunk.size(), at))
      return make_error(text::lit("Tabela danificada: ") + path.filename().string(), 2091);
    for (std::size_t i = 0; i < count; ++i) {
      bytes.assign(chunk, i * header.record_length, header.record_length);
      auto key = key_of(tag, first + static_cast<std::uint32_t>(i), bytes);
      if (!key) return key.error();
      if (*key) entries.push_back({std::move(**key), first + static_cast<std::uint32_t>(i)});
    }
    first += static_cast<std::uint32_t>(count);
  }
  std::sort(entries.begin(), entries.end(), EntryLess{t});
  if (t.unique || t.candidate) {
    // Sorting has put equal keys side by side, and std::unique keeps the first of each run. For a
    // candidate tag a surplus entry is an error; for a unique tag it is simply dropped.
    auto last = std::unique(entries.begin(), entries.end(),
                            [](const IndexEntry& a, const IndexEntry& b) { return a.key == b.key; });
    if (t.candidate && last != entries.end()) return unique_violated(t.name);
    entries.erase(last, entries.end());
  }
  t.entries = std::move(entries);
  return {};
}

// Does nothing unless an index is open and changed, so it may be called at any time. It rewrites
// the whole file, and the dirty mark is cleared only after both the write and the truncation
// succeed.
Result<void> Table::Impl::save_index() {
  if (!index_open || !index_dirty || cdx_fd < 0) return {};
  // The version must be raised before the bytes are built, since they carry it. Other shared opens
  // notice the change by this number alone.
  ++index.version;
  std::string bytes = build_cdx(index);
  // The new contents may be shorter than the old ones; truncating removes the tail that would
  // otherwise remain behind them.
  if (!write_exact(cdx_fd, bytes.data(), bytes.size(), 0) || ::ftruncate(cdx_fd, static_cast<off_t>(bytes.size())) != 0)
    return make_error("Erro ao gravar o arquivo " + cdx_path.filename().string(), 1105);
  index_dirty = false;
  return {};
}

namespace {

// Runs a change of the in-memory tags; a shared table does it under the index file's lock,
// on the latest copy, and writes the result before the lock is freed.
template <class F>
Result<void> change_index(Table::Impl& t, F&& change) {
  if (!t.index_open || t.index.tags.empty()) return {};
  // An exclusive open only marks the index as changed and leaves the writing to a later
  // save_index. If the change fails, the mark is not set here.
  if (t.exclusive) {
    if (auto r = change(); !r) return r;
    t.index_dirty = true;
    return {};
  }
  // The guard lives until the function returns, so the version check, the change and the write
  // form one step for other processes that take this lock.
  FileRangeLock guard(t.cdx_fd, 0, 1);
  char head[16];
  // save_index writes the complete file from memory. Without this reread, entries that another
  // process added since our last read would be overwritten.
  if (read_exact(t.cdx_fd, head, sizeof head, 0) && cdx_version(std::string_view(head, sizeof head)) != t.index.version) {
    std::string bytes = read_all(t.cdx_fd);
    auto parsed = parse_cdx(bytes, [&](const IndexTag& tag) {
      for (std::size_t i = 0; i < t.index.tags.size(); ++i)
        if (t.index.tags[i].name == tag.name) return t.index.tags[i].fill;
      return ' ';
    });
    if (!parsed) return make_error(parsed.error().message, 1707);
    bool same_tags = parsed->tags.size() == t.index.tags.size();
    for (std::size_t i = 0; same_tags && i < parsed->tags.size(); ++i)
      same_tags = parsed->tags[i].name == t.index.tags[i].name;
    t.index = std::move(*parsed);
    t.index_behind = false;
    t.pages.forget();
    t.apply_code_page();
    if (!same_tags) (void)t.compile_tags();
  }
  if (auto r = change(); !r) return r;
  t.index_dirty = true;
  return t.save_index();
}

}  // namespace

// Looks for a different record that already holds a candidate key of these bytes, and changes no
// entries. Tags are reread first in a shared open, so keys added by other processes count too.
Result<void> Table::Impl::check_candidates(std::uint32_t n, std::string& bytes) {
  if (!index_open) return {};
  bool any = std::any_of(index.tags.begin(), index.tags.end(), [](const IndexTag& t) { return t.candidate; });
  if (!any) return {};
  if (auto r = reload_index_if_changed(); !r) return r;
  for (std::size_t i = 0; i < index.tags.size(); ++i) {
    if (!index.tags[i].candidate) continue;
    auto key = key_of(i, n, bytes);
    if (!key) return key.error();
    // The FOR condition keeps this record out of the tag, so it cannot collide with another one
    // there.
    if (!*key) continue;
    const auto& e = index.tags[i].entries;
    // Record numbers start at 1, so an entry with record 0 marks the beginning of the key's run.
    // The loop then passes over record n itself: a record may keep its own key.
    auto it = std::lower_bound(e.begin(), e.end(), IndexEntry{**key, 0}, EntryLess{index.tags[i]});
    for (; it != e.end() && it->key == **key; ++it)
      if (it->recno != n) return unique_violated(index.tags[i].name);
  }
  return {};
}

Result<void> Table::Impl::index_insert(std::uint32_t n, std::string& bytes) {
  if (!index_open || index.tags.empty()) return {};  // a fresh result set has no tags
  // Keys are worked out before the lock is taken; the insertion runs under it.
  std::vector<std::optional<std::string>> keys(index.tags.size());
  for (std::size_t i = 0; i < index.tags.size(); ++i) {
    auto key = key_of(i, n, bytes);
    if (!key) return key.error();
    keys[i] = std::move(*key);
  }
  return change_index(*this, [&]() -> Result<void> {
    // change_index may have replaced the tag list with the file's before this runs, so the loop is
    // bounded by the keys worked out earlier as well as by the tags.
    for (std::size_t i = 0; i < index.tags.size() && i < keys.size(); ++i) {
      if (!keys[i]) continue;
      auto& e = index.tags[i].entries;
      IndexEntry entry{*keys[i], n};
      EntryLess less{index.tags[i]};
      auto it = std::lower_bound(e.begin(), e.end(), entry, less);
      // A unique or candidate tag holds one entry for each key. If the key is already there, the
      // new record gets no entry and the existing one stays.
      if ((index.tags[i].unique || index.tags[i].candidate)) {
        auto first = std::lower_bound(e.begin(), e.end(), IndexEntry{*keys[i], 0}, less);
        if (first != e.end() && first->key == *keys[i]) continue;
      }
      e.insert(it, std::move(entry));
    }
    return {};
  });
}

// Compares the key of the old and the new bytes for each tag. A key on one side only means that
// the FOR condition changed its answer, so the record enters or leaves the tag; a key on both
// sides that differs moves the entry.
Result<void> Table::Impl::index_update(std::uint32_t n, std::string& old_bytes, std::string& bytes) {
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> keys(index.tags.size());
  bool any = false;
  for (std::size_t i = 0; i < index.tags.size(); ++i) {
    auto before = key_of(i, n, old_bytes);
    if (!before) return before.error();
    auto after = key_of(i, n, bytes);
    if (!after) return after.error();
    keys[i] = {std::move(*before), std::move(*after)};
    any = any || keys[i].first != keys[i].second;
  }
  // When no key changed, the index file is neither locked nor written, so changing a field outside
  // the keys costs no index work.
  if (!any) return {};
  return change_index(*this, [&]() -> Result<void> {
    for (std::size_t i = 0; i < index.tags.size() && i < keys.size(); ++i) {
      auto& [before, after] = keys[i];
      if (before == after) continue;
      if (index.tags[i].unique) {  // another record of the old key may take its place
        // rebuild reads the records from the table file, not from `bytes`, so the changed record
        // must already have been written when this runs.
        if (auto r = rebuild(i); !r) return r;
        continue;
      }
      auto& e = index.tags[i].entries;
      EntryLess less{index.tags[i]};
      if (before) {
        auto it = std::lower_bound(e.begin(), e.end(), IndexEntry{*before, n}, less);
        if (it != e.end() && it->recno == n && it->key == *before) {
          e.erase(it);
        } else {
          // The stored key is not the one worked out now (a tag written by another program, or
          // by an older copy of this one): the record's entry is taken out wherever it is, so a
          // tag never holds two entries of one record.
          it = std::find_if(e.begin(), e.end(), [n](const IndexEntry& x) { return x.recno == n; });
          if (it != e.end()) e.erase(it);
        }
      }
      if (after) {
        IndexEntry entry{*after, n};
        // std::move is only a cast here: the entry is emptied inside insert, after lower_bound has
        // used it to find the place.
        e.insert(std::lower_bound(e.begin(), e.end(), entry, less), std::move(entry));
      }
    }
    return {};
  });
}

std::size_t Table::Impl::logical_of_record(std::uint32_t n) {
  const auto& e = entries();
  // The current record's bytes are taken as those of record n, so n must be the current record. A
  // copy is needed because key_of swaps its argument with `record`.
  std::string bytes = record;
  auto key = key_of(static_cast<std::size_t>(order), n, bytes);
  std::size_t physical = e.size();
  // With a key the place is found by binary search; if the entry itself is absent, this gives the
  // place where it would stand. Without a key, the list is searched for the record number.
  if (key && *key) {
    auto it = std::lower_bound(e.begin(), e.end(), IndexEntry{**key, n}, EntryLess{index.tags[static_cast<std::size_t>(order)]});
    physical = static_cast<std::size_t>(it - e.begin());
  } else {
    for (std::size_t i = 0; i < e.size(); ++i)
      if (e[i].recno == n) { physical = i; break; }
  }
  if (!reversed()) return physical;
  // Turns a physical place into one counted in the order's direction: of 10 entries, physical
  // place 3 is logical place 6. The size stands for no place and stays the size.
  return physical >= e.size() ? e.size() : e.size() - 1 - physical;
}

Result<void> Table::Impl::reorder_position() {
  if (order >= 0 && !at_eof) position = logical_of_record(recno);
  return {};
}

std::vector<TagInfo> Table::tags() const {
  std::vector<TagInfo> out;
  // TagInfo has no separate mark for candidate tags, so they are reported as unique.
  for (const auto& t : impl_->index.tags) out.push_back({t.name, t.key_expr, t.for_expr, t.descending, t.unique || t.candidate});
  return out;
}

std::optional<std::string> Table::order() const {
  if (impl_->order < 0) return std::nullopt;
  return impl_->index.tags[static_cast<std::size_t>(impl_->order)].name;
}

Result<void> Table::set_order(std::optional<std::string_view> tag, std::optional<bool> descending) {
  auto& t = *impl_;
  // No tag, or a blank name, returns to record order. The record pointer does not move.
  if (!tag || text::trim(*tag).empty()) {
    t.order = -1;
    return {};
  }
  if (auto r = t.reload_index_if_changed(); !r) return r;
  for (std::size_t i = 0; i < t.index.tags.size(); ++i) {
    if (!text::iequals(t.index.tags[i].name, text::trim(*tag))) continue;
    t.order = static_cast<int>(i);
    // This is relative to the tag's own direction: reversed() compares the two flags, so
    // descending on a tag that is itself descending walks the keys upward.
    t.order_descending = descending.value_or(false);
    // reorder_position does nothing at end of file, so the place past the last entry of the new
    // order is set here.
    if (t.at_eof) t.position = t.entries().size();
    return t.reorder_position();
  }
  return make_error(text::lit("Tag de índice ") + text::upper(*tag) + text::lit(" não encontrada"), 1683);
}

// Needs an exclusive open. The key is tried on a blank record to settle its shape, the tag is put
// in the list and filled, and the file is written last. The new tag then becomes the current
// order, at its top.
Result<void> Table::index_on(std::string_view key_text, std::string_view tag_name, const IndexOptions& options) {
  auto& t = *impl_;
  if (!t.exclusive) return exclusive_needed();
  std::string name = text::upper(text::trim(tag_name));
  if (name.empty() || name.size() > 10) return make_error(text::lit("Nome de tag inválido ") + name, 1683);
  auto key = t.compiler.key(key_text);
  if (!key) return key.error();
  IndexTag tag;
  tag.name = name;
  tag.key_expr = std::string(text::trim(key_text));
  tag.for_expr = std::string(text::trim(options.for_clause));
  tag.descending = options.descending;
  tag.unique = options.unique;
  tag.candidate = options.candidate;
  if (const CodePage* cp = t.code_page()) tag.weights = cp->weights();
  std::string blank = blank_record(t.header);
  auto sample = with_record(t, 1, blank, [&] { return (*key)(*this); });
  if (!sample) return sample.error();
  auto field = single_field(*this, key_text);
  const FieldSpec* def = field ? &t.header.fields[static_cast<std::size_t>(*field)].def : nullptr;
  if (def && (def->type == 'M' || def->type == 'G' || def->type == 'W'))
    return make_error(text::lit("Tamanho de chave inválido"), 112);
  Value probe = sample->is_null() && def ? empty_value(*def) : *sample;
  // The same rule as in compile_tags. Both must arrive at the same stored length, or compile_tags
  // would refuse the tag just defined.
  if (def && (def->type == 'V' || def->type == 'Q')) probe = std::string(static_cast<std::size_t>(def->length), ' ');
  KeyShape shape = shape_of(probe, def && def->type == 'I', def && def->nullable);
  // The limit applies to the stored length: 240 bytes are accepted and 241 are not.
  if (shape.stored_length() > 240) return make_error(text::lit("Tamanho de chave inválido"), 112);
  tag.key_length = shape.stored_length();
  tag.null_prefix = shape.null_prefix;
  tag.fill = shape.fill();
  // replace a tag of that name, else add it
  std::size_t at = t.index.tags.size();
  for (std::size_t i = 0; i < t.index.tags.size(); ++i)
    if (t.index.tags[i].name == name) at = i;
  // rebuild can fail after the list has changed, for example on a duplicate key of a candidate
  // tag. The saved list brings back the earlier tags, including one of the same name that was
  // being replaced.
  std::vector<IndexTag> saved_tags = t.index.tags;
  if (at == t.index.tags.size()) t.index.tags.push_back(tag);
  else t.index.tags[at] = tag;
  if (auto r = t.compile_tags(); !r) return r;
  if (auto r = t.rebuild(at); !r) {
    t.index.tags = std::move(saved_tags);
    (void)t.compile_tags();
    return r;
  }
  if (!t.index_open) {
    // No index is open at this point, so the file is created, and one already at that path is
    // emptied. save_index below fills it.
    t.cdx_fd = ::open(t.cdx_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (t.cdx_fd < 0) return make_error("Erro ao gravar o arquivo " + t.cdx_path.filename().string(), 1105);
    t.index_open = true;
  }
  // Bit 0 of the byte at offset 28 of the table header says that the table has a structural index.
  // Only that byte is written, and only when the bit was not yet set.
  if (!(t.header.flags & 0x01)) {
    t.header.flags |= 0x01;
    char flags = static_cast<char>(t.header.flags);
    if (!write_exact(t.fd, &flags, 1, 28)) return make_error("Erro ao gravar o arquivo " + t.path.filename().string(), 1105);
  }
  t.index_dirty = true;
  if (auto r = t.save_index(); !r) return r;
  t.order = static_cast<int>(at);
  t.order_descending = false;
  return go_top();
}

Result<void> Table::delete_tag(std::string_view tag_name) {
  auto& t = *impl_;
  if (!t.exclusive) return exclusive_needed();
  for (std::size_t i = 0; i < t.index.tags.size(); ++i) {
    if (!text::iequals(t.index.tags[i].name, text::trim(tag_name))) continue;
    // Erasing shifts the numbers of the tags behind it: with tag 2 current, deleting tag 0 makes
    // it tag 1. The order is therefore found again by name, and falls to record order if the
    // deleted tag was the current one.
    std::optional<std::string> current = order();
    t.index.tags.erase(t.index.tags.begin() + static_cast<std::ptrdiff_t>(i));
    // runtime must lose the same element, or the tags behind it would be evaluated with their
    // neighbour's key function.
    t.runtime.erase(t.runtime.begin() + static_cast<std::ptrdiff_t>(i));
    t.order = -1;
    if (current)
      for (std::size_t j = 0; j < t.index.tags.size(); ++j)
        if (t.index.tags[j].name == *current) t.order = static_cast<int>(j);
    // An index without tags is not kept: its file is closed and removed, and the header flag is
    // cleared so that the table no longer announces one.
    if (t.index.tags.empty()) {
      ::close(t.cdx_fd);
      t.cdx_fd = -1;
      t.index_open = false;
      t.index_dirty = false;
      std::error_code ec;
      fs::remove(t.cdx_path, ec);
      t.header.flags &= static_cast<std::uint8_t>(~0x01);
      char flags = static_cast<char>(t.header.flags);
      if (!write_exact(t.fd, &flags, 1, 28)) return make_error("Erro ao gravar o arquivo " + t.path.filename().string(), 1105);
      return {};
    }
    t.index_dirty = true;
    return t.save_index();
  }
  return make_error(text::lit("Tag de índice ") + text::upper(tag_name) + text::lit(" não encontrada"), 1683);
}

namespace {

// The two ways SEEK walks a tag's entries in key order: the entries held in memory, and the
// file's pages (index_pages.h). Both answer a place to start, the entry at a place, and a step.
struct HeldEntries {
  using Place = std::size_t;  // a physical index; the size is past either end
  const std::vector<IndexEntry>& e;
  KeySample& sample;

  // Going forward, the start is the first entry not below the key; reversed, it is the last entry
  // not above it. For keys A, B, B, C and a search for B, the upper bound is 3 and the reversed
  // walk starts at 2.
  std::optional<Place> start(const IndexTag& tag, std::string_view key, bool reversed) {
    if (!reversed) return sample.lower_bound(tag, key);
    auto last = std::upper_bound(e.begin(), e.end(), key,
                                 [&](std::string_view k, const IndexEntry& entry) { return compare_seek(tag, entry.key, k) > 0; });
    return last == e.begin() ? e.size() : static_cast<std::size_t>(last - e.begin()) - 1;
  }
  const IndexEntry* at(Place p) const { return p < e.size() ? &e[p] : nullptr; }
  bool step(Place& p, int direction) const {
    // Stepping back from place 0 gives the size, the same mark as running off the far end, so at()
    // ends the walk in both directions. From that mark no step leads back.
    if (p < e.size()) p = direction > 0 ? p + 1 : p == 0 ? e.size() : p - 1;
    return true;
  }
  // The logical place (in the order's direction) of a physical one.
  std::size_t logical(Place p, bool reversed) const {
    if (p >= e.size()) return e.size();
    return reversed ? e.size() - 1 - p : p;
  }
};

struct FilePages {
  using Place = IndexPages::Place;
  IndexPages& pages;

  std::optional<Place> start(const IndexTag& tag, std::string_view key, bool reversed) {
    IndexPages::Batch batch(pages);  // the descent: a few pages in a row
    if (!reversed) return pages.first_not([&](const IndexEntry& x) { return compare_seek(tag, x.key, key) < 0; });
    auto after = pages.first_not([&](const IndexEntry& x) { return compare_seek(tag, x.key, key) <= 0; });
    // The last entry not above the key lies one step before the first one above it. If the pages
    // cannot give either, nullopt sends the caller to the entries held in memory.
    if (!after || !pages.step(*after, -1)) return std::nullopt;
    return after;
  }
  const IndexEntry* at(const Place& p) { return pages.at(p); }
  bool step(Place& p, int direction) { return pages.step(p, direction); }
};

template <class Place>
struct SeekStop {
  bool found;
  Place place;  // the entry found; else where the search started
};

// The first visible record of the keys that match `key`, walked in the order's direction from the
// first of them. Keys of the same weights as the one sought: the first holding its very bytes
// wins, else the first of them (in a byte-order tag both are one). Nothing when the walk cannot
// go on (pages that cannot tell).
template <class Walk>
Result<std::optional<SeekStop<typename Walk::Place>>> find_visible(Table::Impl& t, Walk& walk, const IndexTag& tag,
                                                                   const std::string& key, bool reversed) {
  using Stop = SeekStop<typename Walk::Place>;
  auto start = walk.start(tag, key, reversed);
  if (!start) return std::optional<Stop>();
  int direction = reversed ? -1 : 1;
  // The first pass accepts only entries with the very bytes of the key, the second accepts any
  // that compare equal to it. Both begin at the same start.
  for (bool exact : {true, false}) {
    auto p = *start;
    for (const IndexEntry* e = walk.at(p); e && compare_seek(tag, e->key, key) == 0; e = walk.at(p)) {
      std::uint32_t n = e->recno;
      // Only as many bytes as were sought are compared, so SIL counts as exact against a stored
      // SILVA.
      bool wanted = !exact || e->key.compare(0, key.size(), key) == 0;
      // An entry may name a record that another process appended after the count was last read.
      // The count is refreshed before the number is judged, and an entry still outside the table
      // is passed over.
      if (wanted && n > t.header.record_count) t.refresh_count();
      if (wanted && n >= 1 && n <= t.header.record_count) {
        // visible() judges the current record, so each tried entry is loaded as the current one.
        // After a miss the pointer stands on the last one tried, and the caller must place it
        // anew.
        if (auto r = t.load_one(n); !r) return r.error();
        auto v = t.visible();
        if (!v) return v.error();
        if (*v) return std::optional<Stop>(Stop{true, p});
      }
      if (!walk.step(p, direction)) return std::optional<Stop>();
    }
    // The second pass is only for text keys ordered by weights. In byte order it would repeat the
    // first, and a fill other than a space marks keys that are not text.
    if (tag.order == KeyOrder::Bytes || tag.fill != ' ') break;
  }
  return std::optional<Stop>(Stop{false, *start});
}

}  // namespace

// Gives the file's version when it differs from the one held, and nullopt when the tags held are
// current, the open is exclusive or there is no index.
Result<std::optional<std::uint32_t>> Table::Impl::newer_index_version() {
  if (!index_open || exclusive || cdx_fd < 0) return std::optional<std::uint32_t>();
  char head[16];
  if (!read_exact(cdx_fd, head, sizeof head, 0)) return index_missing(cdx_path);
  std::uint32_t version = cdx_version(std::string_view(head, sizeof head));
  if (version == index.version) return std::optional<std::uint32_t>();
  return std::optional<std::uint32_t>(version);
}

Result<std::string> Table::Impl::seek_key(const Value& value) {
  auto& rt = runtime[static_cast<std::size_t>(order)];
  KeyShape shape = rt.shape;
  if (!rt.key) {  // a tag we cannot evaluate still answers seeks by its stored keys
    const IndexTag& tag = index.tags[static_cast<std::size_t>(order)];
    // Without a compiled key the shape follows the sought value. A number against a key of 4
    // bytes, not counting the null prefix, is encoded as an integer: a key_length of 5 with the
    // prefix also leaves 4.
    shape = shape_of(value.is_null() ? Value(std::string()) : value, tag.key_length - (tag.null_prefix ? 1 : 0) == 4 && value.is_number(),
                     tag.null_prefix);
    if (shape.kind == KeyKind::Text) shape.length = static_cast<std::uint16_t>(tag.key_length - (tag.null_prefix ? 1 : 0));
  }
  std::string key;
  // Declared outside the condition because `sought` may point into it until the key is encoded.
  std::optional<Value> in_table_bytes;  // a text of a table in another code page
  const Value* sought = &value;
  if (value.is_text() && code_page()) sought = &in_table_bytes.emplace(key_in_table_bytes(value));
  if (!encode_seek_key(*sought, shape, key)) return make_error(text::lit("Tipos de dados incompatíveis"), 9);
  return key;
}

Result<std::optional<bool>> Table::Impl::seek_in_pages(const std::string& key, bool soft, std::uint32_t version) {
  const IndexTag& tag = index.tags[static_cast<std::size_t>(order)];
  if (!pages.begin(cdx_fd, version, tag)) return std::optional<bool>();
  FilePages walk{pages};
  // Another process has written since the tags were read, so records cached earlier may no longer
  // match the file.
  invalidate_cache();
  at_bof = false;
  auto stop = find_visible(*this, walk, tag, key, reversed());
  if (!stop) return stop.error();
  // SET NEAR's next key is a walk in the order: the whole file is read for it.
  if (!*stop || (!(*stop)->found && soft)) return std::optional<bool>();
  // The tags in memory stay as they were and `position` is not set here. This mark tells a later
  // walk through the order to read them again first.
  index_behind = true;
  if ((*stop)->found) {
    found = true;
  } else {
    // End of file is record_count() + 1, so the count must be current before the pointer is put
    // there.
    refresh_count();
    set_eof();
  }
  if (auto r = after_move(); !r) return r.error();
  return std::optional<bool>(found);
}

// If the file has moved on, its pages are searched first, which avoids reading the whole index.
// When they cannot answer, the tags are reloaded and the search runs on the entries in memory. The
// result is true only for a visible record with a matching key.
Result<bool> Table::seek(const Value& value, bool soft) {
  auto& t = *impl_;
  t.found = false;
  auto no_order = [] { return make_error(text::lit("A tabela não tem ordem de índice definida"), 26); };
  if (t.order < 0) return no_order();
  auto version = t.newer_index_version();
  if (!version) return version.error();
  if (*version) {
    auto key = t.seek_key(value);
    if (!key) return key.error();
    auto answer = t.seek_in_pages(*key, soft, **version);
    if (!answer) return answer.error();
    if (*answer) return **answer;
    // Nothing from the attempt in the pages may carry over into the search in memory.
    t.found = false;
    if (auto r = t.reload_index_if_changed(); !r) return r.error();
    // The reload may have dropped the current order, if its tag is no longer in the file.
    if (t.order < 0) return no_order();
  }
  // The key is encoded again after a reload, because the tag and its shape may have been replaced.
  auto key = t.seek_key(value);
  if (!key) return key.error();
  // The record count is read again only where it decides something (an entry past the records
  // known here, or no hit: the end of file): in a shared open records are only ever added.
  t.invalidate_cache();
  t.at_bof = false;
  const IndexTag& tag = t.index.tags[static_cast<std::size_t>(t.order)];
  HeldEntries walk{t.entries(), t.runtime[static_cast<std::size_t>(t.order)].sample};
  auto stop = find_visible(t, walk, tag, *key, t.reversed());
  if (!stop) return stop.error();  // (the entries held always tell: a stop is there)
  if ((*stop)->found) {
    // The walk counts physical places, while `position` counts in the order's direction, so a hit
    // is converted before it is stored.
    t.position = walk.logical((*stop)->place, t.reversed());
    t.found = true;
    if (auto r = t.after_move(); !r) return r.error();
    return true;
  }
  t.refresh_count();
  if (soft) {
    // A soft search goes on from where the key would stand, in the order's direction. If that
    // gives no record, the table goes to end of file.
    auto hit = t.move_in_order(static_cast<std::int64_t>(walk.logical((*stop)->place, t.reversed())), 1);
    if (!hit) return hit.error();
    if (!*hit) t.set_eof();
  } else {
    t.set_eof();
  }
  if (auto r = t.after_move(); !r) return r.error();
  // Also false when a soft search stopped on a neighbouring key; found() stays false and eof()
  // tells whether a record was reached.
  return false;
}

}  // namespace keldora::platform::tables
