/*
 * Opens, creates, walks, changes and locks tables stored as a header followed by fixed-length
 * records, with a memo file and an index file beside them when used. A move picks a record number
 * by counting or from the active order, loads that record into one held buffer, then moves the
 * related child tables; field reads decode that buffer. A change encodes values into record bytes,
 * checks them, writes them, then updates the tags. Shared tables guard changes with byte-range
 * locks and reread the count, while exclusive ones keep the count in memory until a flush or
 * close. Cursors are exclusive temporary tables whose new records wait in memory, so record access
 * asks that buffer before the file.
 */
#include "platform/tables/table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/files/share.h"
#include "platform/session/unique_name.h"
#include "platform/tables/file_io.h"
#include "platform/tables/key_order.h"
#include "platform/tables/table_impl.h"
#include "platform/text/text.h"

namespace keldora::platform::tables {

namespace {

// Size of the read-ahead in load(). With 100-byte records one read brings in 65536 / 100 = 655
// records; a record longer than the whole cache is still read, one at a time.
constexpr std::size_t kCacheBytes = 64 * 1024;
// Appended cursor records stay in memory until they reach this size, then go to the file in one
// write. A cursor that stays below it may not write its records at all.
constexpr std::size_t kPendingBytes = 64 * 1024 * 1024;

// The emptied record buffer of the last cursor closed on this thread, for the next one: result
// sets come one after another, and fresh memory costs a page fault per page.
thread_local bool spare_gone = false;  // cursors outliving the thread's spare keep nothing
struct SpareRecords {
  std::string bytes;
  // The flag is a plain bool with no destructor, so it can still be read after this object is
  // gone, while other objects of the ending thread are being destroyed.
  ~SpareRecords() { spare_gone = true; }
};
// Gives nullptr once the thread's spare has been destroyed, so callers must test the pointer. The
// string belongs to the thread: callers swap or move buffers with it and must not delete it.
std::string* spare_records() {
  if (spare_gone) return nullptr;
  thread_local SpareRecords spare;
  return &spare.bytes;
}

Ymd today() {
  // Worked out once a second: appends ask for it on every record.
  thread_local std::time_t last = -1;
  // Both values are per thread, so no lock is needed. The start value of -1 for the time differs
  // from any current clock reading, which forces the first call to fill in the day.
  thread_local Ymd day;
  std::time_t now = std::time(nullptr);
  if (now != last) {
    std::tm tm{};
    localtime_r(&now, &tm);
    day = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    last = now;
  }
  return day;
}

Error io_error(int code, const fs::path& file) {
  // Code 1104 chooses the reading text and every other code the writing text. The system's reason
  // is taken from errno as it stands when this is called.
  const char* what = code == 1104 ? "Error reading file " : "Error writing file ";
  return make_error(what + file.filename().string() + ": " + std::strerror(errno), code);
}

fs::path companion(const fs::path& file, std::string_view ext) {
  // The companion keeps the table's spelling of the extension's case.
  fs::path p = file;
  std::string e = file.extension().string();
  // The first letter after the dot decides the case. For stock.dbf and .CDX the first try is
  // stock.cdx, then stock.CDX; if neither exists the first spelling is returned, so a caller about
  // to create the file gets a name that matches the table's.
  bool lower = !e.empty() && e[1] >= 'a' && e[1] <= 'z';
  p.replace_extension(lower ? text::lower(ext) : std::string(ext));
  if (!fs::exists(p)) {
    fs::path other = file;
    other.replace_extension(lower ? std::string(ext) : text::lower(ext));
    if (fs::exists(other)) return other;
  }
  return p;
}

// The memo file of a table: .FPT (or .DBT), except for the runtime's own tables kept under an
// ending in X (report .FRX, label .LBX, form .SCX, class library .VCX, menu .MNX, project .PJX),
// whose memo file ends in T instead (.FRT, .LBT, ...).
fs::path memo_companion(const fs::path& file, std::string_view memo_ext) {
  const std::string e = file.extension().string();
  // The first three characters are kept and the last is replaced in its own case: .frx gives .frt
  // and .FRX gives .FRT. The other case is tried only when that file does not exist. .DBX is left
  // out and goes through the ordinary companion rule.
  if (e.size() == 4 && (e[3] == 'X' || e[3] == 'x') && !text::iequals(e, ".DBX")) {
    std::string ext = e.substr(0, 3) + (e[3] == 'x' ? "t" : "T");
    fs::path p = file;
    p.replace_extension(ext);
    if (!fs::exists(p)) {
      fs::path other = file;
      other.replace_extension(e[3] == 'x' ? text::upper(ext) : text::lower(ext));
      if (fs::exists(other)) return other;
    }
    return p;
  }
  return companion(file, memo_ext);
}

std::string default_alias(const fs::path& file) {
  std::string a = text::upper(file.stem().string());
  // Characters that would not do in a name become underscores, so "my-stock a.dbf" gets the alias
  // MY_STOCK_A.
  for (char& c : a)
    if (c == '&' || c == ' ' || c == '-') c = '_';
  return a;
}

}  // namespace

namespace {
// dBase III and IV tables keep their memos in .DBT files of their own layout.
MemoFormat memo_format_of(const TableHeader& h) {
  return h.version == 0x83 ? MemoFormat::DbaseIII : h.version == 0x8B ? MemoFormat::DbaseIV : MemoFormat::Fpt;
}
}  // namespace

Error exclusive_needed() { return make_error("O arquivo deve ser aberto para uso exclusivo", 110); }

// Saves what is still held in memory before the descriptors close. Results are dropped because a
// destructor has nobody to report them to; a caller that must know about failures calls flush()
// first.
Table::Impl::~Impl() {
  if (fd >= 0) {
    if (writable) {
      (void)save_index();
      if (count_dirty) (void)write_count();
      // Only the three date bytes are written here. Writing the count as well could put back an
      // old number over one that another terminal has advanced in the meantime.
      if (date_dirty) {
        std::string p = header_prefix(header);
        (void)write_exact(fd, p.data() + 1, 3, 1);
      }
    }
  }  // closing the file frees every lock its description holds
  if (cdx_fd >= 0) ::close(cdx_fd);
  // Only a buffer larger than the spare is worth keeping, so the spare grows to the largest one
  // seen on the thread. It is cleared first, since the next cursor takes it over as its own empty
  // pending buffer.
  if (std::string* spare = spare_records(); cursor && spare && pending.capacity() > spare->capacity()) {
    pending.clear();
    *spare = std::move(pending);
  }
  // A cursor's files are temporary and go with it. Errors are ignored, as the memo or index file
  // may not exist at all.
  if (cursor) {
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(memo_path, ec);
    fs::remove(cdx_path, ec);
  }
}

namespace {

// The header of an open table file, and the file's size. The header is read before the size is
// taken: another terminal appends the record before it counts it, so a count read first never
// exceeds the size read after.
Result<TableHeader> read_header(int fd, const fs::path& file, bool validate, std::uint64_t& size) {
  // The first 32 bytes are enough to learn the header's full length; the second read then fetches
  // all of it. A length below 33 is refused as damage, as is a file too short for either read.
  std::string first(32, '\0');
  if (!read_exact(fd, first.data(), 32, 0)) return make_error(text::lit("Tabela danificada: ") + file.filename().string(), 2091);
  auto hl = header_length_of(first);
  if (!hl) return hl.error();
  std::string head(*hl, '\0');
  if (*hl < 33 || !read_exact(fd, head.data(), head.size(), 0))
    return make_error(text::lit("Tabela danificada: ") + file.filename().string(), 2091);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return io_error(1104, file);
  size = static_cast<std::uint64_t>(st.st_size);
  auto header = parse_header(head, size, validate);
  if (!header) {
    Error e = header.error();
    e.message += " (" + file.filename().string() + ")";
    return e;
  }
  return header;
}

// An open of the file layer that failed, in the runtime's numbers: 1 missing, 1705 in use.
Error open_failure(const Error& e, const fs::path& file) {
  if (e.code == 1) return make_error("Arquivo '" + file.filename().string() + text::lit("' não existe."), 1);
  return make_error("Acesso ao arquivo negado: " + file.filename().string(), 1705);
}

// Tells whether a reopened table still fits the field positions already held. The record count,
// date and autoincrement values are left out on purpose, because other terminals change them in
// normal use.
bool same_layout(const TableHeader& a, const TableHeader& b) {
  if (a.header_length != b.header_length || a.record_length != b.record_length || a.flags != b.flags ||
      a.null_flags_offset != b.null_flags_offset || a.fields.size() != b.fields.size())
    return false;
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    const auto &x = a.fields[i], &y = b.fields[i];
    if (x.def.name != y.def.name || x.def.type != y.def.type || x.def.length != y.def.length ||
        x.def.decimals != y.def.decimals || x.offset != y.offset || x.null_bit != y.null_bit)
      return false;
  }
  return true;
}

// Device and inode catch a file replaced under the same name; size and modification time, down to
// the nanosecond, catch one rewritten in place.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

namespace {
std::uint64_t next_table_serial() {
  // Numbers start at 1 and rise across threads, so two tables in one process do not share a number
  // even when one is built at the address of a destroyed one.
  static std::atomic<std::uint64_t> serials{0};
  return ++serials;
}
}  // namespace

// The back pointer lets Impl hand its own Table to filters and relation keys, which take a Table
// and not an Impl.
Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)), serial_(next_table_serial()) { impl_->self = this; }

