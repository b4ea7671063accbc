#pragma once
// Index keys as bytes that sort as the values do: text padded with blanks, integers as four
// big-endian bytes with the sign bit flipped, numbers, dates and datetimes as eight bytes of a
// transformed double; a key over one nullable field starts with 0x80 (0x00 for null).
#include <cstdint>
#include <string>

#include "platform/value/value.h"

namespace keldora::platform::tables {

enum class KeyKind { Text, Integer, Number, Date, DateTime, Logical };

struct KeyShape {
  KeyKind kind = KeyKind::Text;
  std::uint16_t length = 0;  // bytes of the value part
  bool null_prefix = false;
  std::uint16_t stored_length() const { return static_cast<std::uint16_t>(length + (null_prefix ? 1 : 0)); }
  char fill() const { return kind == KeyKind::Text || kind == KeyKind::Logical ? ' ' : '\0'; }
};

// The shape of keys whose values look like `sample` (the key of a blank record).
KeyShape shape_of(const Value& sample, bool integer_field, bool null_prefix);
// Encodes a value; nullopt-like failure is a value of another kind (error 12 by the caller).
bool encode_key(const Value& v, const KeyShape& shape, std::string& out);
// The bytes a SEEK compares: for text only as many bytes as the value has (a partial key).
bool encode_seek_key(const Value& v, const KeyShape& shape, std::string& out);

}  // namespace keldora::platform::tables
