/*
 * Runs the check-digit test of 14-character and 11-digit numbers over a table of direct calls,
 * then once by name through the session's routines. Each table row is judged on the returned
 * verdict, the digits written through the last argument and the boxes the session recorded. The
 * by-name test shows that the digits also come back through the argument list.
 */
#include "library/validation/cgc.h"

#include <gtest/gtest.h>

#include "library/validation/register.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using keldora::testing::TestSession;
using platform::text::lit;

namespace {

const char* const kCnpj = " Atenção: C.N.P.J. Inválido...   ";
const char* const kCpf = " Atenção: C.P.F. Inválido...   ";
const char* const kTamanho = " Atenção: Dígito Verificador Inválido...   ";

struct Case {
  const char* numero;
  // True holds back the warning for wrong digits or a wrong length and leaves the verdict as it
  // is; a letter among the last two characters warns all the same.
  bool msg;
  bool valido;
  const char* digitos;  // what tsdigito holds afterwards ("--" when untouched)
  const char* aviso;    // the warning shown, or nullptr
};

}  // namespace

TEST(Cgc, PublishedNumbersAndEdgeCases) {
  // A blank in place of the A of 12ABC34501DE35 keeps the digits 35: A counts 17 and the blank
  // -16, and their difference of 33 vanishes modulo 11 under any weight. The hyphen of
  // 11222333-00181 stands where a 0 stood, so 81 holds as well.
  const Case cases[] = {
      {"12ABC34501DE35", false, true, "35", nullptr},      // alphanumeric example of the revenue
      {"11222333000181", false, true, "81", nullptr},      // all digits take the alphanumeric path
      {"11444777000161", false, true, "61", nullptr},
      {"11222333000181   ", false, true, "81", nullptr},   // a wider field
      {"12 BC34501DE35", false, true, "35", nullptr},      // a blank counts -16
      {"12abc34501de35", false, false, "05", kCnpj},       // lower case counts its own code
      {"12abc34501de35", true, false, "05", nullptr},
      {"12ABC34501DE3A", true, false, "--", kCnpj},        // shown whatever msg says
      {"11222333000180", false, false, "81", kCnpj},
      {" 11222333000181", true, false, "31", nullptr},     // leading blank: read shifted
      {"11222333-00181", false, true, "81", nullptr},      // numeric path: the hyphen counts 0
      {"11222333-00182", true, false, "81", nullptr},
      {"00000000000000", false, true, "00", nullptr},
      {"52998224725", false, true, "25", nullptr},
      {"11144477735", false, true, "35", nullptr},
      {"52998224735", false, false, "25", kCpf},
      {"52998224735", true, false, "25", nullptr},
      {"00000000000", false, true, "00", nullptr},
      {"11111111111", false, true, "11", nullptr},
      {"12.345.678/0001-95", false, false, "--", kTamanho},  // formatted: strip it first
      {"123", true, false, "--", nullptr},
      {"", false, true, "--", nullptr},
      {"     ", false, true, "--", nullptr},
  };
  for (const auto& c : cases) {
    // A fresh session for each row, so that boxes() holds what this call alone showed.
    TestSession t;
    std::string digitos = "--";
    EXPECT_EQ(library::CGC(t.session, c.numero, c.msg, &digitos), c.valido) << c.numero;
    EXPECT_EQ(digitos, c.digitos) << c.numero;
    auto boxes = t.ui().boxes();
    if (!c.aviso) {
      EXPECT_TRUE(boxes.empty()) << c.numero;
      continue;
    }
    // Ends the test here if no box came, before boxes[0] is read from an empty list.
    ASSERT_EQ(boxes.size(), 1u) << c.numero;
    EXPECT_EQ(boxes[0].text, lit(c.aviso));
    EXPECT_EQ(boxes[0].title, " ");
    EXPECT_EQ(boxes[0].icon, platform::ui::Icon::Exclamation);
  }
}

TEST(Cgc, ByNameWritesTheDigitsBack) {
  TestSession t;
  library::register_validation(t.session);
  t.session.routines().load_library("funcoesprincipal");
  // Kept in a variable because the call overwrites the third value: the number ends in 35, the
  // digits worked out are 25.
  platform::Arguments args({platform::Value("52998224735"), platform::Value(true), platform::Value("")});
  auto r = t.session.routines().call(t.session, "cgc", args);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, platform::Value(false));
  EXPECT_EQ(args[2], platform::Value("25"));
}
