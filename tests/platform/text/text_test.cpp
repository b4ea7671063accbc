/*
 * Checks the text functions on single-byte code page strings: conversion to and from UTF-8, case,
 * file name patterns and comparison. Accented literals here are UTF-8, so the tests pass them
 * through text::lit where a function expects code page bytes. The tests share no state and can run
 * in any order.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

namespace text = keldora::platform::text;

TEST(CodePage, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  // Starts at byte 0, so a conversion that stopped at a zero byte would fail.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  auto utf8 = text::to_utf8(all);
  auto back = text::from_utf8(utf8);
  EXPECT_EQ(back.unmappable, 0u);
  EXPECT_EQ(back.text, all);
}

TEST(CodePage, KnownCharactersBothWays) {
  struct Case { const char* utf8; unsigned char byte; };
  // The last case is a byte without a character in Windows-1252; it maps to the code point of the
  // same number, U+0081.
  for (auto c : {Case{"€", 0x80}, Case{"ç", 0xE7}, Case{"Ã", 0xC3}, Case{"²", 0xB2}, Case{"º", 0xBA},
                 Case{"Ÿ", 0x9F}, Case{"\xC2\x81", 0x81}}) {
    EXPECT_EQ(text::to_utf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
    EXPECT_EQ(text::from_utf8(c.utf8).text, std::string(1, static_cast<char>(c.byte)));
  }
}

TEST(CodePage, UnmappableCharactersAreCountedNotDropped) {
  // The literal is split because "\xC3c" would be read as one longer hex escape. The three-byte
  // sign and the lone lead byte each become one question mark, and the first stands at offset 1.
  auto c = text::from_utf8("a\xE2\x88\x9E" "b\xC3" "c");  // an infinity sign and a truncated sequence
  EXPECT_EQ(c.text, "a?b?c");
  EXPECT_EQ(c.unmappable, 2u);
  EXPECT_EQ(c.first_unmappable, 1u);
  EXPECT_FALSE(text::from_utf8_exact("\xE2\x88\x9E").has_value());
  EXPECT_FALSE(text::from_utf8_exact("\xC0\xAF").has_value());  // overlong form of '/'
  EXPECT_EQ(text::lit("Atualização"), "Atualiza\xE7\xE3o");
}

TEST(Case, UpperAndLowerInTheCodePage) {
  // ÿ and Ÿ (0xFF, 0x9F) are not 32 apart as most pairs are, while ÷ and × are 32 apart but are no
  // pair.
  EXPECT_EQ(text::upper(text::lit("ação ÿ š œ ž ß µ ÷")), text::lit("AÇÃO Ÿ Š Œ Ž ß µ ÷"));
  EXPECT_EQ(text::lower(text::lit("AÇÃO Ÿ Š × Þ")), text::lit("ação ÿ š × þ"));
  EXPECT_TRUE(text::iequals(text::lit("Escritório.EXE"), text::lit("ESCRITÓRIO.exe")));
}

TEST(Wildcard, WindowsPatterns) {
  struct Case { const char* pattern; const char* name; bool match; };
  // A star may match nothing and "*.*" needs no dot, but a question mark needs a character, so
  // "*.FR?" refuses "x.fr". A pattern ending in a dot takes only names without an extension.
  for (auto c : {Case{"*.*", "ABC", true}, Case{"*.*", "a.b.c", true}, Case{"v_erp*.zip", "V_ERP2.ZIP", true},
                 Case{"v_erp*.zip", "v_erp.zip", true}, Case{"v_erp*.zip", "v_erp.zip.bak", false},
                 Case{"*.FR?", "x.frx", true}, Case{"*.FR?", "x.fr", false}, Case{"relflcai1?_padrao.fr?", "RELFLCAI1A_PADRAO.FRT", true},
                 Case{"*.", "README", true}, Case{"*.", "a.txt", false}, Case{"dll.*.dll", "DLL.abc.DLL", true},
                 Case{"TABCEP.*", "TABCEP", true}, Case{"*_PADRAO.FR*", "rel_padrao.frx", true},
                 Case{"pesquisa*.*", "PESQUISA1.DBF", true}, Case{"a*b*c", "aXXbYYc", true}, Case{"a*b*c", "aXXbYY", false}}) {
    EXPECT_EQ(text::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}

TEST(Compare, EqualAsFarAsTheRightSideReaches) {
  EXPECT_TRUE(text::equal_as_far("Ivan", "Iv"));
  // The shorter left side is filled with blanks, so "Iv" meets "Ivan" as "Iv  " and differs at the
  // third character.
  EXPECT_FALSE(text::equal_as_far("Iv", "Ivan"));
  EXPECT_TRUE(text::equal_as_far("abc", ""));
  EXPECT_TRUE(text::equal_as_far("abc", "abc  "));  // the left side counts as filled with blanks
  EXPECT_FALSE(text::exact_equal("abc", "abc "));
  EXPECT_LT(text::compare("abc", "abd"), 0);
  EXPECT_EQ(text::compare("abc", "abc  "), 0);
  // 0xE1 is 225 against 122 for z; compared as signed chars it would be -31 and sort first.
  EXPECT_GT(text::compare("\xE1", "z"), 0);  // byte order
}
