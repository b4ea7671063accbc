/*
 * Translates between the bytes of a .DBF file and typed values. parse_header() or make_header()
 * produces a TableHeader, whose offsets, null bits and length bits then steer the decoding and
 * encoding of records. Encoders change the record in place and do not check its size, so callers
 * must pass at least record_length bytes. encode_decimal_text() and encode_iso_date() answer
 * false, with the record untouched, for input they do not handle; encode_field() is the general
 * route and reports errors.
 */
#include "platform/tables/dbf_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/expr/numbers.h"
#include "platform/value/currency.h"
#include "platform/text/text.h"

namespace keldora::platform::tables {

namespace {

// Little-endian: bytes 0x34 0x12 give 0x1234. The casts to unsigned char keep bytes of 0x80 and
// above from being sign-extended. There is no bounds check; callers test the size first.
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
void put16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

Error damaged(std::string_view why) { return make_error(text::lit("Tabela danificada: ") + std::string(why), 2091); }

// Versions whose field descriptors carry their own offsets, which parse_header() then believes
// when they are not zero.
bool version_with_backlink(std::uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }

}  // namespace

// The types whose field holds a memo block number and not the content itself.
bool TableHeader::has_memo_fields() const {
  for (const auto& f : fields)
    if (f.def.type == 'M' || f.def.type == 'G' || f.def.type == 'W') return true;
  return false;
}

// Needs just the first 32 bytes, so a caller can learn how much to read before calling
// parse_header(), which wants the whole header.
Result<std::uint16_t> header_length_of(std::string_view b) {
  if (b.size() < 32) return damaged(text::lit("cabeçalho curto"));
  return u16(b, 8);
}

// `b` must hold the complete header. `file_size` is looked at only when `validate` is set, to
// compare it with the record count.
Result<TableHeader> parse_header(std::string_view b, std::uint64_t file_size, bool validate) {
  if (b.size() < 32) return damaged(text::lit("cabeçalho curto"));
  TableHeader h;
  h.version = static_cast<std::uint8_t>(b[0]);
  switch (h.version) {
    case 0x03: case 0x30: case 0x31: case 0x32: case 0xF5: case 0x83: case 0x8B: break;
    default: return damaged(text::lit("versão desconhecida"));
  }
  h.updated = {static_cast<unsigned char>(b[1]) + 1900, static_cast<unsigned char>(b[2]), static_cast<unsigned char>(b[3])};
  // header_prefix() stores the year modulo 100, so 2024 is kept as 24, read as 1924 and moved to
  // 2024. A byte of 95 stays 1995.
  if (h.updated.year < 1980) h.updated.year += 100;
  h.record_count = u32(b, 4);
  h.header_length = u16(b, 8);
  h.record_length = u16(b, 10);
  h.flags = static_cast<std::uint8_t>(b[28]);
  h.codepage = static_cast<std::uint8_t>(b[29]);
  // 33 is the fixed 32 bytes plus the terminator. With header_length inside `b`, the loop below
  // can test positions against header_length alone.
  if (h.header_length < 33 || h.header_length > b.size()) return damaged(text::lit("tamanho do cabeçalho"));
  if (h.record_length < 1) return damaged("tamanho do registro");
  // Byte 0 of a record is its deletion mark, so the first field starts at 1.
  std::uint32_t offset = 1;
  int null_bits = 0;
  std::size_t pos = 32;
  for (;; pos += 32) {
    if (pos >= h.header_length) return damaged(text::lit("fim dos campos ausente"));
    if (b[pos] == 0x0D) break;
    if (pos + 32 > h.header_length) return damaged(text::lit("campo cortado"));
    std::string_view d = b.substr(pos, 32);
    std::string name(d.substr(0, 11));
    // The name is zero-padded; it is cut at the first zero, or kept at 11 bytes when there is
    // none.
    name.resize(std::strlen(name.c_str()));
    char type = d[11];
    auto length = static_cast<unsigned char>(d[16]);
    auto decimals = static_cast<unsigned char>(d[17]);
    auto flags = static_cast<unsigned char>(d[18]);
    std::uint32_t field_offset = u32(d, 12);
    // Without a usable stored offset, fields lie one after another: widths 10 and 8 give offsets 1
    // and 11.
    if (field_offset == 0 || !version_with_backlink(h.version)) field_offset = offset;
    if (type == 'C' && !version_with_backlink(h.version)) length = static_cast<unsigned char>(d[16]);
    // The sum is made in 64 bits because a damaged offset near 2^32 would wrap in 32 and pass the
    // test. The decoders rely on this check when they cut a field out of a record.
    if (std::uint64_t{field_offset} + length > h.record_length || length == 0) return damaged("campo fora do registro");
    offset = field_offset + length;
    if (type == '0') {  // _NullFlags
      // The flags column is kept as a position and width and does not appear among the fields.
      h.null_flags_offset = field_offset;
      h.null_flags_length = length;
      continue;
    }
    StoredField f;
    f.def.name = text::upper(name);
    f.def.type = type;
    f.def.length = length;
    f.def.decimals = decimals;
    f.def.nullable = (flags & 0x02) != 0;
    f.def.binary = (flags & 0x04) != 0;
    f.def.autoincrement = (flags & 0x08) != 0 && type == 'I';
    f.offset = field_offset;
    f.next_autoinc = u32(d, 19);
    f.autoinc_step = static_cast<std::uint8_t>(d[23]);
    f.descriptor_pos = static_cast<std::uint32_t>(pos);
    // Length and null bits share one counter in field order, the length bit first: a nullable V
    // field followed by a nullable C field gets bits 0 and 1, then 2. make_header() must number
    // them the same way, or nulls would be read from the wrong fields.
    if (type == 'V' || type == 'Q') f.length_bit = null_bits++;
    if (f.def.nullable) f.null_bit = null_bits++;
    switch (type) {
      case 'C': case 'N': case 'F': case 'L': case 'D': case 'M': case 'G': case 'W': case 'V': case 'Q': break;
      case 'T': case 'I': case 'Y': case 'B':
        // decode_other() reads these types at a fixed width, so any other width is refused here.
        if ((type == 'I' && length != 4) || (type != 'I' && length != 8)) return damaged("largura de campo");
        break;
      default: return damaged(text::lit("tipo de campo desconhecido"));
    }
    // A block number is either 4 binary bytes or 10 characters of decimal text.
    if ((type == 'M' || type == 'G' || type == 'W') && length != 4 && length != 10) return damaged("largura de memo");
    h.fields.push_back(std::move(f));
  }
  if (h.fields.empty()) return damaged("sem campos");
  // bit_set() and set_bit() index the flag bytes unchecked and depend on this: 9 bits need 2
  // bytes.
  if (null_bits > 0 && h.null_flags_length * 8 < static_cast<std::uint32_t>(null_bits)) return damaged("_NullFlags");
  if (validate) {
    // Computed in 64 bits, since count times length can exceed 32. A 360-byte header and 100
    // records of 19 bytes need 2260; a longer file is accepted.
    std::uint64_t needed = static_cast<std::uint64_t>(h.header_length) + std::uint64_t{h.record_count} * h.record_length;
    if (file_size < needed) return damaged(text::lit("arquivo menor que o número de registros"));
  }
  return h;
}

// Lays the fields out in the given order, with the null flags after the last one. Each definition
// goes through normalized() first, and its error is passed on.
Result<TableHeader> make_header(const std::vector<FieldSpec>& fields, Ymd today) {
  TableHeader h;
  h.updated = today;
  bool autoinc = false, variable = false;
  std::uint32_t offset = 1;
  int null_bits = 0;
  for (const auto& def : fields) {
    auto n = normalized(def);
    if (!n) return n.error();
    StoredField f;
    f.def = *n;
    f.offset = offset;
    offset += static_cast<std::uint32_t>(f.def.length);
    if (f.def.type == 'V' || f.def.type == 'Q') f.length_bit = null_bits++;
    if (f.def.nullable) f.null_bit = null_bits++;
    if (f.def.type == 'V' || f.def.type == 'Q' || f.def.type == 'W') variable = true;
    if (f.def.autoincrement) { autoinc = true; f.next_autoinc = 1; f.autoinc_step = 1; }
    h.fields.push_back(std::move(f));
  }
  if (h.fields.empty() || h.fields.size() > 255) return make_error(text::lit("Número de campos inválido"), 1);
  if (null_bits) {
    h.null_flags_offset = offset;
    // Rounded up to whole bytes: 8 bits take 1, 9 bits take 2.
    h.null_flags_length = static_cast<std::uint32_t>((null_bits + 7) / 8);
    offset += h.null_flags_length;
  }
  // Tested before the cast to 16 bits below, which would otherwise cut a larger length down
  // without notice.
  if (offset > 65500) return make_error("Registro grande demais", 1);
  // A V, Q or W field decides the version even when there is an autoincrement field as well.
  h.version = variable ? 0x32 : autoinc ? 0x31 : 0x30;
  h.record_length = static_cast<std::uint16_t>(offset);
  std::size_t n = h.fields.size() + (null_bits ? 1 : 0);
  // Prefix, one descriptor per field (plus one for the null flags), the terminator, and 263 bytes
  // that header_bytes() leaves zero. Two fields without null bits make 32 + 64 + 1 + 263 = 360.
  // The limit of 255 fields keeps this well within 16 bits.
  h.header_length = static_cast<std::uint16_t>(32 + 32 * n + 1 + 263);
  for (std::size_t i = 0; i < h.fields.size(); ++i) h.fields[i].descriptor_pos = static_cast<std::uint32_t>(32 + 32 * i);
  if (h.has_memo_fields()) h.flags |= 0x02;
  return h;
}

// The first 32 bytes by themselves, which hold the date, record count and flags; the descriptors
// are not needed to rewrite them.
std::string header_prefix(const TableHeader& h) {
  std::string b(32, '\0');
  b[0] = static_cast<char>(h.version);
  b[1] = static_cast<char>(h.updated.year % 100);
  b[2] = static_cast<char>(h.updated.month);
  b[3] = static_cast<char>(h.updated.day);
  put32(b, 4, h.record_count);
  put16(b, 8, h.header_length);
  put16(b, 10, h.record_length);
  b[28] = static_cast<char>(h.flags);
  b[29] = static_cast<char>(h.codepage);
  return b;
}

// header_length must leave room for the descriptors and the terminator, as make_header() computes
// it. What is not written stays zero.
std::string header_bytes(const TableHeader& h) {
  std::string b = header_prefix(h);
  b.resize(h.header_length, '\0');
  std::size_t pos = 32;
  auto descriptor = [&](std::string_view name, char type, std::uint32_t offset, int length, int decimals,
                        unsigned flags, std::uint32_t next, std::uint8_t step) {
    // At most 10 of the 11 bytes are filled, so the name always ends in a zero.
    std::memcpy(&b[pos], name.data(), std::min<std::size_t>(name.size(), 10));
    b[pos + 11] = type;
    put32(b, pos + 12, offset);
    b[pos + 16] = static_cast<char>(length);
    b[pos + 17] = static_cast<char>(decimals);
    b[pos + 18] = static_cast<char>(flags);
    put32(b, pos + 19, next);
    b[pos + 23] = static_cast<char>(step);
    pos += 32;
  };
  for (const auto& f : h.fields) {
    // An autoincrement field sets 0x04 along with 0x08, so parse_header() reads it back as binary
    // too.
    unsigned flags = (f.def.nullable ? 0x02 : 0) | (f.def.binary ? 0x04 : 0) | (f.def.autoincrement ? 0x0C : 0);
    descriptor(f.def.name, f.def.type, f.offset, f.def.length, f.def.decimals, flags, f.next_autoinc,
               f.autoinc_step);
  }
  // Written last, matching the place make_header() gives the flags at the end of the record.
  if (h.null_flags_length)
    descriptor("_NullFlags", '0', h.null_flags_offset, static_cast<int>(h.null_flags_length), 0, 0x05, 0, 0);
  b[pos] = 0x0D;
  return b;
}

namespace {
// A negative bit means the field has none and answers false. Otherwise bit 10, for example, is bit
// 2 of the second flag byte.
bool bit_set(const TableHeader& h, int bit, std::string_view record) {
  if (bit < 0 || h.null_flags_length == 0) return false;
  auto byte = static_cast<unsigned char>(record[h.null_flags_offset + static_cast<std::uint32_t>(bit / 8)]);
  return (byte >> (bit % 8) & 1) != 0;
}
}  // namespace

bool field_is_null(const TableHeader& h, const StoredField& f, std::string_view record) {
  return bit_set(h, f.null_bit, record);
}

// Character fields are blank at full width, the same form decode_field() gives for a blank record;
// memo and variable types are empty strings.
Value empty_value(const FieldSpec& f) {
  switch (f.type) {
    case 'C': return std::string(static_cast<std::size_t>(f.length), ' ');
    case 'M': case 'G': case 'W': case 'V': case 'Q': return std::string();
    case 'L': return false;
    case 'D': return Date();
    case 'T': return DateTime();
    default: return 0.0;
  }
}

// Decoding has no way to report an error, so a stored day outside the calendar is detected here. A
// null field passes whatever its bytes hold.
Result<void> check_field(const TableHeader& h, const StoredField& f, std::string_view record) {
  if (f.def.type != 'T' || field_is_null(h, f, record)) return {};
  auto jd = static_cast<std::int32_t>(u32(record, f.offset));
  if (jd <= 0 || Date::from_stored_julian(jd)) return {};  // a day of 0 or less is the empty datetime
  return make_error(text::lit("Data fora do calendário no campo ") + f.def.name, 2091);
}

namespace {

// The fields other than texts and numbers.
Value decode_other(const StoredField& f, std::string_view raw) {
  switch (f.def.type) {
    case 'L': {
      char c = raw[0];
      return c == 'T' || c == 't' || c == 'Y' || c == 'y';
    }
    case 'D': {
      // Blank, non-digit and impossible dates all read as the empty date, not as errors.
      if (text::trim(raw).empty()) return Date();
      int digits[8];
      for (std::size_t i = 0; i < 8; ++i) {
        if (raw[i] < '0' || raw[i] > '9') return Date();
        digits[i] = raw[i] - '0';
      }
      int y = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
      int m = digits[4] * 10 + digits[5], d = digits[6] * 10 + digits[7];
      auto date = Date::from_ymd(y, m, d);
      return date ? *date : Date();
    }
    case 'T': {
      auto jd = static_cast<std::int32_t>(u32(raw, 0));
      auto ms = static_cast<std::int32_t>(u32(raw, 4));
      if (jd <= 0) return DateTime();
      // A time outside the 86400000 milliseconds of a day becomes midnight, and the day is kept.
      if (ms < 0 || ms >= 86400000) ms = 0;
      return DateTime(Date::from_julian(jd), ms);
    }
    // Going through a signed 32-bit type first makes 0xFFFFFFFF read as -1 and not as 4294967295.
    case 'I': return static_cast<double>(static_cast<std::int32_t>(u32(raw, 0)));
    case 'Y': {
      // The halves are joined unsigned and the sign applied at the end. The integer counts
      // ten-thousandths, so 12345 is 1.2345.
      auto v = static_cast<std::int64_t>(static_cast<std::uint64_t>(u32(raw, 0)) |
                                         static_cast<std::uint64_t>(u32(raw, 4)) << 32);
      return Value::currency(v);
    }
    case 'B': {
      double v = 0;
      // Copied bytewise because a field may start at any address; NaN and infinities read as 0.
      std::memcpy(&v, raw.data(), 8);
      return std::isfinite(v) ? v : 0.0;
    }
    default: {  // memo block number
      // The text form gives 0 when blank, which is how encode_field() stores block 0.
      if (raw.size() == 4) return static_cast<double>(u32(raw, 0));
      std::string_view t = text::trim(raw);
      std::uint32_t n = 0;
      for (char c : t) {
        if (c < '0' || c > '9') return 0.0;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
      }
      return static_cast<double>(n);
    }
  }
}

void set_text(Value& out, std::string_view bytes) {
  // Assigning into an existing text can reuse its buffer when the same Value is passed for record
  // after record.
  if (out.is_text()) out.text().assign(bytes);
  else out = Value(bytes);
}

// A number field's bytes in the common form: blanks, an optional sign, up to 15 digits with an
// optional point among them, blanks. The digits as an integer divided by a power of ten (both
// exact in a double, the division rounded once) is the nearest double, as from_chars gives;
// nullopt for any other form, which goes the general way.
std::optional<double> plain_decimal(std::string_view raw) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                                       1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t i = 0, n = raw.size();
  while (i < n && raw[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (raw[i] == '-' || raw[i] == '+')) negative = raw[i++] == '-';
  std::uint64_t digits = 0;
  int count = 0, decimals = -1;
  for (; i < n; ++i) {
    char c = raw[i];
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      ++count;
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0 && count > 0) {
      // One point is accepted, and only after a digit: ".5" stops the loop and is left to
      // general_decimal().
      decimals = 0;
    } else {
      break;
    }
  }
  while (i < n && raw[i] == ' ') ++i;
  // `digits` may have wrapped on a long number, but then the count exceeds 15 and it is never
  // used. A blank field has no digits and also goes the general way, where it becomes 0.
  if (i != n || count == 0 || count > 15) return std::nullopt;
  double v = static_cast<double>(digits);
  // "-12.50" arrives here as 1250 with 2 decimals: 1250 / 100 = 12.5, negated on return.
  if (decimals > 0) v /= kPowers[decimals];
  return negative ? -v : v;
}

double general_decimal(std::string_view raw) {
  std::string_view t = text::trim(raw);
  // from_chars() does not accept a leading plus sign.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // Text that does not start with a number gives 0; from_chars() stops at the first character that
  // does not fit, so "12*" gives 12.
  return r.ec == std::errc() && std::isfinite(v) ? v : 0.0;
}

}  // namespace

