/*
 * Checks that f_criptografia turns text into codes and back, and that its number scrambler can be
 * undone. Text has a plain form, with each character encoded, and a fiscal form: a leading mark,
 * four encoded characters, then the rest as it was. The last test reaches the same methods by
 * name, through a public variable that must hold the object before the routines are called.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/criptografia/f_criptografia.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using framework::f_criptografia;
using keldora::testing::TestSession;
using platform::Value;
using platform::text::lit;

TEST(Encoding, PlainAndFiscalForms) {
  f_criptografia c;
  struct Case { std::string in; bool ecf; std::string code; bool padrao; std::string back; };
  const std::string serial = "BE091234567890123456";  // 20 characters
  // The plain form writes each character code in decimal: A is 65. The fiscal form is chosen by
  // the flag or by a length of 20: BE09 gives 66694857 and the other 16 characters stay. The mark
  // is a literal of its own because its hex escape would otherwise swallow the digits after it.
  const Case cases[] = {
      {"abc", false, "979899", false, "979899"},  // short: taken as clear text
      {"abc", false, "979899", true, "abc"},
      {"SENHA 12345", false, "8369787265324950515253", false, "SENHA 12345"},  // longer than 20: decoded
      {" A ", false, "326532", true, " A "},
      {"\tZ", false, " 990", false, "990"},  // a code below 10 takes a leading blank
      {serial, false, "\xB2" "66694857" + serial.substr(4), false, serial},
      {"ABCDE", true, "\xB2" "65666768E", false, "ABCDE"},
      {"AB", true, "\xB2" "6566", false, "AB"},
      {lit("ABCDé"), true, "\xB2" "65666768" + lit("é"), false, lit("ABCDé")},  // only four are encoded
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c.encripta(k.in, k.ecf), k.code) << k.in;
    EXPECT_EQ(c.desenc(k.code, k.padrao), k.back) << k.in;
  }
  EXPECT_FALSE(c.excessao()->ocorreuExcessao());
}

TEST(Encoding, CodesOfAHundredOrMoreTakeALetter) {
  f_criptografia c;
  // s is 115: tens from 10 up become a letter counted from A, so 11 gives B and the code is B5.
  // That keeps two characters per code up to 255, which is P5.
  EXPECT_EQ(c.encripta("senha"), "B5A1B0A497");
  EXPECT_EQ(c.desenc("B5A1B0A497", true), "senha");
  EXPECT_EQ(c.encripta(lit("é") + "\xFF"), "N3P5");
  EXPECT_EQ(c.encripta(lit("çãoABCDEFGHIJKLMNOPQRSTU")), "N1M7B1" + c.encripta("ABCDEFGHIJKLMNOPQRSTU"));
  // Every code from 10 to 255 reads back, in both forms.
  std::string all;
  for (int code = 10; code < 256; ++code) all += static_cast<char>(code);
  EXPECT_EQ(c.desenc(c.encripta(all)), all);
  for (int code = 10; code < 256; ++code) {
    // The first and fourth characters are both among the four encoded ones; the fourth falls from
    // 255 to 10 as the first rises.
    std::string serial = std::string(1, static_cast<char>(code)) + "XY" + static_cast<char>(255 - code + 10) +
                         "0123456789ABCDEF";  // 20 characters: the fiscal form
    // A first character that trim removes leaves fewer than 20, so the fiscal form would not be
    // chosen.
    if (platform::text::trim(serial).size() != 20) continue;
    EXPECT_EQ(c.desenc(c.encripta(serial)), serial) << code;
  }
}

TEST(NumberScrambler, RoundTripsAndUsesBothAddends) {
  f_criptografia c;
  std::set<std::string> bodies_of_one;
  for (const char* v : {"0", "12", "21", "00", "1234567890", "9876543210", "00000000000001", "55"}) {
    std::string s = c.criptografaNumero(v);
    EXPECT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << v;
    // One digit in front, two for each digit of the value and one behind: 2 digits give 6.
    EXPECT_EQ(s.size(), 2 * std::string(v).size() + 2) << v;
    EXPECT_EQ(c.descriptografaNumero(s), v) << v;
  }
  // The second digit's parity picks the addend: the same first digit scrambles differently.
  EXPECT_NE(c.criptografaNumero("10").substr(1, 2), c.criptografaNumero("11").substr(1, 2));
  // The addend goes onto the character code, 49 for '1' and 48 for '0', not onto the digit's
  // value.
  EXPECT_EQ(c.criptografaNumero("10"), "4" + std::to_string('1' + framework::kAdendoPar) +
                                           std::to_string('0' + framework::kAdendoPar) + "8");
}

TEST(Encoding, LibraryWrappersGoThroughTheGlobalObject) {
  TestSession t;
  framework::register_criptografia(t.session);
  t.session.routines().load_library("funcoesprincipal");
  auto global = t.session.classes().create(t.session, "f_criptografia");
  ASSERT_TRUE(global);
  t.session.variables().declare_public("poCriptografia");
  t.session.variables().assign("poCriptografia", Value(global));
  EXPECT_EQ(*t.session.routines().call(t.session, "ENCRIPTA", {Value("ABC"), Value(false)}), Value("656667"));
  EXPECT_EQ(*t.session.routines().call(t.session, "DESENC", {Value("656667"), Value(true)}), Value("ABC"));
  EXPECT_EQ(framework::ENCRIPTA(t.session, "ABCD", true), "\xB2" "65666768");
  platform::Arguments numero({Value("1234")});
  platform::Arguments embaralhado({*global->call(t.session, "criptografaNumero", numero)});
  EXPECT_EQ(*global->call(t.session, "descriptografaNumero", embaralhado), Value("1234"));
}