bool Table::suspend() {
  auto& t = *impl_;
  // Refuses whenever letting go of the file would lose something: the exclusive hold, a cursor's
  // contents, a lock, or changes not yet written. False means nothing was touched and the table is
  // still open.
  if (t.exclusive || t.cursor || t.fd < 0 || !t.locks.empty() || t.file_locked || t.index_dirty || t.count_dirty ||
      t.date_dirty || !t.pending.empty())
    return false;
  if (t.cdx_fd >= 0) {
    // The index file's identity is noted before closing, for resume() to compare. If that fails
    // the record is zeroed, so it will not match a real file and the tags are read again.
    if (::fstat(t.cdx_fd, &t.cdx_seen) != 0) t.cdx_seen = {};
    ::close(t.cdx_fd);
    t.cdx_fd = -1;
  }
  t.file = files::SharedFile();  // closing the description frees its share-mode locks
  t.fd = -1;
  t.memo = MemoFile();
  t.invalidate_cache();
  return true;
}

Result<void> Table::resume() {
  auto& t = *impl_;
  // A table that is already open is left where it stands. One that really reopens goes to the top,
  // so a caller who wants the old record must remember its number before suspending.
  if (t.fd >= 0) return {};
  files::OpenMode mode = files::mode::shared;
  if (!t.writable) mode.access = files::Access::read;
  auto opened = files::open_host(t.path, mode);
  if (!opened) return open_failure(opened.error(), t.path);
  std::uint64_t size = 0;
  auto header = read_header(opened->descriptor(), t.path, t.validate, size);
  if (!header) return header.error();
  // The checks up to here work on local values, so a missing file, a file in use or a changed
  // layout leaves the table suspended as it was, and resume() can be called again.
  if (!same_layout(*header, t.header))
    return make_error(text::lit("A estrutura da tabela mudou: ") + t.path.filename().string(), 2091);
  if (header->has_memo_fields()) {
    auto memo = MemoFile::open(t.memo_path, t.writable, memo_format_of(*header));
    if (!memo) return memo.error();
    t.memo = std::move(*memo);
  }
  t.header = std::move(*header);
  t.file = std::move(*opened);
  t.fd = t.file.descriptor();
  if (t.index_open) {
    // The tags held are kept while the index file is the one last seen at the same version.
    struct stat now {};
    bool same = ::stat(t.cdx_path.c_str(), &now) == 0 && same_file(now, t.cdx_seen);
    if (auto r = t.reopen_index(same); !r) return r.error();
  }
  return go_top();
}

Table::~Table() = default;

Result<std::unique_ptr<Table>> Table::open(const fs::path& file, const OpenOptions& options,
                                           const ExpressionCompiler& compiler) {
  // The steps build on one another: the header gives the fields, the version gives the memo
  // format, and the flags tell whether an index belongs to the table. On failure the unique_ptr
  // releases whatever was opened so far.
  auto impl = std::make_unique<Impl>();
  impl->path = file;
  impl->compiler = compiler;
  impl->validate = options.validate;
  impl->show_deleted = options.show_deleted;
  impl->exclusive = options.mode == OpenMode::Exclusive;
  // Shared and exclusive opens are share modes of the file layer, so that every other open of
  // the file (another terminal, a low-level FOPEN, a copy) sees them.
  if (!fs::exists(file)) return make_error("Arquivo '" + file.filename().string() + text::lit("' não existe."), 1);
  // Read-only is the owner's write bit, for the superuser too (the file layer refuses writing).
  struct stat status {};
  impl->writable = ::access(file.c_str(), W_OK) == 0 && ::stat(file.c_str(), &status) == 0 && (status.st_mode & S_IWUSR);
  files::OpenMode mode = impl->exclusive ? files::mode::exclusive : files::mode::shared;
  if (!impl->writable) mode.access = files::Access::read;
  auto opened = files::open_host(file, mode);
  if (!opened) return open_failure(opened.error(), file);
  impl->file = std::move(*opened);
  impl->fd = impl->file.descriptor();
  std::uint64_t size = 0;
  auto header = read_header(impl->fd, file, options.validate, size);
  if (!header) return header.error();
  impl->header = std::move(*header);
  // Worked out once here, so that appends to tables without such a field skip the walk through the
  // fields.
  impl->autoincrement = std::any_of(impl->header.fields.begin(), impl->header.fields.end(),
                                    [](const StoredField& f) { return f.def.autoincrement; });
  for (const auto& f : impl->header.fields) impl->specs.push_back(f.def);
  if (!options.validate) {  // only the records the file really holds
    // A count larger than the file can hold is cut down. With a 200-byte header, 100-byte records
    // and a file of 1000 bytes there is room for 8, so a header claiming 10 is taken as 8.
    std::uint64_t room = (size - impl->header.header_length) / impl->header.record_length;
    if (room < impl->header.record_count) impl->header.record_count = static_cast<std::uint32_t>(room);
  }
  if (impl->header.has_memo_fields()) {
    MemoFormat format = memo_format_of(impl->header);
    impl->memo_path = memo_companion(file, format == MemoFormat::Fpt ? ".FPT" : ".DBT");
    auto memo = MemoFile::open(impl->memo_path, impl->writable, format);
    if (!memo) return memo.error();
    impl->memo = std::move(*memo);
  }
  impl->cdx_path = companion(file, ".CDX");
  impl->alias = options.alias.empty() ? default_alias(file) : text::upper(options.alias);
  bool structural = (impl->header.flags & 0x01) && !options.without_index;
  // The Table is built before the index is opened, so the back pointer to it is already set when
  // open_index runs.
  auto table = std::make_unique<Table>(std::move(impl));
  if (structural)
    if (auto r = table->impl_->open_index(true); !r) return r.error();
  if (auto r = table->go_top(); !r) return r.error();
  return table;
}

