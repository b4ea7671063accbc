#include "platform/tables/key_order.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace keldora::platform::tables {

namespace {

// The base letter of each Windows-1252 letter, 0 for other bytes.
char base_letter(unsigned char b) {
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  static constexpr const char* kHigh =  // 0xC0 to 0xFF, lower half repeats the upper
      "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTS"
      "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTY";
  if (b >= 0xC0) return kHigh[b - 0xC0];
  switch (b) {
    case 0x83: return 'F';                         // ƒ
    case 0x8A: case 0x9A: return 'S';              // Š š
    case 0x8C: case 0x9C: return 'O';              // Œ œ
    case 0x8E: case 0x9E: return 'Z';              // Ž ž
    case 0x9F: return 'Y';                         // Ÿ
    case 0xAA: return 'A';                         // ª
    case 0xBA: return 'O';                         // º
    case 0xB5: return 'M';                         // µ
    default: return 0;
  }
}

// Weights: NUL (the null marker) and the other controls first, then the hyphen and the dashes,
// the blank, the other signs in byte order, the digits, the letters.
std::array<unsigned char, 256> make_weights() {
  std::array<unsigned char, 256> w{};
  unsigned char next = 0;
  for (int b = 0; b < 0x20; ++b) w[static_cast<std::size_t>(b)] = next++;
  unsigned char hyphen = next++;
  w['-'] = w[0x96] = w[0x97] = hyphen;
  w[' '] = next++;
  auto is_digit = [](int b) { return (b >= '0' && b <= '9') || b == 0xB9 || b == 0xB2 || b == 0xB3; };
  for (int b = 0x21; b < 0x100; ++b)
    if (b != '-' && b != 0x96 && b != 0x97 && !is_digit(b) && !base_letter(static_cast<unsigned char>(b)))
      w[static_cast<std::size_t>(b)] = next++;
  for (int d = 0; d < 10; ++d) w[static_cast<std::size_t>('0' + d)] = static_cast<unsigned char>(next + d);
  w[0xB9] = w['1'], w[0xB2] = w['2'], w[0xB3] = w['3'];  // ¹ ² ³
  next = static_cast<unsigned char>(next + 10);
  for (int b = 0x21; b < 0x100; ++b)
    if (char base = base_letter(static_cast<unsigned char>(b)))
      w[static_cast<std::size_t>(b)] = static_cast<unsigned char>(next + (base - 'A'));
  return w;
}

const std::array<unsigned char, 256> kWeight = make_weights();

// Weights over `n` bytes of both.
int weight_compare(const std::array<unsigned char, 256>& w, const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char wa = w[static_cast<unsigned char>(a[i])], wb = w[static_cast<unsigned char>(b[i])];
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  return 0;
}

// The first of `n` bytes where a and b differ (n when none), eight at a time: equal bytes weigh
// the same, so weights are looked up only from there.
std::size_t first_difference(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Collated comparison of `n` bytes: the weights decide, and between equal weights the first
// byte that differs.
int collated_compare(const std::array<unsigned char, 256>& w, const char* a, const char* b, std::size_t n) {
  std::size_t i = first_difference(a, b, n);
  if (i == n) return 0;
  int by_bytes = static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  if (int c = weight_compare(w, a + i, b + i, n - i)) return c;
  return by_bytes;
}

}  // namespace

unsigned char key_weight(char c) { return kWeight[static_cast<unsigned char>(c)]; }

bool same_weights(std::string_view a, std::string_view b) {
  return a.size() == b.size() && weight_compare(kWeight, a.data(), b.data(), a.size()) == 0;
}

int compare_collated_keys(const IndexTag& tag, std::string_view a, std::string_view b) {
  std::size_t skip = tag.null_prefix && !a.empty() && !b.empty() ? 1 : 0;
  if (skip && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]) ? -1 : 1;
  std::size_t n = std::min(a.size(), b.size());
  const auto& w = tag.weights ? *tag.weights : kWeight;
  if (a.size() == b.size()) return collated_compare(w, a.data() + skip, b.data() + skip, n - skip);
  if (int c = weight_compare(w, a.data() + skip, b.data() + skip, n - skip)) return c;
  return a.size() < b.size() ? -1 : 1;
}

int compare_collated_seek(const IndexTag& tag, std::string_view key, std::string_view seek) {
  std::string_view head = key.substr(0, seek.size());
  std::size_t skip = tag.null_prefix && !head.empty() && !seek.empty() ? 1 : 0;
  if (skip && head[0] != seek[0]) return static_cast<unsigned char>(head[0]) < static_cast<unsigned char>(seek[0]) ? -1 : 1;
  std::size_t n = head.size() - skip;
  std::size_t i = first_difference(head.data() + skip, seek.data() + skip, n);
  if (i < n) {
    if (int c = weight_compare(tag.weights ? *tag.weights : kWeight, head.data() + skip + i, seek.data() + skip + i, n - i))
      return c;
  }
  return head.size() < seek.size() ? -1 : 0;
}

KeyOrder stored_order(const IndexTag& tag) {
  if (tag.fill != ' ') return KeyOrder::Bytes;
  IndexTag as_collated;  // the tag's shape without its entries
  as_collated.null_prefix = tag.null_prefix;
  as_collated.fill = tag.fill;
  as_collated.weights = tag.weights;
  as_collated.order = KeyOrder::Collated;
  const auto& e = tag.entries;
  for (std::size_t i = 1; i < e.size(); ++i) {
    if (compare_keys(as_collated, e[i - 1].key, e[i].key) > 0) {
      bool in_bytes = true;
      for (std::size_t j = 1; j < e.size() && in_bytes; ++j) in_bytes = e[j - 1].key <= e[j].key;
      return in_bytes ? KeyOrder::Bytes : KeyOrder::Collated;
    }
  }
  return KeyOrder::Collated;
}

}  // namespace keldora::platform::tables
