/*
 * Checks how amounts are written out in Portuguese words, as on a cheque, with a filler of
 * asterisks after the text. EXTENSO is tried with the standard word tables and then through a
 * session, where the tables published as variables take over and can be changed by the host. CONV
 * and EMENDA, the smaller steps, are called by name; EMENDA works on variables its caller must
 * have set up beforehand.
 */
#include "library/format/extenso.h"

#include <gtest/gtest.h>

#include <string>

#include "library/format/register.h"
#include "support/test_session.h"

using namespace keldora;
using keldora::testing::TestSession;
using library::EXTENSO;

namespace {

// One group is 200 repetitions of "* ", or 400 characters. The cases expect one group from 1 real,
// two from a million, and none for cents alone or for the text about the limit.
std::string fill(int groups) {
  std::string f;
  for (int i = 0; i < 200 * groups; ++i) f += "* ";
  return f;
}

}  // namespace

TEST(Extenso, CompositionWithTheStandardWords) {
  const auto& t = library::tabelasExtensoPadrao();
  struct Case { double amount; std::string words; int fills; };
  // Zero and negative amounts give an empty text. The last link between groups is "E" when no
  // cents follow, as in 1001, but a comma when they do, as in 1001.25. "DE" appears only when
  // nothing follows the millions.
  const Case cases[] = {
      {0, "", 0},
      {-5, "", 0},
      {0.01, "UM CENTAVO", 0},
      {0.15, "QUINZE CENTAVOS", 0},
      {1, "UM REAL", 1},
      {21, "VINTE E UM REAIS", 1},
      {100, "CEM REAIS", 1},
      {115, "CENTO E QUINZE REAIS", 1},
      {125.25, "CENTO E VINTE E CINCO REAIS E VINTE E CINCO CENTAVOS", 1},
      {1000, "UM MIL REAIS", 1},
      {1001, "UM MIL E UM REAIS", 1},
      {1001.25, "UM MIL, UM REAIS E VINTE E CINCO CENTAVOS", 1},
      {12345.67, "DOZE MIL, TREZENTOS E QUARENTA E CINCO REAIS E SESSENTA E SETE CENTAVOS", 1},
      {1000000, "UM MILHAO DE REAIS", 2},
      {1000000.50, "UM MILHAO DE REAIS E CINQUENTA CENTAVOS", 2},
      {2000001, "DOIS MILHOES E UM REAIS", 2},
      {2500000, "DOIS MILHOES E QUINHENTOS MIL REAIS", 2},
      {999999999.99,
       "NOVECENTOS E NOVENTA E NOVE MILHOES, NOVECENTOS E NOVENTA E NOVE MIL, NOVECENTOS E NOVENTA E NOVE REAIS "
       "E NOVENTA E NOVE CENTAVOS",
       2},
      {1.999, "DOIS REAIS", 1},  // a fraction that rounds to a whole unit carries
      {1000000000, "VALOR IGUAL A OU MAIOR DO QUE UM BILHAO", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(EXTENSO(t, c.amount), c.words + fill(c.fills)) << c.amount;
}

TEST(Extenso, WordsComeFromTheSessionTables) {
  TestSession t;
  library::register_format(t.session);
  t.session.routines().load_library("funcoesprincipal");
  auto r = t.session.routines().call(t.session, "EXTENSO", {platform::Value(21.0)});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->text(), "VINTE E UM REAIS" + fill(1));  // no tables published: the standard words
  // Publishes the word tables as session variables; the result must equal the one from the
  // built-in words.
  library::carregaTabelasExtenso(t.session);
  EXPECT_EQ(EXTENSO(t.session, 21), "VINTE E UM REAIS" + fill(1));
  // The host replaces a table: the routine follows.
  auto& vtipo = std::get<platform::Array>(*t.session.variables().find("VTIPO"));
  // vtipo refers to the live table in the session, not to a copy, so the next call already sees
  // the change. The leading blank is part of the entry, because it is what separates the word from
  // the number.
  vtipo.at(1) = platform::Value(" EUROS");
  EXPECT_EQ(EXTENSO(t.session, 21), "VINTE E UM EUROS" + fill(1));
  EXPECT_EQ(*t.session.routines().call(t.session, "CONV", {platform::Value(15), platform::Value(2)}),
            platform::Value("QUINZE"));
  EXPECT_EQ(*t.session.routines().call(t.session, "CONV", {platform::Value(0), platform::Value(1)}),
            platform::Value(""));
}

TEST(Extenso, EmendaByNameWorksOnTheCallersState) {
  TestSession t;
  library::register_format(t.session);
  t.session.routines().load_library("funcoesprincipal");
  auto& vars = t.session.variables();
  // EMENDA finds its state in these variables of the caller, so all four must exist before the
  // call.
  for (const char* name : {"vext", "vnada", "ve", "vpos"}) vars.declare_public(name);
  vars.assign("vext", platform::Value(" REAIS"));
  vars.assign("vnada", platform::Value(true));
  vars.assign("ve", platform::Value(false));
  vars.assign("vpos", platform::Value(1));
  // Kept in a named variable because EMENDA writes the remaining number back into it, and the
  // second call goes on from there.
  platform::Arguments args({platform::Value(125.0)});
  ASSERT_TRUE(t.session.routines().call(t.session, "EMENDA", args).ok());
  // The last digit of 125 is taken off, leaving 12, and its word is put in front of the text.
  // vnada turns false as something has now been written.
  EXPECT_EQ(args[0], platform::Value(12.0));
  EXPECT_EQ(*vars.text("vext"), "CINCO REAIS");
  EXPECT_EQ(*vars.logical("vnada"), false);
  // Position 2 is the tens: the 2 of 12 becomes VINTE, joined by "E" to the units already there,
  // and ve records that the joining word was used.
  vars.assign("vpos", platform::Value(2));
  ASSERT_TRUE(t.session.routines().call(t.session, "EMENDA", args).ok());
  EXPECT_EQ(*vars.text("vext"), "VINTE E CINCO REAIS");
  EXPECT_EQ(*vars.logical("ve"), true);
}