Result<std::unique_ptr<Table>> Table::create(const fs::path& file, const std::vector<FieldSpec>& fields,
                                             const OpenOptions& options, const ExpressionCompiler& compiler) {
  // Field specs are checked first, so a bad list fails before any file is created or emptied.
  auto header = make_header(fields, today());
  if (!header) return header.error();
  // O_EXCL makes creating the file and finding out that it already exists one step. EEXIST then
  // leads to the overwrite path, while any other failure is reported as a write error.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Overwriting (SET SAFETY OFF) is allowed only when nobody has the table open.
    if (files::in_use(file)) return make_error("Acesso ao arquivo negado: " + file.filename().string(), 1705);
    fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return io_error(1105, file);
    }
  }
  if (fd < 0) return io_error(1105, file);
  std::string bytes = header_bytes(*header);
  // The end-of-file mark follows the header directly, which is how a table with no records looks.
  // The first append writes over it and puts a new mark behind its record.
  bytes.push_back(0x1A);
  bool ok = write_exact(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
  if (!ok) return io_error(1105, file);
  std::error_code ec;
  // An index left from an overwritten table would describe records that no longer exist. The error
  // code is ignored because usually there is no such file.
  fs::remove(companion(file, ".CDX"), ec);
  if (header->has_memo_fields()) {
    auto memo = MemoFile::create(memo_companion(file, ".FPT"));
    if (!memo) return memo.error();
  }
  OpenOptions o = options;
  // A new table is opened exclusively whatever mode the caller asked for; the other options are
  // kept.
  o.mode = OpenMode::Exclusive;
  return open(file, o, compiler);
}

Result<std::unique_ptr<Table>> Table::create_cursor(std::string_view alias, const std::vector<FieldSpec>& fields,
                                                    const ExpressionCompiler& compiler) {
  // A cursor is an ordinary table in the temporary directory under a unique name. It is marked as
  // a cursor only after create() succeeds, and from then on its appends are buffered and its files
  // are deleted on destruction.
  fs::path file = fs::temp_directory_path() / ("keldora" + unique_name() + ".dbf");
  OpenOptions o;
  o.alias = std::string(alias);
  auto t = create(file, fields, o, compiler);
  if (!t) return t;
  (*t)->impl_->cursor = true;
  return t;
}

const std::string& Table::alias() const { return impl_->alias; }
void Table::set_alias(std::string alias) { impl_->alias = text::upper(alias); }
const fs::path& Table::path() const { return impl_->path; }
bool Table::is_cursor() const { return impl_->cursor; }
bool Table::exclusive() const { return impl_->exclusive; }

const std::vector<FieldSpec>& Table::fields() const { return impl_->specs; }

std::optional<int> Table::field_index(std::string_view name) const {
  const auto& fields = impl_->header.fields;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (text::iequals(fields[i].def.name, name)) return static_cast<int>(i);
  // a name longer than ten characters reaches the field by its first ten
  if (name.size() > 10) return field_index(name.substr(0, 10));
  return std::nullopt;
}

std::uint32_t Table::record_count() const {
  // For a shared table this reads the file on each call, so the number can grow between two calls.
  // Loops that need a steady limit should keep the value.
  impl_->refresh_count();
  return impl_->header.record_count;
}

// At the end of file the number is one past the last record: 11 in a table of 10, and 1 in an
// empty table.
std::uint32_t Table::recno() const { return impl_->at_eof ? impl_->header.record_count + 1 : impl_->recno; }
bool Table::eof() const { return impl_->at_eof; }
bool Table::bof() const { return impl_->at_bof; }
bool Table::found() const { return impl_->found; }

// ---- records ----

void Table::Impl::refresh_count() {
  // An exclusive table's own count is the right one and may be ahead of the file, so it must not
  // be read back. If the read fails, the count held stays.
  if (exclusive || fd < 0) return;
  unsigned char b[4];
  if (!read_exact(fd, b, 4, 4)) return;
  // The count is four bytes, lowest first: 2C 01 00 00 is 0x2C + 1 * 256 = 300.
  std::uint32_t n = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  if (!validate) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      std::uint64_t room = (static_cast<std::uint64_t>(st.st_size) - header.header_length) / header.record_length;
      if (room < n) n = static_cast<std::uint32_t>(room);
    }
  }
  header.record_count = n;
}

Result<void> Table::Impl::write_count() {
  std::string p = header_prefix(header);
  // Seven bytes from offset 1 cover the three date bytes and the four of the count, which is why
  // both dirty flags are cleared together. On failure they stay set and a later flush tries again.
  if (!write_exact(fd, p.data() + 1, 7, 1)) return io_error(1105, path);
  count_dirty = false;
  date_dirty = false;
  return {};
}

// With 50-byte records, pending_first 101 and 150 bytes pending, records 101 to 103 are in memory.
// Testing n against pending_first first keeps the unsigned subtraction from wrapping.
bool Table::Impl::pending_holds(std::uint32_t n) const {
  return !pending.empty() && n >= pending_first && n - pending_first < pending.size() / header.record_length;
}

// Reads one record without moving the pointer and without using the read cache, so a shared table
// gets the bytes the file holds now. replace() and lock_record() depend on that.
Result<void> Table::Impl::read_record(std::uint32_t n, std::string& out) {
  if (pending_holds(n)) {
    out.assign(pending, std::size_t{n - pending_first} * header.record_length, header.record_length);
    return {};
  }
  out.resize(header.record_length);
  // The record number is widened to 64 bits before the multiplication, so offsets past 4 GB do not
  // wrap. Record numbers start at 1, hence n - 1.
  off_t at = static_cast<off_t>(header.header_length + std::uint64_t{n - 1} * header.record_length);
  if (!read_exact(fd, out.data(), out.size(), at))
    return make_error(text::lit("Tabela danificada: registro ") + std::to_string(n) + " (" +
                          path.filename().string() + ")",
                      2091);
  return {};
}

