// The fast ways of writing numbers and dates into fields against the plain ones: whatever the
// input, a text the fast way takes gives the bytes its number or date gives, and a double in
// fixed notation reads as STR() and ROUND() write it (the language's rounding, half away from zero).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/expr/numbers.h"
#include "platform/tables/dbf_format.h"

namespace {

using namespace keldora::platform;
using namespace keldora::platform::tables;

const TableHeader& header() {
  static const TableHeader h = *make_header(
      *parse_field_list("(a N(12,2) NULL, b N(10,3), c N(5), d N(20,12), e N(4,2), f N(20), g D NULL)"), {2026, 12, 22});
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const TableHeader& h = header();
  const StoredField& f = h.fields[data[0] % h.fields.size()];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string fast = blank_record(h), plain = fast;
  if (f.def.type == 'D') {
    if (encode_iso_date(h, f, text, fast)) {
      int y = std::atoi(text.substr(0, 4).c_str()), m = std::atoi(text.substr(5, 2).c_str()),
          d = std::atoi(text.substr(8, 2).c_str());
      auto date = Date::from_ymd(y, m, d);
      if (!date || !encode_field(h, f, Value(*date), plain) || fast != plain) std::abort();
    } else if (fast != blank_record(h)) {
      std::abort();
    }
  } else if (encode_decimal_text(h, f, text, fast)) {
    char* end = nullptr;
    double x = std::strtod(text.c_str(), &end);
    if (x == 0) x = 0;  // a server's zero has no sign
    if (*end != '\0' || !encode_field(h, f, Value(x), plain) || fast != plain) std::abort();
  } else if (fast != blank_record(h)) {
    std::abort();
  }

  if (size >= 9) {
    double x;
    std::memcpy(&x, data + 1, 8);
    if (std::isfinite(x)) {
      char a[400];
      int decimals = data[0] % 16;
      auto r = fixed_text(a, a + sizeof a, x, decimals);
      const std::string language = expr::format_fixed(x, decimals);
      if ((r.ec == std::errc()) != (language.size() <= sizeof a)) std::abort();
      if (r.ec == std::errc() && std::string(a, r.ptr) != language) std::abort();
    }
  }
  return 0;
}