Value decode_field(const TableHeader& h, const StoredField& f, std::string_view record) {
  Value v;
  decode_field_into(h, f, record, v);
  return v;
}

// The null bit is tested before the bytes, which say nothing about being null. Passing the same
// `out` again lets set_text() keep its buffer.
void decode_field_into(const TableHeader& h, const StoredField& f, std::string_view record, Value& out) {
  if (field_is_null(h, f, record)) {
    out = Value::null();
    return;
  }
  std::string_view raw = record.substr(f.offset, static_cast<std::size_t>(f.def.length));
  switch (f.def.type) {
    case 'C': set_text(out, raw); return;
    case 'V': case 'Q': {  // full, or as long as the last byte says
      if (!bit_set(h, f.length_bit, record)) return set_text(out, raw);
      // The last byte is itself part of the field, so the text can be at most one byte shorter
      // than it: a damaged 200 in a 10-byte field yields 9.
      auto n = std::min<std::size_t>(static_cast<unsigned char>(raw.back()), raw.size() - 1);
      return set_text(out, raw.substr(0, n));
    }
    case 'N': case 'F': {
      auto plain = plain_decimal(raw);
      out.set_number(plain ? *plain : general_decimal(raw));
      return;
    }
    default: out = decode_other(f, raw); return;
  }
}