Result<void> Table::Impl::load(std::uint32_t n) {
  // Pending records are looked up first because the file does not hold them yet. Then comes the
  // cache, and only then a read that fills the cache from n onward, which suits forward walks.
  if (pending_holds(n)) {
    record.assign(pending, std::size_t{n - pending_first} * header.record_length, header.record_length);
  } else if (n >= cache_first && n < cache_first + cache_count) {
    record.assign(cache, std::size_t{n - cache_first} * header.record_length, header.record_length);
  } else {
    std::uint32_t last = pending.empty() ? header.record_count : pending_first - 1;  // the file's records
    std::uint32_t want = static_cast<std::uint32_t>(std::max<std::size_t>(1, kCacheBytes / header.record_length));
    if (n > last) want = 0;  // neither here nor in the file: reported as damage below
    else if (want > last - n + 1) want = last - n + 1;
    cache.resize(std::size_t{want} * header.record_length);
    off_t at = static_cast<off_t>(header.header_length + std::uint64_t{n - 1} * header.record_length);
    ssize_t got = ::pread(fd, cache.data(), cache.size(), at);
    if (got < static_cast<ssize_t>(header.record_length)) {
      cache_count = 0;
      return make_error(text::lit("Tabela danificada: registro ") + std::to_string(n) + " (" +
                            path.filename().string() + ")",
                        2091);
    }
    cache_first = n;
    // A short read still counts for the whole records it brought; a partial one at the end is
    // dropped by the division.
    cache_count = static_cast<std::uint32_t>(static_cast<std::size_t>(got) / header.record_length);
    record.assign(cache, 0, header.record_length);
  }
  recno = n;
  at_eof = false;
  return {};
}

// Moves to one record without refilling the cache, for jumps where the records that follow are
// unlikely to be wanted. A record already cached is served by load().
Result<void> Table::Impl::load_one(std::uint32_t n) {
  if (n >= cache_first && n < cache_first + cache_count) return load(n);
  if (auto r = read_record(n, record); !r) return r;
  recno = n;
  at_eof = false;
  return {};
}

// The bytes must be one full record. No lock is taken here: the caller holds the record's lock or
// has the table exclusively.
Result<void> Table::Impl::write_record(std::uint32_t n, const std::string& bytes) {
  if (!writable) return make_error(text::lit("Não é possível atualizar o cursor ") + alias + text::lit(", que é somente leitura"), 111);
  if (pending_holds(n)) {
    std::memcpy(&pending[std::size_t{n - pending_first} * header.record_length], bytes.data(), bytes.size());
    date_dirty = true;
    return {};
  }
  off_t at = static_cast<off_t>(header.header_length + std::uint64_t{n - 1} * header.record_length);
  if (!write_exact(fd, bytes.data(), bytes.size(), at)) return io_error(1105, path);
  // The cached copy is changed along with the file, or a later load() of this record would bring
  // back the old bytes.
  if (n >= cache_first && n < cache_first + cache_count)
    std::memcpy(&cache[std::size_t{n - cache_first} * header.record_length], bytes.data(), bytes.size());
  date_dirty = true;
  return {};
}

void Table::Impl::set_eof() {
  // The held record becomes a blank one, so code that looks at its bytes finds no data left from
  // the last record. With an order active, the position goes one past the last entry.
  at_eof = true;
  recno = header.record_count + 1;
  record = blank_record(header);
  if (order >= 0) position = entries().size();
}

Result<Value> Table::Impl::field_value(const StoredField& f) const {
  Value v;
  if (auto r = field_value_into(f, v); !r) return r.error();
  return v;
}

Result<void> Table::Impl::field_value_into(const StoredField& f, Value& out) const {
  // At the end of file fields still have a value: null when the field allows it, otherwise the
  // empty value of its type. So reading there is not an error.
  if (at_eof) {
    out = f.def.nullable ? Value::null() : empty_value(f.def);
    return {};
  }
  decode_field_into(header, f, record, out);
  if (out.is_null()) return {};
  switch (f.def.type) {
    case 'M': case 'G': case 'W': {
      // For these types the record holds only a block number in the memo file. Zero means no memo
      // was ever stored, which reads as empty text without touching the memo file.
      auto block = static_cast<std::uint32_t>(out.number());
      if (block == 0) {
        out = Value(std::string());
        return {};
      }
      auto data = memo.read(block);
      if (!data) return data.error();
      // Only memo text is converted from the table's code page; binary fields and the G and W
      // types come back byte for byte.
      const CodePage* cp = f.def.binary || f.def.type != 'M' ? nullptr : code_page();
      out = cp ? Value(cp->to_windows(*data)) : Value(std::move(*data));
      return {};
    }
    case 'C': case 'V':
      if (const CodePage* cp = f.def.binary ? nullptr : code_page()) out = Value(cp->to_windows(out.text()));
      return {};
    case 'T':
      return check_field(header, f, record);
    default:
      return {};
  }
}

// Encodes a value into the given record bytes without writing the record. For memo types the text
// goes to the memo file right here and the bytes receive its block number; old_block is the block
// the record names now, or 0 if it has none.
Result<void> Table::Impl::put_value(const StoredField& f, const Value& v, std::string& bytes, std::uint32_t old_block) {
  const CodePage* cp = f.def.binary || !v.is_text() ? nullptr : code_page();
  std::optional<std::string> converted;
  if (cp && (f.def.type == 'C' || f.def.type == 'M' || f.def.type == 'V')) {
    // The conversion comes before the memo write, so a character the code page lacks is refused
    // while the memo file and the record bytes are still unchanged.
    converted = cp->from_windows(v.text());
    if (!converted) return not_in_code_page(*cp, f.def.name);  // nothing is written
  }
  if ((f.def.type == 'M' || f.def.type == 'G' || f.def.type == 'W') && !v.is_null()) {
    if (!v.is_text()) return make_error(text::lit("Tipos de dados incompatíveis: ") + f.def.name, 12);
    auto block = memo.write(converted ? *converted : v.text(), old_block);
    if (!block) return block.error();
    return encode_field(header, f, Value(static_cast<double>(*block)), bytes);
  }
  if (converted) return encode_field(header, f, Value(std::move(*converted)), bytes);
  return encode_field(header, f, v, bytes);
}

Value Table::Impl::key_in_table_bytes(Value v) const {
  const CodePage* cp = v.is_text() ? code_page() : nullptr;
  if (!cp) return v;
  // The whole text is converted in one go when possible. Otherwise it is done character by
  // character with "?" for those the code page lacks, so a search can still run where storing the
  // same text would be refused.
  if (auto bytes = cp->from_windows(v.text())) return Value(std::move(*bytes));
  std::string out;
  for (char c : v.text()) out += cp->from_windows(std::string_view(&c, 1)).value_or("?");
  return Value(std::move(out));
}

void Table::Impl::apply_code_page() {
  const CodePage* cp = code_page();
  if (!cp || !cp->weights()) return;
  for (auto& tag : index.tags) {
    // The weights are set before stored_order() is called with the tag, so that it works on a tag
    // that already has them. Code pages without weights leave the tags alone.
    tag.weights = cp->weights();
    tag.order = stored_order(tag);
  }
}

