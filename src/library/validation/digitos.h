#pragma once
// Check digits of the numbers the suite prints or reads: the EAN-13 product code, the modulo-11
// digits of bank slips and of the bank's document number (nosso número), and the suffixes of
// time-clock codes. Pure functions; a position that holds no digit counts 0.
#include <string>
#include <string_view>

namespace keldora::library {

// num followed by its EAN-13 check digit, over its first twelve positions.
std::string VERIF(std::string_view num);
// Modulo 11 with weights 2..mbase rising from the right: "1" to "11" (11 minus the remainder).
std::string DV_CNAB(std::string_view mnumero, double mbase);
// Modulo 11 with weights 9..2 falling from the right: the remainder, "0" to "10".
std::string DV_CNAB_001(std::string_view mnumero, double mbase = 0);
// mnossonumero followed by its check character ("0" for remainder 0, "P" for remainder 1).
std::string NOSSONUMERO(std::string_view mcarteira, std::string_view mnossonumero);
// mnossonumero followed by its check character ("X" for remainder 10).
std::string NOSSONUMERO_001(std::string_view mnossonumero);
// The code followed by two check digits, 9 x (code mod 11), zero-filled to 7 characters. A code
// above 99999 keeps all its digits; the sign of a negative code is dropped.
std::string DIGITO_PONTO(std::string_view mponto);
// The two decimals of the natural logarithm rounded to two places, as binary arithmetic
// truncates them ("29" for 10). A text showing no positive number gives "00"; below 1 the
// decimals of the negative logarithm are given without their sign.
std::string DIGITO_LOG(std::string_view mvalor);

}  // namespace keldora::library
