/*
 * Case mapping, file-name patterns, comparison and trimming on single-byte text, one char per
 * character. Both case-insensitive paths, iequals and the glob matcher, fold through to_upper, so
 * a change there alters matching too. The comparisons work on raw bytes and keep case. The trim
 * functions return views into the caller's storage, which must outlive them.
 */
#include "platform/text/text.h"

namespace keldora::platform::text {

char to_upper(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  // In this range the lower-case letter sits 32 above its capital, so 0xE9 becomes 0xC9. Without
  // the 0xF7 exception the division sign would turn into the multiplication sign; 0xFF needs its
  // own case because subtracting 32 would give 0xDF, ß.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  switch (b) {
    case 0x9A: return static_cast<char>(0x8A);  // š
    case 0x9C: return static_cast<char>(0x8C);  // œ
    case 0x9E: return static_cast<char>(0x8E);  // ž
    case 0xFF: return static_cast<char>(0x9F);  // ÿ
    default: return c;
  }
}

char to_lower(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 32);
  switch (b) {
    case 0x8A: return static_cast<char>(0x9A);
    case 0x8C: return static_cast<char>(0x9C);
    case 0x8E: return static_cast<char>(0x9E);
    case 0x9F: return static_cast<char>(0xFF);
    default: return c;
  }
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_upper(c);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  // Equal lengths also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_upper(a[i]) != to_upper(b[i])) return false;
  return true;
}

bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

namespace {
// Classic glob with backtracking on the last '*'; linear in practice.
bool glob(std::string_view p, std::string_view n) {
  std::size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || to_upper(p[pi]) == to_upper(n[ni]))) {
      ++pi, ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last '*' takes one more character and matching restarts behind it. With
      // "*ab" against "aab", the star first takes nothing, 'b' fails on the second 'a', then the
      // star takes one 'a' and the rest fits.
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}
}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  // "name.*" also matches "name" without an extension, as Windows does.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos &&
      glob(pattern.substr(0, pattern.size() - 2), name))
    return true;
  // "*." matches only names without an extension.
  if (pattern.size() >= 2 && pattern.back() == '.' && has_wildcards(pattern)) {
    // The final dot is dropped before matching, so "*." tests "README" against "*" and rejects
    // "a.txt" for its dot.
    return name.find('.') == std::string_view::npos &&
           glob(pattern.substr(0, pattern.size() - 1), name);
  }
  return glob(pattern, name);
}

bool equal_as_far(std::string_view left, std::string_view right) {
  for (std::size_t i = 0; i < right.size(); ++i) {
    // Only the right side's length counts, so the order of arguments matters: "ABC" against "AB"
    // is true, "AB" against "ABC" is false.
    char l = i < left.size() ? left[i] : ' ';
    if (l != right[i]) return false;
  }
  return true;
}

int compare(std::string_view left, std::string_view right) {
  std::size_t n = left.size() > right.size() ? left.size() : right.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned bytes put accented letters after ASCII; a signed char would sort them first.
    // Because of the blank fill, "AB" and "AB  " compare as 0 though exact_equal tells them apart.
    auto l = static_cast<unsigned char>(i < left.size() ? left[i] : ' ');
    auto r = static_cast<unsigned char>(i < right.size() ? right[i] : ' ');
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

std::string_view ltrim(std::string_view s) {
  auto p = s.find_first_not_of(' ');
  return p == std::string_view::npos ? std::string_view{} : s.substr(p);
}
std::string_view rtrim(std::string_view s) {
  auto p = s.find_last_not_of(' ');
  return p == std::string_view::npos ? std::string_view{} : s.substr(0, p + 1);
}
std::string_view trim(std::string_view s) { return rtrim(ltrim(s)); }

}  // namespace keldora::platform::text
