/*
 * Turns the bytes of a script into Windows-1252 text, converting only when the whole input is
 * valid UTF-8. `script_text` validates everything first, so the later helpers can index into a
 * sequence without bounds checks of their own. It then passes one line at a time to
 * `convert_line`, which appends to a shared output and follows quotes and comments to decide what
 * an unmappable character means. The first failing line ends the conversion, and the partial
 * output is discarded.
 */
#include "script_text.h"

#include <cctype>
#include <cstdio>

#include "platform/text/text.h"

namespace keldora::apps {

namespace {

namespace text = platform::text;
using platform::make_error;
using platform::Result;

// Bytes of the UTF-8 sequence led by `lead`; 0 for a byte that cannot lead one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only lead overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The code point of one valid sequence.
unsigned code_point(std::string_view seq) {
  // Indexed by sequence length, so entry 0 is unused. For the bytes C3 A3, 0xC3 & 0x1F gives 3,
  // and 3 << 6 | 0x23 gives 0xE3, that is U+00E3.
  static constexpr unsigned kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  unsigned cp = static_cast<unsigned char>(seq[0]) & kLeadMask[seq.size()];
  for (std::size_t k = 1; k < seq.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(seq[k]) & 0x3F);
  return cp;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequence_length(static_cast<unsigned char>(s[i]));
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    // the shortest form only, and no surrogates
    auto b1 = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
    // For a one-byte sequence at the very end `b1` is the lead itself, which is harmless because
    // the tests below concern multi-byte leads only. The 0xF4 test keeps out values past U+10FFFF:
    // F4 90 80 80 would be U+110000.
    auto lead = static_cast<unsigned char>(s[i]);
    if ((lead == 0xE0 && b1 < 0xA0) || (lead == 0xED && b1 >= 0xA0) || (lead == 0xF0 && b1 < 0x90) ||
        (lead == 0xF4 && b1 >= 0x90))
      return false;
    i += n;
  }
  return true;
}

// NOTE must be followed by a blank, a tab or the end of the line, so `NOTES = 1` is still code.
bool comment_line(std::string_view line) {
  std::string_view t = text::ltrim(line);
  while (!t.empty() && t.front() == '\t') t = text::ltrim(t.substr(1));
  return (!t.empty() && t.front() == '*') ||
         (t.size() >= 4 && text::iequals(t.substr(0, 4), "NOTE") && (t.size() == 4 || t[4] == ' ' || t[4] == '\t'));
}

// One line, `number` for the error. Quotes are tracked as the expression language reads them: a
// `[` opens a text unless it follows an operand (a subscript).
Result<void> convert_line(std::string_view line, std::size_t number, std::string& out) {
  // All quote and comment state starts afresh here, so neither an open text nor a comment carries
  // over to the next line.
  bool whole_comment = comment_line(line);
  char close = 0;  // the end of the text literal we are in
  bool comment = whole_comment;
  char last = ' ';  // the last character outside blanks, for `[`
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    std::size_t n = sequence_length(static_cast<unsigned char>(c));
    if (n > 1) {
      auto converted = text::from_utf8_exact(line.substr(i, n));
      if (converted) {
        out += *converted;
      } else if (comment) {
        // One `?` stands for the whole sequence, so a three-byte character shrinks to one byte.
        out += '?';
      } else {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", code_point(line.substr(i, n)));
        return make_error("Linha " + std::to_string(number) + ": o caractere " + code + text::lit(" não existe no Windows-1252") +
                              (close ? " (num texto)" : ""),
                          10);
      }
      // A non-ASCII letter counts as an operand, so a `[` right after it is read as a subscript.
      last = 'a';
      i += n;
      continue;
    }
    out += c;
    if (!comment) {
      if (close) {
        // A doubled quote needs no case of its own: in `"a""b"` the second quote closes the text
        // and the third opens it again.
        if (c == close) close = 0, last = '"';
      } else if (c == '"' || c == '\'') {
        close = c;
      } else if (c == '[' && !(std::isalnum(static_cast<unsigned char>(last)) || last == '_' || last == ']' || last == ')')) {
        // In `x[1]` the last character is `x`, so no text opens; in `y = [abc]` it is `=`, so the
        // text runs to the `]`.
        close = ']';
      } else if (c == '&' && i + 1 < line.size() && line[i + 1] == '&') {
        // Reached only outside a text, so `&&` within quotes starts no comment.
        comment = true;
      } else if (c != ' ' && c != '\t') {
        last = c;
      }
    }
    ++i;
  }
  return {};
}

}  // namespace

platform::Result<std::string> script_text(std::string_view bytes) {
  // A single invalid byte makes the whole input pass through unchanged, including any parts that
  // would be valid UTF-8.
  if (!valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t number = 1;
  // `<=` gives the piece after the last newline its own pass, even when it is empty. For "a\nb"
  // the starts are 0 and 2, then 4 ends the loop; a newline is written only where the input had
  // one.
  for (std::size_t start = 0; start <= bytes.size(); ++number) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (auto r = convert_line(bytes.substr(start, end - start), number, out); !r) return r.error();
    if (end < bytes.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace keldora::apps
