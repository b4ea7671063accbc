/*
 * Converts counts of ten-thousandths to text and doubles to counts, and does sums and differences
 * in integers, with nullopt for a result that does not fit.
 */
#include "platform/value/currency.h"

#include <cmath>

namespace keldora::platform {

std::string currency_text(std::int64_t units) {
  bool negative = units < 0;
  // the magnitude as unsigned, so that INT64_MIN has one too
  std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  std::string digits = std::to_string(m / 10000);
  std::string fraction = std::to_string(m % 10000);
  // Leading zeros keep the place value: -1 gives "0" and "1", padded to "0001", hence "-0.0001".
  // The sign is added separately because the quotient 0 has none.
  fraction.insert(0, 4 - fraction.size(), '0');
  return (negative ? "-" : "") + digits + "." + fraction;
}

std::optional<std::int64_t> currency_from_number(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  // A finite x can still overflow to infinity here; the range test below rejects it.
  double scaled = std::round(x * 10000.0);
  // 2^63 is exact as a double; every double below it converts
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(scaled);
}

std::optional<std::int64_t> currency_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::int64_t> currency_subtract(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

}  // namespace keldora::platform