namespace {

Error mismatch(const FieldSpec& f) { return make_error(text::lit("Tipos de dados incompatíveis: ") + f.name, 12); }

void set_bit(const TableHeader& h, int bit, std::string& record, bool on) {
  // Lets callers clear the bits of a field that has none without asking first.
  if (bit < 0) return;
  auto& byte = record[h.null_flags_offset + static_cast<std::uint32_t>(bit / 8)];
  auto mask = static_cast<char>(1 << (bit % 8));
  byte = static_cast<char>(on ? (byte | mask) : (byte & ~mask));
}

void set_null_bit(const TableHeader& h, const StoredField& f, std::string& record, bool on) {
  set_bit(h, f.null_bit, record, on);
}

// A varchar or varbinary value: cut to the field; a shorter one padded with zeros, its length in
// the last byte and its length bit set.
void encode_variable(const TableHeader& h, const StoredField& f, std::string_view v, std::string& record) {
  auto len = static_cast<std::size_t>(f.def.length);
  auto n = std::min(len, v.size());
  char* raw = &record[f.offset];
  // An empty view may carry a null pointer, which memcpy must not be given.
  if (n) std::memcpy(raw, v.data(), n);
  std::memset(raw + n, 0, len - n);
  // "abc" in a 10-byte field becomes 3 letters, 6 zeros and a 3, with the length bit set. A text
  // that fills the field clears the bit, because its last byte is then content and not a length.
  if (n < len) raw[len - 1] = static_cast<char>(n);
  set_bit(h, f.length_bit, record, n < len);
}

}  // namespace