Result<Value> Table::get(int index) const {
  const auto& fields = impl_->header.fields;
  if (index < 0 || static_cast<std::size_t>(index) >= fields.size()) return make_error(text::lit("Variável não encontrada"), 12);
  return impl_->field_value(fields[static_cast<std::size_t>(index)]);
}

Result<void> Table::get_into(int index, Value& out) const {
  const auto& fields = impl_->header.fields;
  if (index < 0 || static_cast<std::size_t>(index) >= fields.size()) return make_error(text::lit("Variável não encontrada"), 12);
  return impl_->field_value_into(fields[static_cast<std::size_t>(index)], out);
}

Result<Value> Table::get(std::string_view field) const {
  auto i = field_index(field);
  if (!i) return make_error(text::lit("Variável '") + text::upper(field) + text::lit("' não encontrada"), 12);
  return get(*i);
}

bool Table::deleted() const { return !impl_->at_eof && !impl_->record.empty() && impl_->record[0] == '*'; }

Result<void> Table::replace(std::string_view field, const Value& value) {
  auto i = field_index(field);
  if (!i) return make_error(text::lit("Variável '") + text::upper(field) + text::lit("' não encontrada"), 12);
  return replace(*i, value);
}

// Changes one field of the current record, in a fixed order: lock, fresh read, encode, candidate
// check, record write, index update. A failure up to the check leaves the record in the file as it
// was.
Result<void> Table::replace(int index, const Value& value) {
  auto& t = *impl_;
  if (t.at_eof) return make_error("Nenhum registro corrente", 5);  // nothing to change at end of file
  const auto& fields = t.header.fields;
  if (index < 0 || static_cast<std::size_t>(index) >= fields.size()) return make_error(text::lit("Variável não encontrada"), 12);
  const StoredField& f = fields[static_cast<std::size_t>(index)];
  std::uint32_t n = t.recno;
  // A shared table is changed under the record's lock: ours, or one taken for this change.
  bool auto_lock = !t.exclusive && !t.file_locked && !t.locks.count(n);
  if (auto_lock && !try_lock(t.fd, kRecordLockBase + n, 1, LockKind::Write))
    return make_error(text::lit("Registro em uso por outro usuário"), 109);
  struct Release {
    Impl& t; std::uint32_t n; bool on;
    // Releases the lock on every way out, the error returns included, but only when this call took
    // it.
    ~Release() { if (on) unlock(t.fd, kRecordLockBase + n, 1); }
  } release{t, n, auto_lock};
  std::string old_bytes;
  if (!t.exclusive) {  // another terminal may have changed the record since we read it
    if (auto r = t.read_record(n, old_bytes); !r) return r;
  } else {
    old_bytes = t.record;
  }
  std::string bytes = old_bytes;
  std::uint32_t old_block = 0;
  if (f.def.type == 'M' || f.def.type == 'G' || f.def.type == 'W') {
    // The block number comes from the freshly read bytes, not from the held record, as another
    // terminal may have moved the memo. A null field has no number and counts as block 0.
    Value b = decode_field(t.header, f, bytes);
    old_block = b.is_number() ? static_cast<std::uint32_t>(b.number()) : 0;
  }
  if (auto r = t.put_value(f, value, bytes, old_block); !r) return r;
  // Storing the same value writes nothing and leaves the tags alone, but the held record still
  // takes the fresh bytes, which may include another terminal's changes to other fields.
  if (bytes == old_bytes) {
    t.record = bytes;
    return {};
  }
  if (auto r = t.check_candidates(n, bytes); !r) return r;
  if (auto r = t.write_record(n, bytes); !r) return r;
  if (auto r = t.index_update(n, old_bytes, bytes); !r) return r;
  t.record = bytes;
  return t.reorder_position();
}

// Adds bytes as the new last record and makes it current. On success the buffer is swapped with
// the held record, so the caller gets back the previous record's bytes and must not use them as
// the new one.
Result<void> Table::Impl::append_record(std::string& bytes) {
  if (!writable) return make_error(text::lit("Não é possível atualizar o cursor ") + alias + text::lit(", que é somente leitura"), 111);
  // Appends take the header lock (record 0) unless this table holds it or the whole table.
  bool take = !exclusive && !file_locked && !locks.count(0);
  if (take && !wait_lock(fd, kRecordLockBase, 1, LockKind::Write)) return make_error(text::lit("Registro em uso por outro usuário"), 109);
  struct Release {
    int fd; bool on;
    ~Release() { if (on) unlock(fd, kRecordLockBase, 1); }
  } release{fd, take};
  // The count is read again only after the lock is held; read earlier, it could already be out of
  // date. If it now says 41, the new record is number 42.
  refresh_count();
  std::uint32_t n = header.record_count + 1;
  // autoincrement values come from the file's header, which other terminals advance too
  const bool autoinc = autoincrement;
  for (std::size_t i = 0; autoinc && i < header.fields.size(); ++i) {
    StoredField& f = header.fields[i];
    if (!f.def.autoincrement) continue;
    if (!exclusive) {
      unsigned char d[5];
      // The descriptor holds the next value in four bytes, lowest first, followed by one byte for
      // the step. They are read under the append lock, so two terminals do not hand out the same
      // value.
      if (read_exact(fd, d, 5, static_cast<off_t>(f.descriptor_pos + 19))) {
        f.next_autoinc = d[0] | d[1] << 8 | d[2] << 16 | static_cast<std::uint32_t>(d[3]) << 24;
        f.autoinc_step = d[4];
      }
    }
    // The stored 32 bits are taken as a signed number, so FF FF FF FF gives -1 and not 4294967295.
    if (auto r = encode_field(header, f, Value(static_cast<double>(static_cast<std::int32_t>(f.next_autoinc))), bytes); !r)
      return r;
  }
  if (auto r = check_candidates(n, bytes); !r) return r;
  if (cursor) {
    if (pending.empty()) pending_first = n;
    pending.append(bytes);
    if (pending.size() >= kPendingBytes) {
      if (auto r = write_pending(); !r) {
        // When the write fails, the record just added is taken off again. The count has not
        // advanced yet, so the buffer and the count still agree and the earlier records are kept
        // for another try.
        pending.resize(pending.size() - bytes.size());
        return r;
      }
    }
  } else {
    off_t at = static_cast<off_t>(header.header_length + std::uint64_t{n - 1} * header.record_length);
    // The record and the new end mark go out in one write, over the old mark. The count follows
    // later, so a failure in between leaves bytes past the end that no reader counts.
    std::string out = bytes;
    out.push_back(0x1A);
    if (!write_exact(fd, out.data(), out.size(), at)) return io_error(1105, path);
  }
  if (autoinc) {
    for (auto& f : header.fields) {
      if (!f.def.autoincrement) continue;
      // A step of 0 counts as 1. With a next value of 7 and a step of 5, this record got 7 and 12
      // is stored for the next.
      f.next_autoinc += f.autoinc_step ? f.autoinc_step : 1;
      unsigned char d[4] = {static_cast<unsigned char>(f.next_autoinc), static_cast<unsigned char>(f.next_autoinc >> 8),
                            static_cast<unsigned char>(f.next_autoinc >> 16), static_cast<unsigned char>(f.next_autoinc >> 24)};
      if (!write_exact(fd, d, 4, static_cast<off_t>(f.descriptor_pos + 19))) return io_error(1105, path);
    }
  }
  header.record_count = n;
  header.updated = today();
  // Nobody else can read an exclusive table, so its count waits for a flush or close, which saves
  // a write per record. In a shared table the count must be in the file before the lock is
  // released.
  if (exclusive) {
    count_dirty = true;
  } else if (auto r = write_count(); !r) {
    return r;
  }
  if (auto r = index_insert(n, bytes); !r) return r;
  invalidate_cache();
  record.swap(bytes);
  recno = n;
  at_eof = false;
  at_bof = false;
  return reorder_position();
}

