/*
 * Turns values into byte strings whose unsigned byte order follows the order of the values.
 * shape_of() picks a kind and length from a sample, and the two encoders then share one path:
 * clear the output, handle null, add the optional prefix byte, append the value's bytes. They
 * differ in whether short text is padded, and both return false when the value does not suit the
 * shape's kind.
 */
#include "platform/tables/index_key.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace keldora::platform::tables {

namespace {

// Non-negative numbers get the sign bit set and negative ones have their bits complemented, so a
// larger magnitude below zero sorts lower: 1.0 (3FF0...) becomes BFF0..., and -1.0 (BFF0...)
// becomes 400F....
void put_double(double d, std::string& out) {
  std::uint64_t bits = 0;
  if (d == 0) d = 0;  // -0 sorts as 0
  std::memcpy(&bits, &d, 8);
  bits = (bits & 0x8000000000000000ULL) ? ~bits : bits ^ 0x8000000000000000ULL;
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(bits >> (8 * i) & 0xFF));
}

bool value_bytes(const Value& v, const KeyShape& s, std::string& out, bool partial) {
  switch (s.kind) {
    case KeyKind::Text: {
      if (!v.is_text()) return false;
      std::string t = v.text().substr(0, s.length);
      // With a length of 5, "AB" is stored with three blanks after it; a partial key stays at two
      // bytes, so it can match longer text that begins with it.
      if (!partial) t.resize(s.length, ' ');
      out += t;
      return true;
    }
    case KeyKind::Logical:
      if (!v.is_logical()) return false;
      out.push_back(v.logical() ? 'T' : 'F');
      return true;
    case KeyKind::Integer: {
      if (!v.is_number()) return false;
      // The number is rounded to a whole one first. Flipping the sign bit puts -1 (7FFFFFFF) below
      // 0 (80000000) and 5 (80000005) above it.
      auto n = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v.number()))) ^ 0x80000000u;
      for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>(n >> (8 * i) & 0xFF));
      return true;
    }
    case KeyKind::Number:
      if (!v.is_number()) return false;
      put_double(v.number(), out);
      return true;
    case KeyKind::Date:
      if (v.is_date()) put_double(v.date().julian(), out);
      else if (v.is_datetime()) put_double(v.datetime().date().julian(), out);
      else return false;
      return true;
    case KeyKind::DateTime:
      // The time of day becomes a fraction of the day: noon is 43200000 ms and adds 0.5. A plain
      // date encodes like midnight of that day.
      if (v.is_datetime()) put_double(v.datetime().date().julian() + v.datetime().milliseconds() / 86400000.0, out);
      else if (v.is_date()) put_double(v.date().julian(), out);
      else return false;
      return true;
  }
  return false;
}

bool encode(const Value& v, const KeyShape& s, std::string& out, bool partial) {
  out.clear();
  // The runtime's null marker: every byte zero (a prefixed key's first byte too), so a null key
  // sorts first and is never the key of "" or of 0.
  if (v.is_null()) {
    out.assign(s.stored_length(), '\0');
    return true;
  }
  if (s.null_prefix) out.push_back(static_cast<char>(0x80));
  return value_bytes(v, s, out, partial);
}

}  // namespace

KeyShape shape_of(const Value& sample, bool integer_field, bool null_prefix) {
  KeyShape s;
  s.null_prefix = null_prefix;
  switch (sample.type()) {
    case Value::Type::Text: s.kind = KeyKind::Text; s.length = static_cast<std::uint16_t>(std::min<std::size_t>(sample.text().size(), 240)); break;
    case Value::Type::Logical: s.kind = KeyKind::Logical; s.length = 1; break;
    case Value::Type::Date: s.kind = KeyKind::Date; s.length = 8; break;
    case Value::Type::DateTime: s.kind = KeyKind::DateTime; s.length = 8; break;
    default:
      s.kind = integer_field ? KeyKind::Integer : KeyKind::Number;
      s.length = integer_field ? 4 : 8;
  }
  // An empty sample text would otherwise give keys of no bytes, which could not be told apart.
  if (s.length == 0) s.length = 1;
  return s;
}

bool encode_key(const Value& v, const KeyShape& s, std::string& out) { return encode(v, s, out, false); }
bool encode_seek_key(const Value& v, const KeyShape& s, std::string& out) { return encode(v, s, out, true); }

}  // namespace keldora::platform::tables