namespace {

// The fast path of fixed_text, written backwards from `end`: the start of the text, or nullptr
// when the number needs the language's rounding. Within 0.49 of an integer below 2^40, the
// scaled product's rounding error (under 2^-12) cannot carry the value across a half, so the
// nearest integer is the rounding STR() gives; a number nearer a half, or a zero with a sign,
// is left to the language's own rounding.
char* fixed_backwards(char* end, double x, int decimals) {
  static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  if (decimals < 0 || decimals > 12) return nullptr;
  double scaled = x * kPowers[decimals];
  // Written as a negated comparison so that NaN fails it too; it also keeps the cast below in
  // range.
  if (!(std::fabs(scaled) < 1099511627776.0)) return nullptr;
  auto n = static_cast<long long>(scaled + (scaled < 0 ? -0.5 : 0.5));
  // 12.345 with 1 decimal scales to 123.45 and rounds to 123, off by 0.45, so "12.3" is written.
  // With 2 decimals it scales to about 1234.5, too near a half, and goes back to the caller.
  if (std::fabs(scaled - static_cast<double>(n)) >= 0.49 || (n == 0 && std::signbit(x))) return nullptr;
  auto u = static_cast<unsigned long long>(n < 0 ? -n : n);
  char* p = end;
  // Writes exactly `decimals` digits, zeros included, and the loop after the point runs at least
  // once: 5 with 2 decimals comes out as "0.05".
  for (int i = 0; i < decimals; ++i, u /= 10) *--p = static_cast<char>('0' + u % 10);
  if (decimals > 0) *--p = '.';
  do *--p = static_cast<char>('0' + u % 10); while (u /= 10);
  if (n < 0) *--p = '-';
  return p;
}

}  // namespace