Result<void> Table::Impl::write_pending() {
  if (pending.empty()) return {};
  off_t at = static_cast<off_t>(header.header_length + std::uint64_t{pending_first - 1} * header.record_length);
  // The end mark is added only for the write, so that records and mark go out together, and is
  // removed again because the buffer must stay a whole number of records for pending_holds().
  pending.push_back(0x1A);
  bool ok = write_exact(fd, pending.data(), pending.size(), at);
  pending.pop_back();
  if (!ok) return io_error(1105, path);  // kept: the next read or flush tries again
  pending.clear();
  return {};
}

void Table::reserve(std::uint32_t records) {
  auto& t = *impl_;
  // A cursor with nothing pending takes the thread's spare buffer when that is larger, and leaves
  // its own smaller one in exchange.
  if (std::string* spare = spare_records(); t.cursor && spare && t.pending.empty() && spare->capacity() > t.pending.capacity())
    std::swap(t.pending, *spare);
  // Only a hint to avoid regrowing the buffer: 1000 records of 120 bytes reserve 120,000 bytes. It
  // is capped at the size where the buffer is written out anyway, and does nothing for other
  // tables.
  if (t.cursor)
    t.pending.reserve(std::min(kPendingBytes, t.pending.size() + std::size_t{records} * t.header.record_length));
}

Result<void> Table::append_blank() {
  std::string bytes = blank_record(impl_->header);
  return impl_->append_record(bytes);
}

namespace {
// The field at `index`, or nullptr when the table has none there.
const StoredField* field_at(const Table::Impl& t, int index) {
  const auto& fields = t.header.fields;
  return index >= 0 && static_cast<std::size_t>(index) < fields.size() ? &fields[static_cast<std::size_t>(index)] : nullptr;
}
}  // namespace

// The stage functions fill one new record field by field, and append_staged() then adds it. Fields
// not staged stay blank. Memo text already goes to the memo file here; only its block number waits
// in the staged record.
Result<void> Table::stage(int index, const Value& value) {
  const StoredField* f = field_at(*impl_, index);
  if (!f) return make_error("Valores demais", 1230);
  if (f->def.autoincrement) return {};  // the table gives the value
  return impl_->put_value(*f, value, impl_->staged_record(), 0);
}

Result<void> Table::stage_text(int index, std::string_view text) {
  const StoredField* f = field_at(*impl_, index);
  // Only plain character fields in a table without a code page take the short way, which skips
  // building a Value. Everything else, a bad index included, goes through stage() and gets its
  // checks and errors.
  if (!f || f->def.type != 'C' || impl_->code_page()) return stage(index, Value(std::string(text)));
  return encode_text(impl_->header, *f, text, impl_->staged_record());
}

// False means the text was not stored this way, because the field does not exist or the encoder
// did not accept it. There is no error text, so the caller decides what to do next.
bool Table::stage_decimal(int index, std::string_view digits) {
  const StoredField* f = field_at(*impl_, index);
  return f && encode_decimal_text(impl_->header, *f, digits, impl_->staged_record());
}

Result<void> Table::stage_number(int index, double number) {
  const StoredField* f = field_at(*impl_, index);
  if (!f || (f->def.type != 'N' && f->def.type != 'F')) return stage(index, Value(number));
  return encode_number(impl_->header, *f, number, impl_->staged_record());
}

bool Table::stage_iso_date(int index, std::string_view text) {
  const StoredField* f = field_at(*impl_, index);
  return f && encode_iso_date(impl_->header, *f, text, impl_->staged_record());
}

Result<void> Table::append_staged() {
  auto& t = *impl_;
  // The staged record is cleared after success and failure alike, because a successful append
  // leaves the previous record's bytes in that buffer.
  auto r = t.append_record(t.staged_record());
  t.clear_staged();
  return r;
}

Result<void> Table::append(const std::vector<Value>& row) {
  auto& t = *impl_;
  // A row may be shorter than the table, and the fields left over stay blank. One that is too long
  // is refused before anything is staged.
  if (row.size() > t.header.fields.size()) return make_error("Valores demais", 1230);
  t.clear_staged();
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (auto r = stage(static_cast<int>(i), row[i]); !r) {
      t.clear_staged();
      return r;
    }
  }
  return append_staged();
}

// DELETE and RECALL: the record's flag byte, written under the record's lock.
namespace {
Result<void> mark_record(Table::Impl& t, char flag) {
  // At the end of file there is nothing to mark and this is no error, unlike replace(), which
  // reports one.
  if (t.at_eof) return {};
  std::uint32_t n = t.recno;
  bool auto_lock = !t.exclusive && !t.file_locked && !t.locks.count(n);
  if (auto_lock && !try_lock(t.fd, kRecordLockBase + n, 1, LockKind::Write))
    return make_error(text::lit("Registro em uso por outro usuário"), 109);
  std::string bytes = t.record;
  bytes[0] = flag;
  auto r = t.write_record(n, bytes);
  // The lock is released before the result is looked at, so a failed write does not leave it
  // behind. The held record takes the new flag only after the write has succeeded.
  if (auto_lock) unlock(t.fd, kRecordLockBase + n, 1);
  if (r) t.record = bytes;
  return r;
}
}  // namespace

Result<void> Table::delete_record() { return mark_record(*impl_, '*'); }

Result<void> Table::recall() { return mark_record(*impl_, ' '); }

Result<void> Table::Impl::truncate_records(std::uint32_t count) {
  // Pending records go to the file first. Otherwise a later flush would write them behind the new
  // end, and pack() would lose the ones it kept.
  if (auto r = write_pending(); !r) return r;
  // With a 296-byte header and 50-byte records, keeping 3 puts the end at 296 + 150 = 446, where
  // the end mark is written.
  std::uint64_t end = header.header_length + std::uint64_t{count} * header.record_length;
  char mark = 0x1A;
  if (::ftruncate(fd, static_cast<off_t>(end)) != 0 || !write_exact(fd, &mark, 1, static_cast<off_t>(end)))
    return io_error(1105, path);
  header.record_count = count;
  header.updated = today();
  invalidate_cache();
  return write_count();
}

