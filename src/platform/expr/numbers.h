#pragma once
// Numbers as the runtime writes and reads them. Rounding works on the shortest decimal form of a
// number (the digits that read back to it), half away from zero, so 2.675 rounds to 2.68 as the
// user who typed it expects, not to the 2.67 of its binary neighbour.
#include <string>
#include <string_view>

namespace keldora::platform::expr {

// Fixed notation with exactly `places` decimals (places >= 0); a rounded zero has no sign.
std::string format_fixed(double value, int places);
// ROUND(value, places); places may be negative (tens, hundreds, ...).
double round_places(double value, int places);
// The shortest decimal text that reads back to the same value; fixed notation below 10^15.
std::string shortest(double value);
// STR(value, length, decimals): right-aligned in `length`; decimals are given up, from the
// right, when the number does not fit, and a whole part that does not fit gives asterisks.
std::string str(double value, int length, int decimals);
// str() written into `out`, whose storage it reuses.
void str_into(double value, int length, int decimals, std::string& out);
// VAL(): leading blanks, a sign, digits with `point` as decimal mark, an exponent; reading stops
// at the first other character; no digits give 0.
double val(std::string_view text, char point);

}  // namespace keldora::platform::expr
