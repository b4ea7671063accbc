#include "library/barcode/barras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace keldora::library;

namespace {

std::vector<int> codes(const std::string& s) {
  std::vector<int> r;
  for (unsigned char c : s) r.push_back(c);
  return r;
}

// The published Interleaved 2 of 5 patterns, narrow and wide.
const char* const kPattern[10] = {"NNWWN", "WNNNW", "NWNNW", "WWNNN", "NNWNW",
                                  "WNWNN", "NWWNN", "NNNWW", "WNNWN", "NWNWN"};

}  // namespace

TEST(Interleaved2of5, PairsAndFontCharacters) {
  EXPECT_EQ(codes(MAPA_I25("0123")), (std::vector<int>{42, 74, 47, 67}));
  EXPECT_EQ(codes(MAPA_I25("12345")), (std::vector<int>{51, 68, 53, 82, 42, 89}));  // last digit as 05
  EXPECT_EQ(MAPA_I25(""), "");
  EXPECT_EQ(MAPA_I25("-5"), MAPA_I25("00"));  // no table entry: encoded as 00
  std::map<std::string, std::vector<int>> rows{{"00", {34, 93}}, {"01", {42, 74}}, {"09", {36, 77}},
                                               {"10", {49, 87}}, {"23", {47, 67}}, {"45", {42, 83}},
                                               {"90", {37, 93}}, {"99", {39, 77}}};
  for (const auto& [pair, expected] : rows) EXPECT_EQ(codes(MAPA_I25(pair)), expected) << pair;

  // Every pair read back through the font's glyphs gives the bars of a and the spaces of b.
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 10; ++b) {
      std::string pair{static_cast<char>('0' + a), static_cast<char>('0' + b)};
      auto c = codes(MAPA_I25(pair));
      ASSERT_EQ(c.size(), 2u);
      ASSERT_TRUE(c[0] >= 33 && c[0] <= 63 && c[1] >= 65 && c[1] <= 95) << pair;
      std::string elements;
      for (int bit = 4; bit >= 0; --bit) elements += ((c[0] - 33) >> bit & 1) ? 'W' : 'N';
      for (int bit = 4; bit >= 0; --bit) elements += ((c[1] - 65) >> bit & 1) ? 'W' : 'N';
      std::string bars, spaces;
      for (int k = 0; k < 10; ++k) (k % 2 ? spaces : bars) += elements[k];
      EXPECT_EQ(bars, kPattern[a]) << pair;
      EXPECT_EQ(spaces, kPattern[b]) << pair;
    }
}

TEST(Ean13, ModuleStringsFollowThePublishedSets) {
  std::string s = barraEAN13("4006381333931");
  ASSERT_EQ(s.size(), 95u);
  EXPECT_EQ(s.substr(0, 10), "FfFfffFFfF");  // start guard, then 0 from set A (row 121122)
  EXPECT_EQ(s.substr(45, 5), "fFfFf");
  EXPECT_EQ(s.substr(92), "FfF");
  EXPECT_EQ(barraEAN13("  4006381333931 "), s);
  EXPECT_EQ(barraEAN13("400638133393"), "");
  EXPECT_EQ(barraEAN13("40063813339312"), "");

  // Decode with the published properties alone: set C is set A inverted and set B is set C
  // reversed; set A has an odd number of bars, B and C an even one; the parity row of the left
  // half gives the leading digit. The digit of each set C string comes from a code holding it.
  const std::string rows[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};
  auto invert = [](std::string m) {
    for (char& c : m) c = c == 'F' ? 'f' : 'F';
    return m;
  };
  auto bars = [](const std::string& x) { return std::count(x.begin(), x.end(), 'F'); };
  std::map<std::string, int> setC;
  for (int d = 0; d < 10; ++d) {
    std::string one(13, '0');
    one[7] = static_cast<char>('0' + d);
    setC[barraEAN13(one).substr(50, 7)] = d;
  }
  ASSERT_EQ(setC.size(), 10u);
  EXPECT_EQ(setC.begin()->first.size(), 7u);
  EXPECT_EQ(setC.at("FFFffFf"), 0);
  for (const char* code : {"4006381333931", "7891000000014", "5901234123457", "0000000000000", "9780201379624"}) {
    std::string m = barraEAN13(code);
    ASSERT_EQ(m.size(), 95u) << code;
    std::string decoded, parity;
    for (int i = 0; i < 6; ++i) {
      std::string left = m.substr(3 + 7 * i, 7);
      ASSERT_EQ(left.front(), 'f');
      ASSERT_EQ(left.back(), 'F');
      bool a = bars(left) % 2 == 1;
      parity += a ? 'A' : 'B';
      std::string as_c = a ? invert(left) : std::string(left.rbegin(), left.rend());
      ASSERT_TRUE(setC.count(as_c)) << code << " " << i;
      decoded += static_cast<char>('0' + setC[as_c]);
    }
    for (int i = 0; i < 6; ++i) {
      std::string right = m.substr(50 + 7 * i, 7);
      EXPECT_EQ(bars(right) % 2, 0) << code;
      decoded += static_cast<char>('0' + setC.at(right));
    }
    int lead = static_cast<int>(std::find(std::begin(rows), std::end(rows), parity) - std::begin(rows));
    ASSERT_LT(lead, 10) << code;
    EXPECT_EQ(std::to_string(lead) + decoded, code);
  }
}

TEST(BankSlip, BarCodeAndDigitableLine) {
  std::string bar = BARRA_BOLETA237("0019", "373700000001000500940144816060680935031");
  EXPECT_EQ(bar, "00193373700000001000500940144816060680935031");
  // The digitable line of that slip, assembled as the bank-slip layout says.
  std::string line = LD_BOLETA237(bar.substr(0, 4) + bar.substr(19, 5)) + LD_BOLETA237(bar.substr(24, 10)) +
                     LD_BOLETA237(bar.substr(34, 10)) + bar.substr(4, 1) + bar.substr(5, 14);
  EXPECT_EQ(line, "00190500954014481606906809350314337370000000100");
  struct Case { const char* in; const char* out; };
  for (auto c : {Case{"001905009", "0019050095"}, Case{"4014481606", "40144816069"},
                 Case{"0680935031", "06809350314"}, Case{"19", "190"}, Case{"", "0"}})
    EXPECT_EQ(LD_BOLETA237(c.in), c.out) << c.in;
  // Remainders 0 and 1 give the general check digit 1, never 0.
  EXPECT_EQ(BARRA_BOLETA237("", "0").substr(0, 1), "1");
  EXPECT_EQ(BARRA_BOLETA237("", "6").substr(0, 1), "1");
}