Result<void> Table::pack() {
  auto& t = *impl_;
  if (!t.exclusive) return exclusive_needed();
  std::uint32_t kept = 0;
  std::string bytes;
  // Records move down in place. With record 2 of 4 deleted, 3 goes to 2 and 4 to 3, leaving 3. The
  // target is never past the record just read, so no unread record is overwritten.
  for (std::uint32_t n = 1; n <= t.header.record_count; ++n) {
    if (auto r = t.read_record(n, bytes); !r) return r;
    if (bytes[0] == '*') continue;
    ++kept;
    if (kept != n) {
      if (auto r = t.write_record(kept, bytes); !r) return r;
    }
  }
  if (auto r = t.truncate_records(kept); !r) return r;
  // Packing changes record numbers, so the entries held in the tags no longer fit and each tag is
  // built again. This must follow the truncation, when the count is the new one.
  for (std::size_t i = 0; i < t.index.tags.size(); ++i)
    if (auto r = t.rebuild(i); !r) return r;
  t.index_dirty = t.index_open;
  return go_top();
}

Result<void> Table::zap() {
  auto& t = *impl_;
  if (!t.exclusive) return exclusive_needed();
  if (auto r = t.truncate_records(0); !r) return r;
  if (t.memo.is_open())
    if (auto r = t.memo.truncate(); !r) return r;
  // With no records left the tags only need emptying, not rebuilding. They are marked dirty so
  // that the index file follows at the next save.
  for (auto& tag : t.index.tags) tag.entries.clear();
  t.index_dirty = t.index_open;
  return go_top();
}

Result<void> Table::flush() {
  auto& t = *impl_;
  if (!t.writable) return {};
  // Records go first, then the index, then the count, so the count in the file does not name
  // records that are still only in memory.
  if (auto r = t.write_pending(); !r) return r;
  if (auto r = t.save_index(); !r) return r;
  if (t.count_dirty || (t.date_dirty && t.exclusive)) return t.write_count();
  // A shared table with only its date to save writes just those three bytes. The count held here
  // may be behind what other terminals have written and must not go over theirs.
  if (t.date_dirty) {
    std::string p = header_prefix(t.header);
    p[1] = static_cast<char>(today().year % 100);
    p[2] = static_cast<char>(today().month);
    p[3] = static_cast<char>(today().day);
    if (!write_exact(t.fd, p.data() + 1, 3, 1)) return io_error(1105, t.path);
    t.date_dirty = false;
  }
  return {};
}

// Copies the records a walk would show, so the order, the filter and the deleted setting all
// apply. The walk moves this table's own pointer despite the const, and it is put back at the end.
Result<void> Table::copy_to(const fs::path& file, const RecordPredicate& for_clause) const {
  auto& t = *impl_;
  std::vector<FieldSpec> specs;
  for (const auto& f : t.header.fields) specs.push_back(f.def);
  for (auto& s : specs) s.autoincrement = false;  // the copy keeps the values as they are
  auto target = create(file, specs, OpenOptions{}, t.compiler);
  if (!target) return target.error();
  // Walk a second handle's worth of state: save and restore our pointer.
  std::uint32_t saved = recno();
  bool was_eof = t.at_eof;
  auto* self = const_cast<Table*>(this);
  Result<void> outcome;
  std::vector<Value> row(t.header.fields.size());
  for (auto r = self->go_top(); ; r = self->skip(1)) {
    if (!r) { outcome = r; break; }
    // The end is tested before the next skip, so the walk does not run into the error that
    // skipping at the end of file gives.
    if (t.at_eof) break;
    if (for_clause) {
      auto ok = for_clause(*this);
      if (!ok) { outcome = ok.error(); break; }
      if (!*ok) continue;
    }
    bool failed = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
      auto v = get(static_cast<int>(i));
      if (!v) { outcome = v.error(); failed = true; break; }
      row[i] = std::move(*v);
    }
    if (failed) break;
    if (auto a = (*target)->append(row); !a) { outcome = a; break; }
    if (deleted())  // visible because deleted records are shown: the copy keeps the mark
      if (auto d = (*target)->delete_record(); !d) { outcome = d; break; }
  }
  // The flush runs even after a failed copy, but its error is reported only when nothing went
  // wrong earlier, so the first cause is the one returned.
  if (auto f = (*target)->flush(); outcome && !f) outcome = f;
  if (was_eof) t.set_eof();
  else if (saved >= 1 && saved <= t.header.record_count) (void)self->go(saved);
  return outcome;
}

// ---- moves ----

Result<bool> Table::Impl::visible() {
  // The deleted mark is tested first, so the filter is not called for records that are hidden
  // anyway.
  if (!show_deleted && record[0] == '*') return false;
  if (filter) return filter(*self);
  return true;
}

Result<void> Table::Impl::after_move() {
  // Each related table is moved by the value its key gives on the record just reached. Its go() or
  // seek() may in turn move its own children, so one move can run down a chain of tables.
  for (auto& [key, child] : relations) {
    auto v = key(*self);
    if (!v) return v.error();
    if (child->impl_->order < 0) {
      // without an order the relation goes to the record number
      if (v->is_number() && v->number() >= 1 && v->number() <= child->record_count()) {
        if (auto r = child->go(static_cast<std::uint32_t>(v->number())); !r) return r;
      } else {
        child->impl_->set_eof();
      }
      continue;
    }
    // A seek that finds nothing is not an error here; only a real failure stops the move.
    if (auto r = child->seek(*v); !r) return r.error();
  }
  return {};
}

Result<bool> Table::Impl::move_in_records(std::int64_t start, int step) {
  // Loads records until one is visible. False means none was found and the held record may be a
  // hidden one that was tried last, so the caller must then move elsewhere or set the end of file.
  for (std::int64_t n = start; n >= 1 && n <= static_cast<std::int64_t>(header.record_count); n += step) {
    if (auto r = load(static_cast<std::uint32_t>(n)); !r) return r.error();
    auto v = visible();
    if (!v) return v.error();
    if (*v) return true;
  }
  return false;
}

Result<bool> Table::Impl::move_in_order(std::int64_t start, int step) {
  const auto size = static_cast<std::int64_t>(entries().size());
  for (std::int64_t i = start; i >= 0 && i < size; i += step) {
    std::uint32_t n = recno_at(static_cast<std::size_t>(i));
    if (n < 1 || n > header.record_count) continue;  // a tag entry of a record we do not have
    if (auto r = load(n); !r) return r.error();
    auto v = visible();
    if (!v) return v.error();
    if (*v) {
      // The position changes only on a visible hit, while the record loaded by a failed walk may
      // differ from it. As with move_in_records(), the caller settles the state after false.
      position = static_cast<std::size_t>(i);
      return true;
    }
  }
  return false;
}

Result<void> Table::go_top() {
  auto& t = *impl_;
  // The count and the tags are refreshed before the walk and the cache is dropped, so that going
  // to the top shows what other terminals have added or changed.
  t.refresh_count();
  if (auto r = t.reload_index_if_changed(); !r) return r;
  t.invalidate_cache();
  t.at_bof = false;
  auto hit = t.order >= 0 ? t.move_in_order(0, 1) : t.move_in_records(1, 1);
  if (!hit) return hit.error();
  if (!*hit) {
    // With no visible record, both EOF() and BOF() are true, as in an empty table.
    t.set_eof();
    t.at_bof = true;
  }
  return t.after_move();
}