// Follows the convention of std::to_chars: the end of the text on success, or value_too_large with
// nothing written. No terminating zero is added.
std::to_chars_result fixed_text(char* first, char* last, double x, int decimals) {
  char buf[48];
  if (const char* start = fixed_backwards(buf + sizeof buf, x, decimals)) {
    // The text was built against the end of `buf`, so its size is the distance from its start to
    // that end.
    auto size = static_cast<std::size_t>(buf + sizeof buf - start);
    if (static_cast<std::size_t>(last - first) < size) return {last, std::errc::value_too_large};
    std::memcpy(first, start, size);
    return {first + size, std::errc()};
  }
  std::string text = expr::format_fixed(x, decimals);  // as STR() and ROUND() round
  if (static_cast<std::size_t>(last - first) < text.size()) return {last, std::errc::value_too_large};
  std::memcpy(first, text.data(), text.size());
  return {first + text.size(), std::errc()};
}

// Stores number text digit by digit, without passing through a double. False means the text is not
// a plain decimal or does not fit as it is, and the caller should convert it to a number and
// encode that.
bool encode_decimal_text(const TableHeader& h, const StoredField& f, std::string_view text, std::string& record) {
  if (f.def.type != 'N' && f.def.type != 'F') return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = text.data();
  const char* end = p + text.size();
  // A plus sign or a blank is not skipped, so it fails the end test further down and gives false.
  bool negative = p < end && *p == '-';
  p += negative;
  while (p < end && *p == '0') ++p;  // leading zeros
  const char* integer = p;
  bool nonzero = false;
  // Leading zeros are gone by now, so a digit found here means the number is not zero.
  for (; p < end && digit(*p); ++p) nonzero = true;
  const auto integer_size = static_cast<std::size_t>(p - integer);
  const char* fraction = p;
  if (p < end && *p == '.') {
    fraction = ++p;
    for (; p < end && digit(*p); ++p) nonzero = nonzero || *p != '0';
  }
  const auto fraction_size = static_cast<std::size_t>(p - fraction);
  // "000" is accepted because skipping its zeros moved `integer`; an empty text, "-" and "." are
  // refused.
  bool any_digit = integer != text.data() + negative || integer_size || fraction_size;  // zeros count too
  if (p != end || !any_digit) return false;
  const auto decimals = static_cast<std::size_t>(f.def.decimals);
  // More decimals than the field, or more digits than a double holds exactly: the number itself
  // decides (rounding, or giving up decimals).
  if (fraction_size > decimals || integer_size + decimals > 15) return false;
  // "-0.00" is stored as "0.00".
  negative = negative && nonzero;  // zero has no sign
  std::size_t size = negative + std::max<std::size_t>(integer_size, 1) + (decimals ? decimals + 1 : 0);
  auto len = static_cast<std::size_t>(f.def.length);
  // Too wide is not yet an overflow: encode_number() may still fit the value by giving up
  // decimals.
  if (size > len) return false;
  // Right-aligned, written from the right: a field is a few bytes, not worth a library call.
  char* field = &record[f.offset];
  char* out = field + len;
  // "-7.5" in a field of 8 with 2 decimals is built from the right: the missing 0, then 5, the
  // point, 7, the sign, and 3 blanks.
  for (std::size_t i = decimals; i > fraction_size; --i) *--out = '0';
  for (const char* q = fraction + fraction_size; q > fraction;) *--out = *--q;
  if (decimals) *--out = '.';
  if (integer_size == 0) *--out = '0';
  for (const char* q = integer + integer_size; q > integer;) *--out = *--q;
  if (negative) *--out = '-';
  while (out > field) *--out = ' ';
  set_null_bit(h, f, record, false);
  return true;
}

