#pragma once
// Field descriptions of tables and result sets, and the field-list text that creates them:
// "(refer C(14), vr C(2), qtd N(10,3), dtemi D, obs M NULL)".
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/result.h"

namespace keldora::platform::tables {

struct FieldSpec {
  std::string name;    // upper case, at most 10 characters in a table file
  char type = 'C';     // C N F L D T I Y B M G W, V (varchar) and Q (varbinary)
  int length = 0;      // 0: the type's own length (D 8, T 8, I 4, Y 8, B 8, M/G/W 4, L 1)
  int decimals = 0;
  bool nullable = false;
  bool autoincrement = false;  // I only: next value and step live in the table header
  bool binary = false;         // C/M NOCPTRANS
  bool operator==(const FieldSpec&) const = default;
};

// Fills in the lengths a type fixes and upper-cases the name; fails for an unknown type or a
// length the type cannot hold.
Result<FieldSpec> normalized(FieldSpec field);

// Parses a field list, with or without the surrounding parentheses. Types may be written as a
// letter or a word (Character, Numeric, Date, Memo, Integer, ...); NULL / NOT NULL, NOCPTRANS and
// AUTOINC follow the type.
Result<std::vector<FieldSpec>> parse_field_list(std::string_view text);

}  // namespace keldora::platform::tables
