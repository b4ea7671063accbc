// The rows read one at a time hold each cell as the result set of the same query holds it, on
// every back end, and a value the result set could not hold stops the reading with the same
// error.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/fiscal/comum.h"
#include "library/fiscal/linhas.h"
#include "platform/text/text.h"
#include "support/suite_tables.h"

using namespace keldora;
using keldora::testing::BackEnd;
using platform::Value;

namespace {

// Seventeen significant digits tell any two different doubles apart, so the comparison catches a
// difference in the last bit that a shorter format would hide.
std::string exato(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// Fixture that runs one query twice on the same connection, first through the row reader and then
// into a result set, and compares the cells as text and as exact numbers.
class LinhasLidas : public keldora::testing::SuiteTablesTest {
 protected:
  // Each row's cells through the row reader and through the result set, as "text|number".
  void compara(const std::string& comando, const std::vector<std::string>& campos) {
    std::vector<std::string> lidas;
    library::fiscal::Linhas linhas([&](const library::fiscal::Linhas& l) {
      std::string s;
      for (const auto& c : campos) s += std::string(l.texto(l.indice(c))) + "|" + exato(l.numero(l.indice(c))) + ";";
      lidas.push_back(s);
      // Returning true asks for the next row.
      return true;
    });
    auto c = connect();
    ASSERT_TRUE(c->percorre(session(), comando, linhas)) << c->excessao()->Message;
    // percorre can succeed and still have stopped at a cell that could not be held, so the
    // reader's own failure is checked separately.
    ASSERT_FALSE(linhas.falha());
    ASSERT_TRUE(c->executa(session(), comando, "crsCompara")) << c->excessao()->Message;
    std::vector<std::string> guardadas;
    auto* t = cursor("crsCompara");
    ASSERT_TRUE(t && t->go_top().ok());
    for (; !t->eof(); (void)t->skip(1)) {
      std::string s;
      for (const auto& c : campos) {
        // A column absent from the query gives -1, and both ways of reading must agree on it too;
        // "nenhum" tests this.
        int i = t->field_index(c).value_or(-1);
        s += library::fiscal::texto(*t, i) + "|" + exato(library::fiscal::numero(*t, i)) + ";";
      }
      guardadas.push_back(s);
    }
    EXPECT_EQ(lidas, guardadas);
    // Two empty lists would also be equal, so the count proves that rows were read. It ties this
    // helper to queries of three rows.
    EXPECT_EQ(lidas.size(), 3u);
  }
};

// The three rows cover a filled row with accented text, empty strings with small and negative
// fractions, and a row where only refer is given.
TEST_P(LinhasLidas, CellsAreTheResultSetsOnes) {
  set("lsDescr", Value(platform::text::lit("PÃO DE AÇÚCAR")));
  set("lbSim", Value(true));
  run("INSERT INTO cadpro (refer, vr, tp, descr, aliqu, prote, ptab1, ativo) VALUES "
      "('A1', '01', '1', ?lsDescr, 18.125, 1, 1234.5, ?lbSim)");
  run("INSERT INTO cadpro (refer, vr, tp, descr, aliqu, ptab1) VALUES ('B22', '', '', 'X', -0.005, 0.29)");
  run("INSERT INTO cadpro (refer) VALUES ('C')");
  compara("SELECT refer, vr, tp, descr, aliqu, prote, ptab1, ativo, estoque, "
          "(CASE WHEN refer = 'A1' THEN 1 ELSE 0 END) AS marca1 FROM cadpro ORDER BY refer",
          {"refer", "vr", "tp", "descr", "aliqu", "prote", "ptab1", "ativo", "estoque", "marca1", "nenhum"});
}

TEST_P(LinhasLidas, ANumberTooWideStopsTheReadingAsTheResultSetFails) {
  if (GetParam() != BackEnd::SQLite) GTEST_SKIP() << "only the embedded back end stores what its column cannot hold";
  // B is second in the ORDER BY, so one row is read before the value that does not fit and one is
  // left after it.
  run("INSERT INTO cadpro (refer, aliqu) VALUES ('A', 1), ('B', 123456789), ('C', 2)");
  int linhas_lidas = 0;
  // Counts the row and always returns true, so the stop can only come from the value.
  library::fiscal::Linhas linhas([&](const library::fiscal::Linhas&) { return ++linhas_lidas, true; });
  auto c = connect();
  ASSERT_TRUE(c->percorre(session(), "SELECT refer, aliqu FROM cadpro ORDER BY refer", linhas));
  ASSERT_TRUE(linhas.falha());
  // Only A reached the callback: the reading stopped before handing over B, and C was not reached.
  EXPECT_EQ(linhas_lidas, 1);
  // Records the reader's failure on the connection, so that its message can be compared with the
  // one executa leaves there.
  c->registraFalha(session(), *linhas.falha());
  // Copied before executa runs, since that call leaves its own message in the same place.
  const std::string lida = c->excessao()->Message;
  EXPECT_FALSE(c->executa(session(), "SELECT refer, aliqu FROM cadpro ORDER BY refer", "crsCompara"));
  EXPECT_EQ(lida, c->excessao()->Message);
  EXPECT_NE(lida.find("ALIQU"), std::string::npos) << lida;
}

TEST_P(LinhasLidas, AFailedQueryIsTheConnectionsFailure) {
  library::fiscal::Linhas linhas([](const library::fiscal::Linhas&) { return true; });
  auto c = connect();
  EXPECT_FALSE(c->percorre(session(), "SELECT nada FROM tabela_que_nao_existe", linhas));
  EXPECT_FALSE(c->excessao()->Message.empty());
  // A query that cannot run is reported by the connection, and the reader's failure stays empty
  // because no cell was at fault.
  EXPECT_FALSE(linhas.falha());
}

INSTANTIATE_TEST_SUITE_P(TresBancos, LinhasLidas, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return keldora::testing::suffix_of(info.param); });

}  // namespace