// Each type accepts only the kinds of value it names; others are a mismatch, returned before the
// field is changed. Cases that break out share the clearing of the null bit at the end, while
// texts and plain numbers return through helpers that clear it themselves.
Result<void> encode_field(const TableHeader& h, const StoredField& f, const Value& v, std::string& record) {
  char* raw = &record[f.offset];
  auto len = static_cast<std::size_t>(f.def.length);
  if (v.is_null()) {
    // Without a null bit there is nowhere to record the null, so it is refused and not stored as
    // an empty value.
    if (f.null_bit < 0) return make_error("O campo " + f.def.name + text::lit(" não aceita valores nulos"), 1581);
    set_null_bit(h, f, record, true);
    // Clears what an earlier, shorter V or Q value left behind. The field bytes are overwritten as
    // well, so the old value does not linger under the null.
    set_bit(h, f.length_bit, record, false);
    std::memset(raw, f.def.type == 'C' || f.def.type == 'N' || f.def.type == 'F' || f.def.type == 'D' ||
                         f.def.type == 'L' ? ' ' : 0, len);
    return {};
  }
  switch (f.def.type) {
    case 'C':
      if (!v.is_text()) return mismatch(f.def);
      return encode_text(h, f, v.text(), record);
    case 'V': case 'Q':
      if (!v.is_text()) return mismatch(f.def);
      encode_variable(h, f, v.text(), record);
      break;
    case 'N': case 'F':
      if (!v.is_number()) return mismatch(f.def);
      return encode_number(h, f, v.number(), record);
    case 'L':
      if (!v.is_logical()) return mismatch(f.def);
      raw[0] = v.logical() ? 'T' : 'F';
      break;
    case 'D': {
      Date d;
      if (v.is_date()) d = v.date();
      else if (v.is_datetime()) d = v.datetime().date();
      else return mismatch(f.def);
      // Eight blanks are what decode_other() reads back as the empty date.
      if (d.empty()) {
        std::memset(raw, ' ', 8);
        break;
      }
      auto [y, m, day] = d.ymd();  // YYYYMMDD
      // The year is written from its last digit backwards, which pads it with zeros to four
      // places.
      for (int i = 3; i >= 0; --i, y /= 10) raw[i] = static_cast<char>('0' + y % 10);
      raw[4] = static_cast<char>('0' + m / 10), raw[5] = static_cast<char>('0' + m % 10);
      raw[6] = static_cast<char>('0' + day / 10), raw[7] = static_cast<char>('0' + day % 10);
      break;
    }
    case 'T': {
      DateTime t;
      if (v.is_datetime()) t = v.datetime();
      else if (v.is_date()) t = DateTime(v.date(), 0);
      else return mismatch(f.def);
      std::string b(8, '\0');
      put32(b, 0, static_cast<std::uint32_t>(t.date().julian()));
      put32(b, 4, static_cast<std::uint32_t>(t.empty() ? 0 : t.milliseconds()));
      std::memcpy(raw, b.data(), 8);
      break;
    }
    case 'I': {
      if (!v.is_number()) return mismatch(f.def);
      // Rounded before the range test: 2147483647.4 fits, while 2147483647.5 becomes 2147483648
      // and overflows.
      double n = std::round(v.number());
      if (n < -2147483648.0 || n > 2147483647.0) return make_error(text::lit("Estouro numérico: ") + f.def.name, 39);
      std::string b(4, '\0');
      put32(b, 0, static_cast<std::uint32_t>(static_cast<std::int32_t>(n)));
      std::memcpy(raw, b.data(), 4);
      break;
    }
    case 'Y': {
      if (!v.is_number()) return mismatch(f.def);
      // a currency goes in exactly; another number rounded to ten-thousandths
      auto units = v.is_currency() ? std::optional<std::int64_t>(v.currency_units()) : currency_from_number(v.number());
      // currency_from_number() gives no value for a number it cannot express in units, and that is
      // reported as an overflow.
      if (!units) return make_error(text::lit("Estouro numérico: ") + f.def.name, 39);
      auto n = static_cast<std::uint64_t>(*units);
      std::string b(8, '\0');
      put32(b, 0, static_cast<std::uint32_t>(n & 0xFFFFFFFF));
      put32(b, 4, static_cast<std::uint32_t>(n >> 32));
      std::memcpy(raw, b.data(), 8);
      break;
    }
    case 'B': {
      if (!v.is_number()) return mismatch(f.def);
      double n = v.number();
      std::memcpy(raw, &n, 8);
      break;
    }
    default: {  // memo block number
      if (!v.is_number()) return mismatch(f.def);
      auto n = static_cast<std::uint32_t>(v.number());
      if (len == 4) {
        std::string b(4, '\0');
        put32(b, 0, n);
        std::memcpy(raw, b.data(), 4);
      } else {
        char buf[16];
        // The largest 32-bit number has ten digits, so the text is always exactly ten characters
        // wide.
        std::snprintf(buf, sizeof buf, "%10u", n);
        if (n == 0) std::memset(buf, ' ', 10);
        std::memcpy(raw, buf, 10);
      }
    }
  }
  // Reached only after a value was stored; an earlier error return leaves the null bit as it was.
  set_null_bit(h, f, record, false);
  return {};
}

