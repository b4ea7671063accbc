/*
 * Keeps result rows in chunks of cells and converts between the drivers' text and the platform's
 * values. Incoming text goes through parse_iso, parse_number or from_driver before it is added as
 * a cell, and a date or number that cannot be read becomes an empty Value instead of an error. A
 * ResultSet hands its emptied chunks to a pool of its thread and draws on that pool when it grows.
 * A finished set goes to another sink through deliver, and settle_widths fits columns of open
 * width to the values they hold.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "database/driver.h"
#include "platform/text/text.h"

namespace keldora::database {

using platform::Value;

namespace {
// Chunks of results read earlier, emptied, kept for the next ones of this thread: memory taken
// fresh from the system costs a page fault per page, which for a large result costs as much as
// reading it. At most this many cells are kept.
constexpr std::size_t kPooledCells = 1 << 20;  // some 40 MB
// A plain bool has no destructor, so it can still be read after the pool of the thread has been
// destroyed.
thread_local bool pool_gone = false;  // result sets outliving the thread's pool keep nothing
struct ChunkPool {
  std::vector<std::vector<Value>> chunks;
  // Sum of the capacities, not the sizes, of the chunks held; it must change with every chunk put
  // in or taken out.
  std::size_t cells = 0;
  ~ChunkPool() { pool_gone = true; }
};
ChunkPool* pool() {
  // Tested before the static is touched, because using the pool after its destructor ran would be
  // undefined.
  if (pool_gone) return nullptr;
  thread_local ChunkPool p;
  return &p;
}
}  // namespace

ResultSet::~ResultSet() { release_chunks(); }

void ResultSet::release_chunks() {
  if (ChunkPool* pooled = pool()) {
    ChunkPool& p = *pooled;
    for (auto& chunk : chunks_) {
      // The first chunk that would pass the limit ends the loop; it and the ones after it are
      // freed by the clear() below.
      if (p.cells + chunk.capacity() > kPooledCells) break;
      // Destroys the values but keeps the memory, which is what the pool is for.
      chunk.clear();
      p.cells += chunk.capacity();
      p.chunks.push_back(std::move(chunk));
    }
  }
  chunks_.clear();
  cells_ = 0;
}

void ResultSet::new_chunk() {
  ChunkPool* pooled = pool();
  const std::size_t want = chunk_cells();
  // Searches from the chunk returned last. Counting down from the size also covers a missing or
  // empty pool, where the loop body never runs.
  for (std::size_t i = pooled ? pooled->chunks.size() : 0; i-- > 0;) {
    ChunkPool& p = *pooled;
    if (p.chunks[i].capacity() < want) continue;
    // Subtracted before the move, since a moved-from vector no longer reports the capacity that
    // was counted.
    p.cells -= p.chunks[i].capacity();
    chunks_.push_back(std::move(p.chunks[i]));
    p.chunks.erase(p.chunks.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  chunks_.emplace_back();
  chunks_.back().reserve(want);
}

void ResultSet::begin(const std::vector<Column>& columns_of_rows, std::size_t) {
  // Rows of an earlier statement are dropped here, so only those of the last one remain. The row
  // count passed in is not used.
  release_chunks();
  columns = columns_of_rows;
}

void ResultSet::text(std::string_view utf8) { add(platform::Value(from_driver(utf8))); }

void ResultSet::date(std::string_view iso) { add(parse_iso(iso, false).value_or(Value())); }

void ResultSet::decimal(std::string_view digits) {
  auto x = parse_number(digits);
  add(x ? Value(*x) : Value());
}

void deliver(ResultSet&& rows, RowSink& sink) {
  // Another ResultSet takes over the rows whole, without a copy per cell; other sinks get them
  // replayed one value at a time.
  if (auto* whole = dynamic_cast<ResultSet*>(&sink)) {
    *whole = std::move(rows);
    return;
  }
  sink.begin(rows.columns, rows.row_count());
  for (std::size_t r = 0; r < rows.row_count(); ++r) {
    for (std::size_t c = 0; c < rows.columns.size(); ++c) sink.value(rows.at(r, c));
    // A sink that returns false wants no more rows, and the rest are left undelivered.
    if (!sink.end_row()) return;
  }
}

std::size_t ResultSet::column(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (platform::text::iequals(columns[i].name, name)) return i;
  // No column has the name; with duplicate names the first one wins.
  return std::string::npos;
}

void settle_widths(ResultSet& rows, const std::vector<bool>& open_width) {
  for (std::size_t c = 0; c < rows.columns.size(); ++c) {
    // Columns not marked open, or beyond the end of the list, keep the width they were declared
    // with.
    if (c >= open_width.size() || !open_width[c]) continue;
    Column& col = rows.columns[c];
    std::size_t widest = 0;
    int decimals = 0;
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
      const Value& v = rows.at(r, c);
      if (v.is_text()) {
        widest = std::max(widest, v.text().size());
      } else if (v.is_number() && col.type == 'N') {
        double x = std::fabs(v.number());
        // Starts from the decimals earlier rows needed, so the count only grows, up to 9. For
        // 12.25, d=0 leaves .25 over and d=1 (122.5) leaves .5, while 1225 is whole: 2 decimals.
        for (int d = decimals; d < 9 && std::fabs(x * std::pow(10.0, d) - std::round(x * std::pow(10.0, d))) > 1e-6; ++d)
          decimals = d + 1;
      }
    }
    if (col.type == 'C' || col.type == 'M') {
      // Text longer than 254 bytes does not fit a character field and makes the column a memo; a
      // column of empty texts still gets width 1.
      col.type = widest > 254 ? 'M' : 'C';
      col.width = col.type == 'M' ? 4 : static_cast<int>(std::max<std::size_t>(widest, 1));
    } else if (col.type == 'N') {
      col.width = 20;
      col.decimals = decimals;
    }
  }
}

namespace {
std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
}  // namespace

std::string iso_date(const platform::Date& d) {
  auto [y, m, day] = d.ymd();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, day);
  return buf;
}

std::string iso_datetime(const platform::DateTime& t) {
  return iso_date(t.date()) + " " + two(t.hour()) + ":" + two(t.minute()) + ":" + two(t.second());
}

std::string number_text(double n) {
  // The bound stays below the largest long long, so the cast is defined. Whole numbers avoid the
  // exponent to_chars may choose: 100000 would come out as "1e+05".
  if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 9.2e18)
    return std::to_string(static_cast<long long>(n));
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, n);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

std::optional<Value> parse_iso(std::string_view s, bool with_time) {
  // Fixed positions, the length checked once: a result of dates reads a million of them.
  auto number = [&](std::size_t at, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      // A character below '0' wraps to a huge unsigned number, so one comparison rejects both
      // sides of the digit range.
      auto digit = static_cast<unsigned>(s[i] - '0');
      if (digit > 9) return false;
      out = out * 10 + static_cast<int>(digit);
    }
    return true;
  };
  int y, m, d;
  // The length test must stay first: it keeps the fixed positions that follow within the text.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d))
    return std::nullopt;
  auto date = platform::Date::from_ymd(y, m, d);
  if (!date) return std::nullopt;
  if (!with_time) return Value(*date);
  int h = 0, mi = 0, sec = 0;
  // Without a full time the result is midnight. Anything after the seconds, such as ".500", is not
  // read.
  if (s.size() >= 19 && (s[10] == ' ' || s[10] == 'T')) {
    if (!number(11, 2, h) || !number(14, 2, mi) || !number(17, 2, sec)) return std::nullopt;
  }
  if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
  // Milliseconds since midnight: 15:15:12 is 54912 seconds, hence 54912000.
  return Value(platform::DateTime(*date, ((h * 60 + mi) * 60 + sec) * 1000));
}

std::optional<double> parse_number(std::string_view s) {
  // The servers' plain decimals ("-1234.56") are read exactly: the digits as a whole number
  // divided by a power of ten, both exact in a double, gives the correctly rounded value.
  static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::size_t i = 0;
  bool negative = !s.empty() && s[0] == '-';
  if (negative) ++i;
  std::int64_t mantissa = 0;
  int significant = 0, scale = 0;
  bool point = false, any = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && !point) { point = true; continue; }
    if (c < '0' || c > '9') break;
    any = true;
    // Leading zeros are not significant digits, but after the point they still move the scale:
    // "0.05" gives mantissa 5 and scale 2.
    if (mantissa == 0 && c == '0') { if (point) ++scale; continue; }
    // Fifteen digits fit a double exactly. A sixteenth stops the loop before the end of the text,
    // which sends the number to from_chars below.
    if (++significant > 15) break;
    mantissa = mantissa * 10 + (c - '0');
    if (point) ++scale;
  }
  // "-1234.56" arrives as mantissa 123456 and scale 2. A lone "-" or "." has no digit and an
  // exponent stops the loop early, so neither passes.
  if (any && i == s.size() && scale <= 22) {
    double v = static_cast<double>(mantissa) / kPowers[scale];
    return negative && v != 0 ? -v : v;
  }
  double x = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return x;
}

std::string from_driver(std::string_view s) {
  std::string out;
  std::string_view text = from_driver(s, out);
  // The view points into `out` only when something was converted; otherwise it is still the input,
  // copied here.
  return text.data() == out.data() ? out : std::string(text);
}

std::string_view from_driver(std::string_view s, std::string& out) {
  auto ascii_run = [&](std::size_t i) {
    // eight bytes at a time: no byte of the word has its high bit set
    for (std::uint64_t w; i + 8 <= s.size(); i += 8) {
      // memcpy because the text need not be aligned for a 64-bit read.
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080u) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
  };
  std::size_t i = ascii_run(0);
  if (i == s.size()) return s;
  out.assign(s.data(), i);
  // Runs of ASCII are copied as they are; only the other characters go through the code page.
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      std::size_t end = ascii_run(i);
      out.append(s.data() + i, end - i);
      i = end;
      continue;
    }
    // Latin-1 letters are the same bytes in the code page.
    if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
      auto next = static_cast<unsigned char>(s[i + 1]);
      // C3 A9 gives (3 << 6) | 0x29 = 0xE9. Codes 0x80 to 0x9F are left to the general conversion,
      // as the code page has other characters there.
      unsigned code = ((c & 0x1Fu) << 6) | (next & 0x3Fu);
      if ((next & 0xC0) == 0x80 && code >= 0xA0) {
        out += static_cast<char>(code);
        i += 2;
        continue;
      }
    }
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A character cut off at the end of the text must not carry the index past it.
    length = std::min(length, s.size() - i);
    out += platform::text::from_utf8(s.substr(i, length)).text;
    i += length;
  }
  return out;
}

std::string to_driver(std::string_view cp1252) {
  for (unsigned char c : cp1252)
    if (c >= 0x80) return platform::text::to_utf8(cp1252);
  return std::string(cp1252);
}

}  // namespace keldora::database