Result<void> Table::go_bottom() {
  auto& t = *impl_;
  t.refresh_count();
  if (auto r = t.reload_index_if_changed(); !r) return r;
  t.invalidate_cache();
  t.at_bof = false;
  // An empty order starts at -1 and an empty table at 0. Both are outside the range the walks
  // accept, so they return false without reading anything.
  auto hit = t.order >= 0 ? t.move_in_order(static_cast<std::int64_t>(t.entries().size()) - 1, -1)
                          : t.move_in_records(t.header.record_count, -1);
  if (!hit) return hit.error();
  if (!*hit) {
    t.set_eof();
    t.at_bof = true;
  }
  return t.after_move();
}

Result<void> Table::go(std::uint32_t n) {
  auto& t = *impl_;
  t.refresh_count();
  // Going by number does not look at the filter or the deleted mark: a hidden record can be made
  // current this way. An invalid number leaves the pointer where it was.
  if (n < 1 || n > t.header.record_count) return make_error("Registro fora do intervalo", 5);
  t.invalidate_cache();
  if (auto r = t.load(n); !r) return r;
  t.at_bof = false;
  if (t.order >= 0) t.position = t.logical_of_record(n);
  return t.after_move();
}

Result<void> Table::skip(std::int64_t count) {
  auto& t = *impl_;
  int step = count >= 0 ? 1 : -1;
  std::int64_t left = count >= 0 ? count : -count;
  // A SEEK that read only the pages it walked left the tags held behind the file's: the walk in
  // the order reads them whole first, and finds the current record in them.
  if (t.order >= 0 && t.index_behind)
    if (auto r = t.reload_index_if_changed(); !r) return r;
  t.at_bof = false;
  while (left-- > 0) {
    // The error comes only when already at the end before a step. With 2 records left, skip(5)
    // reaches the end and succeeds, and the next skip(1) fails.
    if (step > 0 && t.at_eof) {
      // skipping at the end of file is error 4 in the runtime; nothing moves
      return make_error("Fim de arquivo encontrado", 4);
    }
    Result<bool> hit = false;
    if (t.order >= 0) {
      std::int64_t from = t.at_eof ? static_cast<std::int64_t>(t.entries().size()) : static_cast<std::int64_t>(t.position);
      hit = t.move_in_order(from + step, step);
    } else {
      // From the end of file the walk starts one past the last record, so skip(-1) lands on the
      // last visible one.
      std::int64_t from = t.at_eof ? static_cast<std::int64_t>(t.header.record_count) + 1 : t.recno;
      // Before leaving the last known record the count is read again, so a record appended
      // meanwhile by another terminal is reached instead of the end of file.
      if (step > 0 && from >= static_cast<std::int64_t>(t.header.record_count)) t.refresh_count();
      hit = t.move_in_records(from + step, step);
    }
    if (!hit) return hit.error();
    if (!*hit) {
      if (step > 0) {
        t.set_eof();
      } else {
        // before the first record: stay on the first visible one with BOF() true
        auto first = t.order >= 0 ? t.move_in_order(0, 1) : t.move_in_records(1, 1);
        if (!first) return first.error();
        if (!*first) t.set_eof();
        t.at_bof = true;
      }
      // Once an end is reached, the steps still left are dropped.
      break;
    }
  }
  return t.after_move();
}

void Table::set_filter(RecordPredicate filter, std::string text) {
  // The pointer does not move, so the current record may be one the new filter hides until the
  // next move.
  impl_->filter = std::move(filter);
  impl_->filter_text = std::move(text);
}
const std::string& Table::filter_text() const { return impl_->filter_text; }
void Table::set_show_deleted(bool on) { impl_->show_deleted = on; }

Result<bool> Table::locate(const RecordPredicate& condition) {
  // The condition is kept for continue_locate(), even when this search finds nothing or fails.
  impl_->locate_condition = condition;
  if (auto r = go_top(); !r) return r.error();
  impl_->found = false;
  while (!impl_->at_eof) {
    auto hit = condition(*this);
    if (!hit) return hit.error();
    if (*hit) return impl_->found = true;
    if (auto r = skip(1); !r) return r.error();
  }
  return false;
}

Result<bool> Table::continue_locate() {
  if (!impl_->locate_condition) return make_error("Nenhum LOCATE ativo", 42);
  impl_->found = false;
  // At the end of file the answer is simply false; without this test skip() would report an error.
  // The search goes on from the record after the current one, so the last hit is not found twice.
  if (impl_->at_eof) return false;
  while (true) {
    if (auto r = skip(1); !r) return r.error();
    if (impl_->at_eof) return false;
    auto hit = impl_->locate_condition(*this);
    if (!hit) return hit.error();
    if (*hit) return impl_->found = true;
  }
}

// The child is held by plain pointer and is not owned. Before a child table is destroyed, its
// parents must call drop_relations_to(), or the next move would follow a dangling pointer.
void Table::add_relation(KeyFunction key, Table* child) { impl_->relations.emplace_back(std::move(key), child); }
void Table::clear_relations() { impl_->relations.clear(); }
void Table::drop_relations_to(const Table* child) {
  auto& r = impl_->relations;
  std::erase_if(r, [child](const auto& p) { return p.second == child; });
}

// ---- locks ----

bool Table::lock_record(std::uint32_t n) {
  auto& t = *impl_;
  // A lock that is already covered counts as success. Record 0 stands for the header lock, and
  // while it is held here appends do not take it themselves.
  if (t.exclusive || t.file_locked || t.locks.count(n)) return true;
  if (!try_lock(t.fd, kRecordLockBase + n, 1, LockKind::Write)) return false;
  t.locks.insert(n);
  // what another terminal wrote before we took the lock is what we must see now
  t.invalidate_cache();
  if (n != 0 && n == t.recno && !t.at_eof) (void)t.read_record(n, t.record);
  return true;
}

bool Table::lock_file() {
  auto& t = *impl_;
  if (t.exclusive || t.file_locked) return true;
  if (!try_lock(t.fd, kRecordLockBase, kRecordLockSpan, LockKind::Write)) return false;
  t.file_locked = true;
  // The file lock spans the whole range of record locks, so the single ones are forgotten and a
  // later unlock_all() releases everything through the one span.
  t.locks.clear();
  t.invalidate_cache();
  return true;
}

bool Table::record_locked(std::uint32_t n) const {
  return impl_->exclusive || impl_->file_locked || impl_->locks.count(n) > 0;
}
bool Table::file_locked() const { return impl_->exclusive || impl_->file_locked; }

void Table::unlock_record(std::uint32_t n) {
  auto& t = *impl_;
  // Under a file lock a single record is not released, as that would open a hole in the span. A
  // record this table has not locked is ignored.
  if (t.file_locked || !t.locks.erase(n)) return;
  unlock(t.fd, kRecordLockBase + n, 1);
}

void Table::unlock_all() {
  auto& t = *impl_;
  if (t.file_locked) unlock(t.fd, kRecordLockBase, kRecordLockSpan);
  for (auto n : t.locks) unlock(t.fd, kRecordLockBase + n, 1);
  t.locks.clear();
  t.file_locked = false;
}

}  // namespace keldora::platform::tables
