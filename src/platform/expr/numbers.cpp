/*
 * Rounds numbers on their decimal digits instead of by binary arithmetic. decompose() turns a
 * double into a Decimal, round_decimal() shortens it, and then to_text() writes it out or
 * round_places() reads it back as a double. str_into() builds on format_fixed() and tries fewer
 * decimals until the text fits its width. val() goes the other way, from text to number.
 * Infinities and NaN must be sorted out before decompose(), which expects an exponent in the text
 * it takes apart.
 */
#include "platform/expr/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace keldora::platform::expr {

namespace {

// value = 0.DIGITS x 10^point, digits without leading or trailing zeros.
struct Decimal {
  bool negative = false;
  // Empty for zero, whatever `negative` says.
  std::string digits;
  // May be negative or larger than the number of digits: 0.05 is "5" with point -1, and 1200 is
  // "12" with point 4.
  int point = 0;
};

Decimal decompose(double value) {
  Decimal d;
  // signbit() also sees the sign of -0.0; to_text() and round_places() drop it when there are no
  // digits.
  d.negative = std::signbit(value);
  value = std::fabs(value);
  if (value == 0) return d;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  auto e = s.find('e');
  std::string_view mantissa = s.substr(0, e);
  int exponent = 0;
  // from_chars() accepts a minus but no plus, so the '+' of "2.675e+00" is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  for (char c : mantissa)
    if (c != '.') d.digits.push_back(c);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Scientific notation has one digit before the point and Decimal has none: 2.675 becomes "2675"
  // with point 1.
  d.point = exponent + 1;
  return d;
}

// Keeps `places` digits after the decimal point, rounding half away from zero.
void round_decimal(Decimal& d, int places) {
  // For 2.675 and 2 places this is 1 + 2 = 3: the digit at index 3 is '5', so "267" goes up to
  // "268", which is 2.68.
  int keep = d.point + places;  // digits to keep
  if (keep >= static_cast<int>(d.digits.size())) return;
  // The value is below a tenth of the last place kept, so it rounds to zero. With `keep` at 0 the
  // first digit still decides: 0.006 to 2 places becomes 0.01.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
      d.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    // The carry ran through all the digits: 9.99 to 1 place goes from "99" to "00" to "100" with
    // point 2, which is 10.
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    } else {
      ++d.digits[static_cast<std::size_t>(i)];
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

char digit_at(const Decimal& d, int index) {  // index 0 is the first digit after the point shift
  // Zeros stand in on both sides of the digits. For 0.05 the first decimal asks for index -1 and
  // gets '0', the second gets the '5'.
  return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(index)] : '0';
}

std::string to_text(const Decimal& d, int places) {
  std::string out;
  if (d.negative && !d.digits.empty()) out.push_back('-');
  if (d.point <= 0) {
    out.push_back('0');
  } else {
    for (int i = 0; i < d.point; ++i) out.push_back(digit_at(d, i));
  }
  if (places > 0) {
    out.push_back('.');
    for (int i = 0; i < places; ++i) out.push_back(digit_at(d, d.point + i));
  }
  return out;
}

}  // namespace

std::string format_fixed(double value, int places) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf");
  if (places < 0) places = 0;
  Decimal d = decompose(value);
  round_decimal(d, places);
  return to_text(d, places);
}

double round_places(double value, int places) {
  if (!std::isfinite(value)) return value;
  Decimal d = decompose(value);
  round_decimal(d, places);
  // A plain zero, so that -0.4 rounded to 0 places does not come back as -0.0.
  if (d.digits.empty()) return 0.0;
  // Reading the digits back gives the double nearest to the rounded decimal: 1250 with places -2
  // becomes "0.13e4", which is 1300.
  std::string s = d.negative ? "-0." : "0.";
  s += d.digits;
  s += "e" + std::to_string(d.point);
  return std::strtod(s.c_str(), nullptr);
}

std::string shortest(double value) {
  if (value == 0) return "0";
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf");
  // Fixed notation of the smallest doubles runs to more than 320 characters.
  char buf[400];
  auto format = std::fabs(value) < 1e15 ? std::chars_format::fixed : std::chars_format::general;
  auto r = std::to_chars(buf, buf + sizeof buf, value, format);
  if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}

std::string str(double value, int length, int decimals) {
  std::string out;
  str_into(value, length, decimals, out);
  return out;
}

void str_into(double value, int length, int decimals, std::string& out) {
  out.clear();
  if (length <= 0) return;
  if (decimals < 0) decimals = 0;
  auto width = static_cast<std::size_t>(length);
  // Below 10^15 the cast to long long is exact. NaN fails the first comparison with trunc() and
  // infinity the size test, so both go on to the loop.
  if (decimals == 0 && value == std::trunc(value) && std::fabs(value) < 1e15) {  // whole numbers, the common case
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    auto size = static_cast<std::size_t>(r.ptr - buf);
    if (size <= width) {
      out.assign(width, ' ');
      std::memcpy(out.data() + (width - size), buf, size);
      return;
    }
  }
  // Each try starts again from `value`, so no rounded number is rounded twice. 3.14159 with length
  // 4 and decimals 3 gives "3.142", too long, then "3.14".
  for (int places = decimals; places >= 0; --places) {
    std::string s = format_fixed(value, places);
    if (s.size() <= width) {
      out.assign(width - s.size(), ' ');
      out += s;
      return;
    }
    if (places == 0) break;
  }
  out.assign(width, '*');
}

double val(std::string_view s, char point) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  std::string number;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) number.push_back(s[i++]);
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') number.push_back(s[i++]), digits = true;
  if (i < s.size() && s[i] == point) {
    // strtod() is given '.' whichever decimal mark the caller uses: "1,5" with ',' becomes "1.5".
    number.push_back('.');
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') number.push_back(s[i++]), digits = true;
  }
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) exponent.push_back(s[j++]);
    bool any = false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') exponent.push_back(s[j++]), any = true;
    // An exponent without digits is dropped, so "12e" reads as 12.
    if (any) number += exponent;
  }
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace keldora::platform::expr
