/*
 * Checks the text helpers through fixed inputs and expected results: removal of punctuation and
 * accents, file names, reversal, bit strings, line breaking, trimming, emptiness and small
 * lookups. Several are plain functions of their arguments. Those that take a session work with its
 * variables, folder or message boxes, so their tests set these up first or check afterwards what
 * was shown or created.
 */
#include "library/format/text.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using library::MASCARA;
using platform::Value;
using platform::text::lit;
using keldora::testing::TestSession;

TEST(Text, MascaraAndAccents) {
  EXPECT_EQ(MASCARA("12.345.678/0001-95"), "12345678000195");
  EXPECT_EQ(MASCARA("(31) 3333-4444"), "3133334444");
  EXPECT_EQ(MASCARA("21/12/2026 03:15:12 AM"), "21122026031512AM");
  EXPECT_EQ(MASCARA("  . - / \\ , : ( )  "), "");
  EXPECT_EQ(MASCARA("aZ9_;"), "aZ9_;");
  // Outer blanks are trimmed while the inner ones stay, and the ordinal sign becomes a plain o.
  EXPECT_EQ(library::REMOVE_ACENTO(lit("  Ação nº ÁÀÂÄÃÇÑ ")), lit("Acao no AAAAACN"));
}

TEST(Text, FileNames) {
  TestSession t;
  // Each replaced character becomes one underscore, so the blank and the bracket after the first
  // word give two.
  EXPECT_EQ(library::retornaNomeArquivoValido(t.session, lit("Relatório (Março)/2026")), "Relatorio__Marco__2026");
  EXPECT_EQ(library::retornaNomeArquivoValido(t.session, lit("a!@#$%&*§£¢¹²³¬[]=°\\|<>:?\".b")),
            "a______________________:?\".b");
  EXPECT_EQ(library::retornaNomeArquivoValido(t.session, ""), "");
  ASSERT_EQ(t.ui().boxes().size(), 1u);
  EXPECT_EQ(t.ui().boxes()[0].text, lit("Parâmetro inválido para nome do arquivo."));
}

TEST(Text, InverteAndDecToBin) {
  EXPECT_EQ(library::INVERTE(Value("abc")), Value("cba"));
  // A date is turned into day, month and year digits before the reversal: 21122026 becomes
  // 62022112.
  EXPECT_EQ(library::INVERTE(Value(*platform::Date::from_ymd(2026, 12, 21))), Value("62022112"));
  EXPECT_EQ(library::INVERTE(Value(120.6)), Value("121"));
  EXPECT_EQ(library::INVERTE(Value(true)), Value(true));
  // The lowest bit comes first, so 6 is 01100000. Fractions are dropped, negatives give zeros, and
  // 300 gives eight ones.
  struct Case { double v; const char* bits; };
  for (auto c : {Case{1, "10000000"}, Case{128, "00000001"}, Case{6, "01100000"}, Case{255, "11111111"},
                 Case{300, "11111111"}, Case{0.7, "00000000"}, Case{-3, "00000000"}, Case{6.9, "01100000"}})
    EXPECT_EQ(library::DECTOBIN(c.v), c.bits) << c.v;
}

TEST(Text, WordWrap) {
  EXPECT_EQ(library::QUEBRADETEXTO("abcd efghi jkl", 10, 0), "abcd ");
  EXPECT_EQ(library::QUEBRADETEXTO("abcd efghi jkl", 10, 5), "efghi jkl ");  // the blank at 10 fits
  // The appended blank counts in the line's size: a caller moves on 4 characters, past the end,
  // and the next call returns the single blank that ends its loop.
  EXPECT_EQ(library::QUEBRADETEXTO("abc", 10, 0), "abc ");
  EXPECT_EQ(library::QUEBRADETEXTO("abc", 10, 4), " ");
  EXPECT_EQ(library::QUEBRADETEXTO("abcdefghijkl mn", 5, 0), "abcde");  // a word wider than the line is cut
  // The caller's loop always ends.
  std::string text = "um texto razoavelmente comprido com palavrasmuitolongasdemais";
  int used = 0, lines = 0;
  while (lines < 100) {
    auto line = library::QUEBRADETEXTO(text, 12, used);
    if (line == " ") break;
    used += static_cast<int>(line.size());
    ++lines;
  }
  EXPECT_LT(lines, 100);
}

TEST(Text, MemoTrimsAndEmptiness) {
  TestSession t;
  EXPECT_EQ(library::lTrimMemo(" \r\n\tab \n"), "ab \n");
  EXPECT_EQ(library::rTrimMemo(" ab \r\n\t"), " ab");
  EXPECT_EQ(library::trimAllMemo(" \t\r\n "), "");
  auto empty_date = *platform::Date::from_ymd(1900, 1, 1);
  t.session.variables().assign("pdDataVazia", Value(empty_date));
  // With pdDataVazia holding 1 January 1900, that date counts as empty just like an unset one.
  EXPECT_TRUE(library::vazio(t.session, Value(empty_date)));
  EXPECT_TRUE(library::vazio(t.session, Value(platform::Date{})));
  EXPECT_FALSE(library::vazio(t.session, Value(*platform::Date::from_ymd(2026, 1, 1))));
  EXPECT_TRUE(library::vazio(t.session, Value(" \t")));
  EXPECT_TRUE(library::VazioSeta(Value::null()));
  EXPECT_TRUE(library::VazioSeta(Value(platform::DateTime{})));
  EXPECT_FALSE(library::VazioSeta(Value(false)));
  EXPECT_FALSE(library::VazioSeta(Value(1)));
}

TEST(Text, ReadsOneKeyOfATextFileAndCreatesFolders) {
  TestSession t;
  keldora::testing::write_file(t.folder / "Config.txt", "# banco\r\nNomeServidor = srv01 \r\nServidor=outro\r\nporta\r\n");
  // The key is found inside NomeServidor on an earlier line, so that line wins over the exact name
  // further down.
  EXPECT_EQ(library::leArquivoTxt(t.session, "config.TXT", "servidor"), "srv01");
  EXPECT_EQ(library::leArquivoTxt(t.session, "config.txt", "PORTA"), "");
  EXPECT_EQ(library::leArquivoTxt(t.session, "falta.txt", "x"), "");
  EXPECT_EQ(library::leArquivoTxt(t.session, "config.txt", ""), "");
  EXPECT_TRUE(t.ui().boxes().empty());
  EXPECT_EQ(library::trataDiretorio(t.session, "util\\Pendente"), "util\\Pendente");
  EXPECT_TRUE(std::filesystem::is_directory(t.folder / "util/Pendente"));
}

TEST(Text, ListIndexByShownText) {
  platform::ui::ListControl list{{"Dinheiro", "Cheque", "Cartao"}, "Che", 0};
  library::LISTINDEX_ESC(list);
  EXPECT_EQ(list.list_index, 2);
  list.display_value = "Pix";
  library::LISTINDEX_ESC(list);
  EXPECT_EQ(list.list_index, 2);  // a selected item is left alone
  list.list_index = 0;
  // Pix matches no item, so with nothing selected the first one is taken. Positions count from 1,
  // and Che was enough to find Cheque at 2.
  library::LISTINDEX_ESC(list);
  EXPECT_EQ(list.list_index, 1);
}
