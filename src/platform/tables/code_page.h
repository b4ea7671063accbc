#pragma once
// A table's code page (the mark in byte 29 of its header) against the program's Windows-1252:
// text of character and memo fields is converted on reading and back on writing, through iconv. A
// table without a mark, or marked 1252, needs nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/result.h"

namespace keldora::platform::tables {

class CodePage {
 public:
  // The code page of a mark; nullptr for Windows-1252 itself (0x00, 0x03) and for a mark this
  // program does not know, whose bytes are then taken as they are.
  static const CodePage* for_mark(std::uint8_t mark);

  int number() const { return number_; }
  // The table's bytes as Windows-1252; a character Windows-1252 lacks reads as '?'.
  std::string to_windows(std::string_view table_bytes) const;
  // Windows-1252 text as the table's bytes; nullopt when a character has no place in the table's
  // code page.
  std::optional<std::string> from_windows(std::string_view text) const;
  // The collation weights of the table's bytes, by the character each stands for (single-byte
  // code pages; nullptr for the others, compared by their bytes).
  const std::array<unsigned char, 256>* weights() const { return weights_ ? &*weights_ : nullptr; }

  CodePage(int number, const char* iconv_name, bool single_byte);

 private:
  int number_;
  const char* iconv_name_;
  std::optional<std::array<unsigned char, 256>> weights_;
};

// The error of a text that the table's code page cannot hold, naming the field.
Error not_in_code_page(const CodePage& cp, std::string_view field);

}  // namespace keldora::platform::tables
