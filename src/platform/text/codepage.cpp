/*
 * Converts between Windows-1252 and UTF-8 by way of Unicode code points. Outward, each byte goes
 * through code_point and append_utf8; inward, decode and byte_for feed from_utf8, which replaces
 * and counts what fails. The strict from_utf8_exact and lit build on that count. Only bytes
 * 0x80-0x9F need the table, as the others equal their code points.
 */
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/text/text.h"

namespace keldora::platform::text {
namespace {

// Code points of bytes 0x80-0x9F; the undefined bytes keep their own number (C1 controls).
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t code_point(unsigned char b) {
  return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char32_t{b};
}

std::optional<unsigned char> byte_for(char32_t cp) {
  // Code points 0x80-0x9F must go through the table: U+0081 is found there, but U+0085 is not and
  // gives no value, since byte 0x85 stands for U+2026.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Three bytes are enough because the input comes from code_point, whose largest value is
    // 0x2122. For example, 0x20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i] and advances i past it. Invalid input (a stray or
// truncated sequence, an overlong form, a surrogate) yields nullopt and skips one byte.
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) { ++i; return b0; }
  int extra = (b0 >= 0xC2 && b0 < 0xE0) ? 1 : (b0 >= 0xE0 && b0 < 0xF0) ? 2
            : (b0 >= 0xF0 && b0 < 0xF5) ? 3 : 0;
  if (extra == 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return std::nullopt;
  }
  // The mask keeps the lead byte's payload: five bits for one continuation byte, four for two,
  // three for three.
  char32_t cp = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) { ++i; return std::nullopt; }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // The minimum for each length catches overlong forms the lead byte lets through, such as E0 80
  // 80, which decodes to 0 where at least 0x800 is required.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

}  // namespace

std::string to_utf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size() + cp1252.size() / 4);
  for (char c : cp1252) append_utf8(out, code_point(static_cast<unsigned char>(c)));
  return out;
}

Conversion from_utf8(std::string_view utf8, char replaced_by) {
  Conversion result;
  result.text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    // Saved first because decode moves i. A valid character without a byte costs one replacement,
    // but a broken sequence is skipped bytewise: a trailing E2 82 counts as two.
    std::size_t start = i;
    auto cp = decode(utf8, i);
    auto byte = cp ? byte_for(*cp) : std::nullopt;
    if (byte) {
      result.text += static_cast<char>(*byte);
    } else {
      if (result.unmappable++ == 0) result.first_unmappable = start;
      result.text += replaced_by;
    }
  }
  return result;
}

std::optional<std::string> from_utf8_exact(std::string_view utf8) {
  auto c = from_utf8(utf8);
  // The count decides, not the text, since a '?' in the input is legitimate.
  if (c.unmappable) return std::nullopt;
  return std::move(c.text);
}

std::string lit(std::string_view utf8) {
  auto c = from_utf8_exact(utf8);
  if (!c) {
    std::fprintf(stderr, "literal not representable in Windows-1252: %.*s\n",
                 static_cast<int>(utf8.size()), utf8.data());
    std::abort();
  }
  return std::move(*c);
}

}  // namespace keldora::platform::text
