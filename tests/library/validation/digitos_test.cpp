/*
 * Compares check-digit functions with fixed or worked-out results; they take plain text, so no
 * session is needed. VERIF, the NOSSONUMERO pair and DIGITO_PONTO return the number with its
 * digits appended, while the DV_CNAB pair and DIGITO_LOG return the digits alone.
 */
#include "library/validation/digitos.h"

#include <gtest/gtest.h>

#include <string>

using namespace keldora::library;

TEST(CheckDigits, Ean13) {
  struct Case { const char* in; const char* out; };
  // Weights run 1, 3, 1, 3 from the left: 400638133393 gives 20 + 3 * 23 = 89, and 1 is missing to
  // 90. A letter weighs 0, so 40063813339X gives 80 and the digit 0.
  for (auto c : {Case{"400638133393", "4006381333931"}, Case{"789100000001", "7891000000014"},
                 Case{"590123412345", "5901234123457"}, Case{"000000000000", "0000000000000"},
                 Case{"12345", "123453"},  // missing positions weigh 0: 1+6+3+12+5 = 27
                 Case{"4006381333931", "40063813339311"},  // only the first twelve are weighted
                 Case{"40063813339X", "40063813339X0"}})
    EXPECT_EQ(VERIF(c.in), c.out) << c.in;
}

TEST(CheckDigits, BankModulo11) {
  EXPECT_EQ(DV_CNAB("0019373700000001000500940144816060680935031", 9), "3");
  // The value runs from "1" to "11": remainder 0 gives "11", remainder 1 gives "10".
  EXPECT_EQ(DV_CNAB("0", 9), "11");
  EXPECT_EQ(DV_CNAB("5", 9), "1");    // 10 -> remainder 10
  EXPECT_EQ(DV_CNAB("6", 9), "10");   // 12 -> remainder 1
  // The second argument is the highest weight: from the right they run 2 to 7 and start again at
  // 2, so the sum is 29, the remainder 7 and the digit 4.
  EXPECT_EQ(DV_CNAB("1111111", 7), std::to_string(11 - (2 + 3 + 4 + 5 + 6 + 7 + 2) % 11));
  EXPECT_EQ(DV_CNAB("111111111", 9), std::to_string(11 - (2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 2) % 11));
  // Here the weights fall from 9 to 2 from the right and the remainder itself is the digit: 240
  // leaves 9. The second argument has no part in the expected sum.
  EXPECT_EQ(DV_CNAB_001("12345678", 0), std::to_string((8 * 9 + 7 * 8 + 6 * 7 + 5 * 6 + 4 * 5 + 3 * 4 + 2 * 3 + 1 * 2) % 11));
  EXPECT_EQ(DV_CNAB_001("111111111", 99), std::to_string((9 + 8 + 7 + 6 + 5 + 4 + 3 + 2 + 9) % 11));
}

// Weights run 2 to 7 from the right, through the wallet too: the 9 of "09" falls on 7 and adds 63,
// so 00000000007 gives 14 + 63 = 77, remainder 0.
TEST(CheckDigits, NossoNumero) {
  struct Case { const char* carteira; const char* numero; const char* out; };
  // "0" for remainder 0 and "P" for remainder 1; the wallet is weighted but not returned.
  for (auto c : {Case{"09", "00000000007", "000000000070"}, Case{" 09 ", "00000000002", "00000000002P"},
                 Case{"09", "00000000001", "000000000011"}, Case{"09", "00000000013", "000000000135"},
                 Case{"", "0", "00"}})
    EXPECT_EQ(NOSSONUMERO(c.carteira, c.numero), c.out) << c.numero;
  // Without a wallet, and with "X" for remainder 1: 6 * 2 = 12.
  for (auto c : {Case{"", "00000006", "00000006X"}, Case{"", "00000014", "000000140"},
                 Case{"", "00000004", "000000043"}})
    EXPECT_EQ(NOSSONUMERO_001(c.numero), c.out) << c.numero;
}

// The logarithm is the natural one, to two rounded decimals: 100 gives 4.61 and "61". For 10 it is
// 2.30, whose fraction is held just under .30, hence "29".
TEST(CheckDigits, TimeClockAndLogarithm) {
  struct Case { const char* in; const char* out; };
  for (auto c : {Case{"123", "0012318"}, Case{"0", "0000000"}, Case{"99999", "9999981"}, Case{"11", "0001100"},
                 Case{"abc", "0000000"}, Case{"123456", "12345627"}})
    EXPECT_EQ(DIGITO_PONTO(c.in), c.out) << c.in;
  // Binary arithmetic, truncated: one less than the decimals wherever f falls just below.
  for (auto c : {Case{"10", "29"}, Case{"4", "38"}, Case{"2", "69"}, Case{"100", "61"}, Case{"1000", "91"},
                 Case{"1", "00"}, Case{"3", "10"}, Case{"7", "95"}, Case{"0", "00"}, Case{"-5", "00"},
                 Case{"x", "00"}})
    EXPECT_EQ(DIGITO_LOG(c.in), c.out) << c.in;
}