Result<void> encode_number(const TableHeader& h, const StoredField& f, double x, std::string& record) {
  auto overflow = [&] { return make_error(text::lit("Estouro numérico: ") + f.def.name, 39); };
  if (!std::isfinite(x)) return overflow();
  // Right-aligned fixed notation; a number too wide gives up its decimals first, as the runtime
  // does; stars never.
  auto len = static_cast<std::size_t>(f.def.length);
  // The largest double has 309 digits before the point, so even such a number can be written out
  // and then rejected by its width.
  char buf[400];
  auto r = fixed_text(buf, buf + sizeof buf, x, f.def.decimals);  // mostly the fast path
  // 12345.678 in a field of 7 with 2 decimals would be "12345.68", 8 wide, so it is stored as
  // "12346" behind two blanks. 12345678 is too wide even without decimals and is an overflow.
  if (r.ec != std::errc() || r.ptr - buf > f.def.length) r = fixed_text(buf, buf + sizeof buf, x, 0);
  auto n = static_cast<std::size_t>(r.ptr - buf);
  if (r.ec != std::errc() || n > len) return overflow();
  char* raw = &record[f.offset];
  // The record is touched only after the text is known to fit, so an overflow keeps the old
  // contents.
  std::memset(raw, ' ', len - n);
  std::memcpy(raw + (len - n), buf, n);
  set_null_bit(h, f, record, false);
  return {};
}

