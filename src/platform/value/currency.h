#pragma once
// Currency amounts: a 64-bit count of ten-thousandths, worked without a double where the language
// allows (sums and differences of currencies).
#include <cstdint>
#include <optional>
#include <string>

namespace keldora::platform {

// "1234.5000", "-0.0001", "922337203685477.5807": every digit, four decimals.
std::string currency_text(std::int64_t ten_thousandths);
// A number as a currency, rounded half away from zero to ten-thousandths; nullopt beyond the
// 64-bit range (or not finite).
std::optional<std::int64_t> currency_from_number(double x);
// a + b and a - b; nullopt on overflow.
std::optional<std::int64_t> currency_add(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> currency_subtract(std::int64_t a, std::int64_t b);

}  // namespace keldora::platform
