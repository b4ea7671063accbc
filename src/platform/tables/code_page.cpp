/*
 * Converts table text between a code page and Windows-1252, using UTF-8 as the middle step through
 * iconv. Both directions hand back plain ASCII without opening iconv. for_mark() returns pointers
 * into one static map, so they stay valid while the program runs and nobody frees them. The
 * constructor calls to_windows() itself to derive the collation weights, so the number and iconv
 * name have to be in place first.
 */
#include "platform/tables/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <map>

#include "platform/tables/key_order.h"
#include "platform/text/text.h"

namespace keldora::platform::tables {

namespace {

// One byte of 0x80 or above sends the whole text through iconv; an empty text counts as ASCII.
bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The whole text through iconv; nullopt when a character has no place in the target or the input
// is not valid in the source.
std::optional<std::string> convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // A UTF-8 character takes at most four bytes, so four per input byte is enough: 10 bytes of
  // input get 48 of room. If it did run out, iconv would return -1 and the result would be
  // nullopt.
  std::string out(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  std::size_t r = ::iconv(cd, &src, &src_left, &dst, &dst_left);
  ::iconv_close(cd);
  // A failed conversion may have written part of the text already; that part is dropped, never
  // returned.
  if (r == static_cast<std::size_t>(-1) || src_left != 0) return std::nullopt;
  // dst_left is the unused tail, so the difference is the converted length.
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace

CodePage::CodePage(int number, const char* iconv_name, bool single_byte) : number_(number), iconv_name_(iconv_name) {
  if (!single_byte) return;
  std::array<unsigned char, 256> w{};
  for (int b = 0; b < 256; ++b) {
    // A byte whose character Windows-1252 lacks comes back as '?' and takes the weight of '?'.
    // Double-byte pages returned earlier, which leaves weights() null for them.
    std::string windows = to_windows(std::string(1, static_cast<char>(b)));
    w[static_cast<std::size_t>(b)] = key_weight(windows.empty() ? '?' : windows[0]);
  }
  weights_ = w;
}

const CodePage* CodePage::for_mark(std::uint8_t mark) {
  struct Known { std::uint8_t mark; int number; const char* name; bool single; };
  static const Known kKnown[] = {
      {0x01, 437, "CP437", true},   {0x02, 850, "CP850", true},   {0x64, 852, "CP852", true},
      {0x65, 866, "CP866", true},   {0x66, 865, "CP865", true},   {0x67, 861, "CP861", true},
      {0x6A, 737, "CP737", true},   {0x6B, 857, "CP857", true},   {0x7C, 874, "CP874", true},
      {0x7D, 1255, "CP1255", true}, {0x7E, 1256, "CP1256", true}, {0xC8, 1250, "CP1250", true},
      {0xC9, 1251, "CP1251", true}, {0xCA, 1254, "CP1254", true}, {0xCB, 1253, "CP1253", true},
      {0x78, 950, "CP950", false},  {0x79, 949, "CP949", false},  {0x7A, 936, "CP936", false},
      {0x7B, 932, "CP932", false}};
  // Built on the first call and not changed afterwards, which is what keeps the returned addresses
  // stable.
  static const std::map<std::uint8_t, CodePage> pages = [] {
    std::map<std::uint8_t, CodePage> m;
    for (const auto& k : kKnown) m.emplace(k.mark, CodePage(k.number, k.name, k.single));
    return m;
  }();
  auto it = pages.find(mark);
  return it == pages.end() ? nullptr : &it->second;
}

std::string CodePage::to_windows(std::string_view table_bytes) const {
  if (ascii(table_bytes)) return std::string(table_bytes);
  auto utf8 = convert("UTF-8", iconv_name_, table_bytes);
  if (!utf8) {  // bytes the code page does not define: each as it is, where it can
    std::string out;
    for (char c : table_bytes) {
      auto one = convert("UTF-8", iconv_name_, std::string_view(&c, 1));
      out += one ? text::from_utf8(*one).text : std::string("?");
    }
    return out;
  }
  return text::from_utf8(*utf8).text;
}

std::optional<std::string> CodePage::from_windows(std::string_view text) const {
  if (ascii(text)) return std::string(text);
  // One character without a place fails the whole text, so the caller gets an error to report and
  // not a silently altered value.
  return convert(iconv_name_, "UTF-8", text::to_utf8(text));
}

Error not_in_code_page(const CodePage& cp, std::string_view field) {
  return make_error(text::lit("O campo ") + std::string(field) + text::lit(" tem caracteres que a página de código ") +
                        std::to_string(cp.number()) + text::lit(" da tabela não tem"),
                    12);
}

}  // namespace keldora::platform::tables