// Reads the first ten characters as YYYY-MM-DD and ignores what follows, so "2024-02-29 10:00"
// stores 20240229.
bool encode_iso_date(const TableHeader& h, const StoredField& f, std::string_view text, std::string& record) {
  if (f.def.type != 'D' || text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  char digits[8];
  for (std::size_t i = 0, j = 0; i < 10; ++i) {
    if (i == 4 || i == 7) continue;
    if (text[i] < '0' || text[i] > '9') return false;
    digits[j++] = text[i];
  }
  auto number = [&](int at, int count) {
    int n = 0;
    for (int i = at; i < at + count; ++i) n = n * 10 + (digits[i] - '0');
    return n;
  };
  int y = number(0, 4), m = number(4, 2), d = number(6, 2);
  // A date outside the calendar, "0000-00-00" included, answers false and leaves the decision to
  // the caller.
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return false;
  std::memcpy(&record[f.offset], digits, 8);  // YYYYMMDD
  set_null_bit(h, f, record, false);
  return true;
}

Result<void> encode_text(const TableHeader& h, const StoredField& f, std::string_view text, std::string& record) {
  auto len = static_cast<std::size_t>(f.def.length);
  // A longer text is cut to the field without an error; a shorter one is filled with blanks.
  auto n = std::min(len, text.size());
  char* raw = &record[f.offset];
  std::memcpy(raw, text.data(), n);
  std::memset(raw + n, ' ', len - n);
  set_null_bit(h, f, record, false);
  return {};
}

std::string blank_record(const TableHeader& h) {
  // The blank in byte 0 marks the record as not deleted.
  std::string r(h.record_length, ' ');
  for (const auto& f : h.fields) {
    switch (f.def.type) {
      case 'T': case 'I': case 'Y': case 'B':
        std::memset(&r[f.offset], 0, static_cast<std::size_t>(f.def.length));
        break;
      case 'M': case 'G': case 'W':
        // A 10-character memo field keeps its blanks, which already stand for block 0.
        if (f.def.length == 4) std::memset(&r[f.offset], 0, 4);
        break;
      default: break;
    }
  }
  // Must come before the loop below: it clears every null and length bit, and encode_variable()
  // then sets the length bits that mark V and Q fields as empty.
  if (h.null_flags_length) std::memset(&r[h.null_flags_offset], 0, h.null_flags_length);
  if (h.version == 0x32)
    for (const auto& f : h.fields)
      if (f.def.type == 'V' || f.def.type == 'Q') encode_variable(h, f, {}, r);  // empty, not blanks
  return r;
}

}  // namespace keldora::platform::tables
