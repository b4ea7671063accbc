/*
 * Checks the routines that make and read product bar codes: a new code from a prefix and a
 * counter, the stored code that belongs to what was scanned, chassis codes and composition
 * symbols. The fixture inserts company records, one of which supplies the prefix. host() opens the
 * settings tables that a reading depends on, so a test calls it before reading, and closes the
 * tables before calling it again with other values.
 */
#include "library/barcode/produto.h"

#include <gtest/gtest.h>

#include "library/validation/digitos.h"
#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "tabelas_do_produto.h"

namespace keldora::testing {
namespace {

namespace tables = platform::tables;
using library::GERANOVABARRA;
using library::GETIMAGEMCOMPOSICAO;
using library::leituraBarra;
using library::leituraBarraChassi;
using library::leituraBarraConjunto;
using library::leituraBarraProduto;
using library::VERIF;
using platform::Value;

Value T(const char* s) { return Value(std::string(s)); }

// A routine may return a padded code or the logical false. Trailing blanks are cut for the
// comparison, and false becomes a text that no expected code equals.
std::string sem_brancos(const Value& v) { return v.is_text() ? std::string(platform::text::rtrim(v.text())) : "(false)"; }

class ProdutoBarras : public TabelasDoProduto {
 protected:
  void SetUp() override {
    TabelasDoProduto::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set("pOrigem", T("001"));
    // Three records that differ in centre or company: only the last has 001 in both, so a lookup
    // by one key alone could pick the prefix 999 + 99 or 1 + 1.
    insere("cadusu", {{"centro", T("002")}, {"empre", T("001")}, {"pais", T("999")}, {"ean", T("99")}});
    insere("cadusu", {{"centro", T("001")}, {"empre", T("002")}, {"pais", T("1")}, {"ean", T("1")}});
    insere("cadusu", {{"centro", T("001")}, {"empre", T("001")}, {"pais", T("789")}, {"ean", T("1234")}});
  }
  // estoqrefer makes a reading answer with the reference's base record, digitverif says that the
  // scanned code ends in a check digit, and proprio turns on the company's own codes.
  void host(bool estoqrefer, bool digitverif, bool proprio = false) {
    tabela_do_host("CADDES", "estoqrefer L, digitverif L",
                   {{{"estoqrefer", Value(estoqrefer)}, {"digitverif", Value(digitverif)}}});
    tabela_do_host("CADUSU", "utilieanp L, eanpropr C(1)", {{{"utilieanp", Value(proprio)}, {"eanpropr", T("B")}}});
    tabela_do_host("CENTRO_CUSTO", "marcachass C(1), chassven1a L", {{{"marcachass", T("#")}, {"chassven1a", Value(true)}}});
  }
};

TEST_P(ProdutoBarras, NewCodeSkipsTakenCodesAndStopsAtTheHighestCounter) {
  insere("cadseq", {{"barra", Value(0.0)}, {"identprodu", Value(0.0)}});
  // Prefix 789 + 1234 leaves five digits for the counter: 00001 is a product's, 00002 a kit's.
  insere("cadpro", {{"refer", T("A")}, {"barra", Value(VERIF("789123400001"))}});
  insere("cadkit", {{"barra", Value(VERIF("789123400002"))}});
  // The counter goes from 0 through the taken 1 and 2 to 3. Seven prefix digits, five of the
  // counter and the check digit make 13.
  Value v = GERANOVABARRA(session());
  EXPECT_EQ(sem_brancos(v), VERIF("789123400003"));
  auto c = connect();
  ASSERT_TRUE(c->executa(session(), "SELECT barra FROM cadseq", "seq"));
  EXPECT_EQ(field("seq", "barra").number(), 3);

  // 99999 is the highest counter of five digits: without the counter window's consent, no code,
  // and the counter stays.
  ASSERT_TRUE(c->executa(session(), "UPDATE cadseq SET barra = 99999"));
  // The next number, 100000, would need six digits.
  EXPECT_EQ(GERANOVABARRA(session()), Value(false));
  ASSERT_TRUE(c->executa(session(), "SELECT barra FROM cadseq", "seq"));
  EXPECT_EQ(field("seq", "barra").number(), 99999);
}

TEST_P(ProdutoBarras, TheCounterWindowMayLetTheGenerationGoOn) {
  insere("cadseq", {{"barra", Value(99999.0)}, {"identprodu", Value(0.0)}});
  // The suite's window: it lets the generation go on, after starting the counter again when
  // `reinicia` says so.
  int aberturas = 0;
  bool reinicia = false;
  session().routines().define("funcoesprincipal", "formEan", [&](platform::Session& s, platform::Arguments&) {
    ++aberturas;
    // The generator has to clear mok before it opens the window; the window then sets it to true
    // to consent.
    EXPECT_EQ(s.variables().logical("mok"), false);
    if (reinicia) {
      auto c = connect();
      EXPECT_TRUE(c->executa(s, "UPDATE cadseq SET barra = 0")) << c->excessao()->Message;
    }
    s.variables().assign("mok", Value(true));
    return Value(true);
  });
  // Consent without room: no code of 14 digits, and the counter stays.
  EXPECT_EQ(GERANOVABARRA(session()), Value(false));
  // One opening, although the consent brought no room: the generator asks once and gives up
  // instead of asking again.
  EXPECT_EQ(aberturas, 1);
  auto c = connect();
  ASSERT_TRUE(c->executa(session(), "SELECT barra FROM cadseq", "seq"));
  EXPECT_EQ(field("seq", "barra").number(), 99999);
  // On SQLite no other connection writes while the generation's transaction is open.
  if (GetParam() == BackEnd::SQLite) return;
  reinicia = true;
  // The window put the counter back to 0, so the generator must read it again after the consent to
  // arrive at 00001.
  EXPECT_EQ(sem_brancos(GERANOVABARRA(session())), VERIF("789123400001"));
  EXPECT_EQ(aberturas, 2);
}

TEST_P(ProdutoBarras, ReadingFollowsTheCompanySettings) {
  insere("cadpro", {{"refer", T("R1")}, {"vr", T("01")}, {"tp", T("A")}, {"barra", T("7890000000017")}});
  insere("cadprobarra", {{"barra", T("EXTRA99")}, {"refer", T("R1")}, {"vr", T("01")}, {"tp", T("A")}});
  insere("cadpro", {{"refer", T("R2")}, {"barra", T("0000000012345")}, {"mascabarra", T("00000000000000012345")},
                    {"modelean", Value(0.0)}});
  insere("cadpro", {{"refer", T("R3")}, {"barra", T("OWN")}, {"mascabarra", T("00000000000000054321")},
                    {"modelean", Value(5.0)}});

  struct Caso {
    bool digitverif, proprio;
    const char* lido;
    std::string esperado;
  };
  // The same scan can give different codes: 54321 reads as OWN while own codes are off, and as the
  // last five digits of mascabarra when they are on, because R3 has modelean 5.
  const Caso casos[] = {
      {false, false, "EXTRA99", "7890000000017"},        // an additional code reads as the product's
      {true, false, "EXTRA999", "7890000000017"},        // its check digit is not stored
      {false, false, " 12345 ", "0000000012345"},        // the normalised form, blanks trimmed
      {false, false, "54321", "OWN"},                    // found by mascaBarra: its barra
      {false, true, "54321", "54321"},                   // own codes: the last modelEan of mascaBarra
      {false, true, "12345", "0000000012345"},           // modelEan 0 means the last 13
      {true, false, "7891234000010", VERIF("789123400001")},  // unknown: the check digit recomputed
      {false, false, "42", "0000000000042"},             // unknown, short: filled to 13
      {false, false, "123456789012345", "00000123456789012345"},  // unknown, long: the normalised 20
  };
  for (const auto& c : casos) {
    host(false, c.digitverif, c.proprio);
    EXPECT_EQ(sem_brancos(leituraBarra(session(), c.lido)), c.esperado) << c.lido;
    // host() opens the same aliases with other flags for the next case.
    tables::data_session(session()).close_all();
  }
  EXPECT_TRUE(mostradas().empty());
}

TEST_P(ProdutoBarras, EightDigitCodesDropTheirLastDigitWhenTheMarkerFileExists) {
  insere("cadpro", {{"refer", T("R4")}, {"barra", T("1234567")}, {"mascabarra", T("00000000000001234567")}});
  host(false, false);
  EXPECT_EQ(sem_brancos(leituraBarra(session(), "12345670")), "0000012345670");
  // The file's existence alone counts; it is written empty. With it, 12345670 loses its last 0 and
  // 1234567 finds R4; before, the eight digits were only filled to 13.
  write_file(test().folder / "atroz.txt", "");
  EXPECT_EQ(sem_brancos(leituraBarra(session(), "12345670")), "1234567");
}

TEST_P(ProdutoBarras, StockPerReferenceReadsTheBaseRecordsCode) {
  insere("cadpro", {{"refer", T("R5")}, {"vr", T("02")}, {"tp", T("B")}, {"barra", T("0000000000222")}});
  insere("cadpro", {{"refer", T("R5")}, {"barra", T("0000000000200")}});
  // R6 has no record with blank vr and tp, so its code 333 is found but leads to no base record:
  // the reading gives an empty text and a message, not false.
  insere("cadpro", {{"refer", T("R6")}, {"vr", T("02")}, {"barra", T("0000000000333")}});
  host(true, false);
  EXPECT_EQ(sem_brancos(leituraBarra(session(), "222")), "0000000000200");
  EXPECT_TRUE(mostradas().empty());
  EXPECT_EQ(leituraBarra(session(), "333"), T(""));
  EXPECT_EQ(mostradas(), std::vector<std::string>{
                             "i|Produto não cadastrado. Deve existir a referência cadastrada sem Variação e Tipo."});
}

TEST_P(ProdutoBarras, ChassisCodes) {
  insere("cadpro", {{"refer", T("R7")}, {"barra", T("7890000000017")}, {"mascabarra", T("00000007890000000017")}});
  host(false, false);
  // A chassis code is the marker #, four digits and the 13-digit product code. Four zeros come
  // back as four blanks, the same answer as for a code without the marker.
  EXPECT_EQ(leituraBarraConjunto(session(), "#01237890000000017"), "0123");
  EXPECT_EQ(leituraBarraConjunto(session(), "#00007890000000017"), "    ");
  EXPECT_EQ(leituraBarraConjunto(session(), "7890000000017"), "    ");
  EXPECT_EQ(leituraBarraProduto(session(), "#00007890000000017"), "7890000000017");
  EXPECT_EQ(leituraBarraProduto(session(), "7890000000017"), "7890000000017");
  EXPECT_EQ(sem_brancos(leituraBarraChassi(session(), "#00007890000000017")), "#    7890000000017");
  EXPECT_EQ(sem_brancos(leituraBarraChassi(session(), "#00427890000000017", "modelo1avenda")), "#00427890000000017");
  EXPECT_TRUE(mostradas().empty());
  // The centre accepts only chassis codes on a sale of model 1A.
  EXPECT_EQ(leituraBarraChassi(session(), "7890000000017", "MODELO1AVENDA"), Value(false));
  EXPECT_EQ(mostradas(), std::vector<std::string>{"!|Código de barras informado não é o chassi do produto."});
  EXPECT_EQ(sem_brancos(leituraBarraChassi(session(), "7890000000017", "SETOR")), "7890000000017");
}

TEST_P(ProdutoBarras, CompositionPictureOfTheNthSelectedSymbol) {
  auto* t = tabela_do_host("CADINSTRUCOES", "instr C(5), img1 L, img2 L, img3 L, img4 L, img5 L",
                           {{{"instr", T("A1")}, {"img1", Value(true)}},
                            {{"instr", T("B2")}, {"img2", Value(true)}, {"img5", Value(true)}}},
                           {{"IDXINSTR", "instr"}});
  ASSERT_TRUE(t);
  // Without an order the top is the first record added, A1. The lookups below ask for B2 and for a
  // missing ZZ, so finding record 1 at the end shows that the position was kept.
  ASSERT_TRUE(t->set_order(std::nullopt).ok());
  ASSERT_TRUE(t->go_top().ok());
  EXPECT_EQ(GETIMAGEMCOMPOSICAO(session(), "B2", 1), "IMG_COMPO02.BMP");
  EXPECT_EQ(GETIMAGEMCOMPOSICAO(session(), "B2", 2), "IMG_COMPO05.BMP");
  EXPECT_EQ(GETIMAGEMCOMPOSICAO(session(), "B2", 3), "");
  EXPECT_EQ(GETIMAGEMCOMPOSICAO(session(), "ZZ", 1), "");
  EXPECT_EQ(t->recno(), 1u);  // the host's record stays where it was
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ProdutoBarras, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace keldora::testing
