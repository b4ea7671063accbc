#pragma once
// Barcode texts: Interleaved 2 of 5 in the characters of an Interleaved 2 of 5 barcode font, the
// EAN-13 module string, and the check digits of the bank-slip bar code and digitable line.
#include <string>
#include <string_view>

namespace keldora::library {

// Two font characters per pair of digits, without the start and stop characters ("a" and "b",
// which the caller prints around the result). An odd last digit d is encoded as the pair 0d; a
// piece that shows no number from 0 to 99 is encoded as 00.
std::string MAPA_I25(std::string_view mbarra);
// The 95 modules of an EAN-13 symbol as "F" (bar) and "f" (space); an empty text unless the
// code, without surrounding blanks, has 13 characters. A non-digit is encoded as 0.
std::string barraEAN13(std::string_view tcnumero);
// The 44-digit bar code: mcampo1 (positions 1-4), the general check digit, mcampo2 (6-44).
std::string BARRA_BOLETA237(std::string_view mcampo1, std::string_view mcampo2);
// One field of the digitable line followed by its modulo-10 check digit.
std::string LD_BOLETA237(std::string_view mnumero);

}  // namespace keldora::library
