#pragma once
// Internal text is std::string holding Windows-1252 bytes, one byte per character, as the suite's
// files and fixed-width records are. UTF-8 appears only at the edges (terminal, XML, drivers) and
// in source literals, which pass through lit() at their point of use.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace keldora::platform::text {

// Windows-1252 to UTF-8. Every byte maps: the five bytes that the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of the same number, as Windows does, so
// the conversion round-trips all 256 bytes.
std::string to_utf8(std::string_view cp1252);

// UTF-8 to Windows-1252.
struct Conversion {
  std::string text;          // converted text; each character that had no byte is replaced_by
  std::size_t unmappable{};  // characters (or invalid UTF-8 sequences) that had no byte
  std::size_t first_unmappable{std::string::npos};  // byte offset in the input of the first one
};
Conversion from_utf8(std::string_view utf8, char replaced_by = '?');
// Strict form: no value when any character has no Windows-1252 byte or the input is not UTF-8.
std::optional<std::string> from_utf8_exact(std::string_view utf8);

// A UTF-8 source literal as internal text. A literal that the code page cannot hold is a
// programming error and stops the program with a message.
std::string lit(std::string_view utf8);

// Upper and lower case as the runtime does them in Windows-1252: ASCII letters, the accented
// letters À-Þ / à-þ (except × and ÷), Š/š, Œ/œ, Ž/ž and Ÿ/ÿ. ß and µ have no other case.
char to_upper(char c);
char to_lower(char c);
std::string upper(std::string_view s);
std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);  // equal ignoring case (the rule above)

// Windows file-name patterns: '*' any run of characters, '?' one character, compared ignoring
// case. "*.*" matches every name, also one without a dot; a pattern ending in "." after a
// wildcard matches only names without an extension.
bool wildcard_match(std::string_view pattern, std::string_view name);
bool has_wildcards(std::string_view s);

// The runtime's text comparison. equal_as_far(): `=`, which compares as far as the right side
// reaches (a shorter left side counts as filled with blanks), so an empty right side matches
// anything. exact_equal(): `==`.
bool equal_as_far(std::string_view left, std::string_view right);
inline bool exact_equal(std::string_view left, std::string_view right) { return left == right; }
// Ordering of the runtime (byte order, the shorter side filled with blanks): <0, 0, >0.
int compare(std::string_view left, std::string_view right);

// Blanks: ALLTRIM, LTRIM, RTRIM (blanks only, code 32).
std::string_view trim(std::string_view s);
std::string_view ltrim(std::string_view s);
std::string_view rtrim(std::string_view s);

}  // namespace keldora::platform::text
