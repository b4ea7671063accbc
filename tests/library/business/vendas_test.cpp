// Card types and sales checks on each back end, with the same suite tables.
#include "library/business/vendas.h"

#include <algorithm>
#include <filesystem>

#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

namespace text = platform::text;
using platform::Date;
using platform::Value;

// Each test fills the suite tables on one back end, calls a sales routine and compares its answer
// with the rows put in. The shared SetUp lays down five cards and their usage rows, with 001 as
// the current company and 002 as the current origin, so a test that sets pOrigem changes it for
// the calls that follow. Tests that open a table as the host also check that the routine leaves
// the caller's selected area, record and order alone. Several end by removing the table or naming
// one that is not open, to see the message and the answer then given. The filter text for card
// lists is tested apart, without a database.
class Vendas : public SuiteTablesTest {
 protected:
  void SetUp() override {
    SuiteTablesTest::SetUp();
    // A fatal failure or a skip in the base SetUp only returns from that call, so without this
    // test the inserts below would run on a session that was never prepared.
    if (IsSkipped() || HasFatalFailure()) return;
    set("pEmpresa", Value("001"));
    set("pOrigem", Value("002"));
    // 01 used by 001; 02 used by 002; 03 inactive, used by 001; 04 has a row but nobody uses it;
    // 05 has no row at all.
    for (auto [cartao, inativo] : {std::pair{"01", false}, {"02", false}, {"03", true}, {"04", false}, {"05", false}})
      insert("tabcar", {{"cartao", Value(cartao)}, {"descr", Value(std::string("Cartao ") + cartao)},
                        {"inativo", Value(inativo)}});
    struct { const char* empresa; const char* cartao; bool usa; } usos[] = {
        {"001", "01", true}, {"001", "03", true}, {"002", "02", true}, {"001", "04", false}, {"001", "01", true}};
    // Company 001 has two usage rows for card 01, so the lists below would show 01 twice if a
    // routine returned one line per usage row.
    for (const auto& u : usos)
      insert("movcar", {{"emprec", Value(u.empresa)}, {"cartao", Value(u.cartao)}, {"usacarta", Value(u.usa)}});
  }

  // The cartao of each visible row of the work area, in its current order.
  std::vector<std::string> cartoes(std::string_view alias) {
    std::vector<std::string> out;
    platform::tables::Table* t = cursor(alias);
    // A missing work area comes back as a one-item list, so the caller's comparison fails with the
    // alias in its message instead of going through a null pointer.
    if (!t) return {"(sem " + std::string(alias) + ")"};
    // These checks are EXPECT because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns a vector.
    EXPECT_TRUE(t->go_top().ok());
    while (!t->eof()) {
      out.emplace_back(text::rtrim(t->get("cartao")->text()));
      EXPECT_TRUE(t->skip(1).ok());
    }
    return out;
  }
  using Codes = std::vector<std::string>;
};

TEST_P(Vendas, CardTypesOfferedToACompany) {
  ASSERT_TRUE(library::filtraCartao(session(), "CARTOES", "001"));
  EXPECT_EQ(cartoes("CARTOES"), (Codes{"01", "05"}));  // 03 is inactive, 04 and 02 are others' choice
  EXPECT_EQ(cursor("CARTOES")->order(), std::optional<std::string>("IDXCARTAO"));
  // The company defaults to pEmpresa; a company that uses no card gets those nobody has a row for.
  ASSERT_TRUE(library::filtraCartao(session(), "CARTOES", ""));
  // SetUp made pEmpresa 001, so the empty company must give the same cards as the explicit one
  // above.
  EXPECT_EQ(cartoes("CARTOES"), (Codes{"01", "05"}));
  ASSERT_TRUE(library::filtraCartao(session(), "CARTOES", "009"));
  // 009 has no usage row at all. Only 05 remains, because every other active card has a row for
  // some company.
  EXPECT_EQ(cartoes("CARTOES"), (Codes{"05"}));
  // Without a table name nothing happens.
  auto areas = platform::tables::data_session(session()).used_areas();
  // The answer is true even though nothing was made, so the unchanged list of areas is what proves
  // that no result set was left open.
  EXPECT_TRUE(library::filtraCartao(session(), "", "001"));
  EXPECT_EQ(platform::tables::data_session(session()).used_areas(), areas);
  EXPECT_TRUE(shown().empty());
}

TEST_P(Vendas, TheEarlierFilterListsUsedCardsEvenInactiveOnes) {
  ASSERT_TRUE(library::filtraCartaoOld(session(), "LISTA", "001", true));
  // Only 02 is left out: its one usage row in force belongs to 002. 04 stays because its row is
  // switched off, and 05 because it has no row.
  EXPECT_EQ(cartoes("LISTA"), (Codes{"01", "03", "04", "05"}));
  // The open table is restricted to the same cards.
  open_as_host("tabcar", "TABCAR");
  auto& data = platform::tables::data_session(session());
  // Area 9 is selected just before the call so that the check further down can tell whether the
  // routine puts the caller's selection back.
  ASSERT_TRUE(data.select(9).ok());
  ASSERT_TRUE(library::filtraCartaoOld(session(), "TABCAR", "001", false));
  EXPECT_EQ(cartoes("TABCAR"), (Codes{"01", "03", "04", "05"}));
  EXPECT_EQ(cursor("TABCAR")->filter_text(), "INLIST(cartao, '01', '03', '04', '05')");
  EXPECT_EQ(data.selected(), 9);
  // Nobody uses any card: the open table is freed of the restriction, a result set holds all.
  set("lbNao", Value(false));
  // The flag goes in as a parameter, so the statement needs no logical literal that one of the
  // back ends might write differently.
  run("UPDATE movcar SET usacarta = ?lbNao");
  // TABCAR still carries the restriction of the earlier call. The routine has to remove it, since
  // leaving the table untouched would keep 02 hidden.
  ASSERT_TRUE(library::filtraCartaoOld(session(), "TABCAR", "001", false));
  EXPECT_EQ(cartoes("TABCAR"), (Codes{"01", "02", "03", "04", "05"}));
  EXPECT_EQ(cursor("TABCAR")->filter_text(), "");
  ASSERT_TRUE(library::filtraCartaoOld(session(), "LISTA", "001", true));
  EXPECT_EQ(cartoes("LISTA"), (Codes{"01", "02", "03", "04", "05"}));
  EXPECT_TRUE(shown().empty());
  // A table that is not open is named, and nothing else happens.
  EXPECT_TRUE(library::filtraCartaoOld(session(), "NAOABERTA", "001", false));
  EXPECT_EQ(shown(), std::vector<std::string>{"i||A tabela \"NAOABERTA\" não está aberta."});
}

// Thirty listed cards: three membership tests in the filter text, which the language reads back
// to the same rows as the restriction itself.
TEST_P(Vendas, ThirtyListedCardsRestrictTheTableAsItsFilterTextSays) {
  // These 26 cards have no usage row, so they pass like 05. With 01, 03, 04 and 05 they make the
  // thirty.
  for (int i = 10; i <= 35; ++i)
    insert("tabcar", {{"cartao", Value(std::to_string(i))}, {"inativo", Value(false)}});
  open_as_host("tabcar", "TABCAR");
  ASSERT_TRUE(library::filtraCartaoOld(session(), "TABCAR", "001", false));
  Codes esperados{"01", "03", "04", "05"};
  for (int i = 10; i <= 35; ++i) esperados.push_back(std::to_string(i));
  Codes vistos = cartoes("TABCAR");
  // Sorted because the rows come in the table's own order; the expected list is already ascending
  // as text.
  std::sort(vistos.begin(), vistos.end());
  EXPECT_EQ(vistos, esperados);
  std::string filtro = cursor("TABCAR")->filter_text();
  // Each membership test has one comma per code, the first following the field name, so thirty
  // commas mean thirty codes whatever the grouping.
  EXPECT_EQ(std::count(filtro.begin(), filtro.end(), ','), 30);
  EXPECT_EQ(filtro.find("INLIST(cartao, '01', '03', '04', '05', '10', "), 0u) << filtro;
  // The first group takes 13 codes: 01, 03, 04, 05 and 10 to 18. The second takes 14, from 19 to
  // 32, which leaves 33 to 35 for the third.
  EXPECT_NE(filtro.find("'18') OR INLIST(cartao, '19', "), std::string::npos) << filtro;
  EXPECT_NE(filtro.find("'32') OR INLIST(cartao, '33', '34', '35')"), std::string::npos) << filtro;
  auto lida = platform::tables::data_session(session()).compiler().predicate(filtro);
  ASSERT_TRUE(lida.ok()) << lida.error().message;
  // The filter compiled from the text replaces the one the routine set, so the second reading of
  // the rows depends on the text alone.
  cursor("TABCAR")->set_filter(*lida, filtro);
  vistos = cartoes("TABCAR");
  std::sort(vistos.begin(), vistos.end());
  EXPECT_EQ(vistos, esperados);
}

TEST_P(Vendas, TheTotalOfASaleAddsUpItsRows) {
  // Only three rows match 001/001/7, and 10 + 20 + 30 gives the 60 expected below. The others
  // differ in company, origin or document, so a condition dropped from the search would change a
  // total.
  struct { const char* empresa; const char* origem; int docum; double vltot; } linhas[] = {
      {"001", "001", 8, 99}, {"001", "001", 7, 10}, {"001", "002", 7, 5}, {"001", "001", 7, 20},
      {"002", "001", 7, 1}, {"001", "001", 7, 30}, {"001", "001", 12345678, 4}};
  for (const auto& l : linhas)
    insert("movto", {{"empre", Value(l.empresa)}, {"orige", Value(l.origem)}, {"docum", Value(l.docum)},
                     {"vltot", Value(l.vltot)}});
  // The caller's own MOVTO keeps its order and record.
  auto* movto = open_as_host("movto", "MOVTO");
  ASSERT_TRUE(movto->go(2).ok());
  auto& data = platform::tables::data_session(session());
  ASSERT_TRUE(data.select(11).ok());
  auto areas = data.used_areas();
  // The last case passes "1" where the rows hold "001": codes must match as stored, with no
  // padding, so the total is 0.
  struct { const char* empresa; const char* origem; double docum; double total; } cases[] = {
      {"001", "001", 7, 60}, {"001", "001", 8, 99}, {"001", "002", 7, 5}, {"001", "001", 9, 0},
      {"003", "001", 7, 0}, {"001", "001", 12345678, 4}, {"1", "1", 7, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(library::BUSCAVALORTOTALVENDA(session(), c.empresa, c.origem, c.docum), c.total)
        << c.empresa << "/" << c.origem << "/" << c.docum;
  EXPECT_EQ(data.selected(), 11);
  EXPECT_EQ(data.used_areas(), areas);
  EXPECT_EQ(movto->recno(), 2u);
  EXPECT_EQ(movto->order(), std::nullopt);
  // Without the table there is no total, and the user is told why.
  data.close("MOVTO");
  // The file goes on every back end, with no branch as in the other tests, because the total is
  // expected to fail without movto.dbf whichever database is in use. MOVTO is closed first so that
  // the caller's open table cannot stand in for it.
  std::filesystem::remove(test().folder / "movto.dbf");
  EXPECT_EQ(library::BUSCAVALORTOTALVENDA(session(), "001", "001", 7), 0);
  EXPECT_EQ(shown().size(), 1u);
}

TEST_P(Vendas, AnAdjustmentOnOrAfterTheDateHoldsTheProduct) {
  insert("movite", {{"refer", Value("P1")}, {"vr", Value("01")}, {"tp", Value("A")},
                    {"dtace_a", Value(*Date::from_ymd(2026, 12, 10))}});
  insert("movite", {{"refer", Value("P2")}, {"vr", Value("")}, {"tp", Value("")},
                    {"dtace_a", Value(*Date::from_ymd(2026, 11, 1))}});
  // livre is true when the product is free to move. For P1, adjusted on 10/12, asking from the 9th
  // or the 10th finds the adjustment and holds it, while the 11th does not. Another variation or
  // type is a different product.
  struct { const char* refer; const char* vr; const char* tp; int y, m, d; bool livre; } cases[] = {
      {"P1", "01", "A", 2026, 12, 10, false}, {"P1", "01", "A", 2026, 12, 9, false},
      {"P1", "01", "A", 2026, 12, 11, true},  {"P1", "02", "A", 2026, 12, 1, true},
      {"P1", "01", "B", 2026, 12, 1, true},   {"P2", "", "", 2026, 10, 31, false},
      {"P3", "", "", 2000, 1, 1, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(library::ACERTOFORNECEDOR(session(), c.refer, c.vr, c.tp, Value(*Date::from_ymd(c.y, c.m, c.d))),
              c.livre)
        << c.refer << c.vr << c.tp << " " << c.d << "/" << c.m;
  EXPECT_TRUE(shown().empty());
  // A failed query shows the exception and holds the product.
  if (GetParam() == BackEnd::LTB) std::filesystem::remove(test().folder / "movite.dbf");
  else run("DROP TABLE movite");
  // P3 was free with this same date in the cases above, so false here can only come from the
  // failed query.
  EXPECT_FALSE(library::ACERTOFORNECEDOR(session(), "P3", "", "", Value(*Date::from_ymd(2000, 1, 1))));
  EXPECT_EQ(shown().size(), 1u);
}

TEST_P(Vendas, StockByReferenceOnlyTakesProductsWithoutVariationOrType) {
  insert("caddes", {{"estoqrefer", Value(true)}});
  open_as_host("caddes", "CADDES");
  ASSERT_TRUE(cursor("CADDES")->go_top().ok());
  EXPECT_TRUE(library::validaMovimentacao(session(), "P1", "", ""));
  EXPECT_TRUE(shown().empty());
  EXPECT_FALSE(library::validaMovimentacao(session(), "P1", "01", ""));
  EXPECT_FALSE(library::validaMovimentacao(session(), "P1", "", "A"));
  EXPECT_EQ(shown(), std::vector<std::string>(2, "i||Apenas produtos sem Variação e Tipo podem ser usados."));
  set("lbNao", Value(false));
  run("UPDATE caddes SET estoqrefer = ?lbNao");
  platform::tables::data_session(session()).close("CADDES");
  // The update went to the stored table, so CADDES is closed and opened again before the changed
  // setting is read.
  open_as_host("caddes", "CADDES");
  ASSERT_TRUE(cursor("CADDES")->go_top().ok());
  EXPECT_TRUE(library::validaMovimentacao(session(), "P1", "01", "A"));
}

TEST_P(Vendas, AConditionOnTheCurrentOriginsSettings) {
  insert("listacadcen", {{"centro", Value("001")}, {"nome", Value("Loja A")}, {"usanfce", Value(true)}});
  insert("listacadcen", {{"centro", Value("002")}, {"nome", Value("Loja B")}, {"usanfce", Value(false)}});
  auto* lista = open_as_host("listacadcen", "LISTACADCEN");
  // The caller stands on origin 001, whose usanfce is true, while pOrigem is 002. The false
  // expected next shows that the row is found by pOrigem and not taken from the current record.
  ASSERT_TRUE(lista->go(1).ok());
  auto& data = platform::tables::data_session(session());
  ASSERT_TRUE(data.select(12).ok());
  EXPECT_EQ(library::isExpressaoOrigem(session(), "usanfce"), Value(false));
  EXPECT_EQ(library::isExpressaoOrigem(session(), "ALLTRIM(nome) == 'Loja B' AND !usanfce"), Value(true));
  EXPECT_EQ(data.selected(), 12);
  EXPECT_EQ(lista->recno(), 1u);
  EXPECT_EQ(lista->order(), std::nullopt);
  set("pOrigem", Value("009"));
  // False is also a proper answer to the condition, so the message checked next is what marks the
  // origin as not found.
  EXPECT_EQ(library::isExpressaoOrigem(session(), "usanfce"), Value(false));
  EXPECT_EQ(shown(), std::vector<std::string>{"x||Origem não encontrada.Verifique a função isExpressaoOrigem"});
  set("pOrigem", Value("001"));
  EXPECT_EQ(library::isExpressaoOrigem(session(), "usanfce"), Value(true));
  EXPECT_EQ(library::isExpressaoOrigem(session(), "semCampo"), Value(false));  // shown, not thrown
  EXPECT_EQ(shown().size(), 1u);
}

TEST_P(Vendas, TheCompanyFlagAsStored) {
  insert("cadusu", {{"empre", Value("001")}, {"quebrconco", Value(true)}});
  insert("cadusu", {{"empre", Value("002")}, {"quebrconco", Value(false)}});
  open_as_host("cadusu", "cadUsu");
  position("cadUsu", "empre", Value("001"));
  EXPECT_EQ(library::quebraConcomitancia(session()), Value(true));
  // pEmpresa is still 001, yet the answer changes with the record: the flag is read from the
  // current row of cadUsu, which the caller must have positioned.
  position("cadUsu", "empre", Value("002"));
  EXPECT_EQ(library::quebraConcomitancia(session()), Value(false));
}

INSTANTIATE_TEST_SUITE_P(AllBackEnds, Vendas, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return PrintToString(info.param); });

TEST(FiltroDeCartoes, MembershipTestsOfThirteenThenFourteenCodes) {
  std::vector<std::string> codigos;
  for (int i = 1; i <= 30; ++i) codigos.push_back((i < 10 ? "0" : "") + std::to_string(i));
  std::string filtro = library::filtroDeCartoes(codigos);
  std::vector<std::size_t> grupos;
  // The count runs from each INLIST to its first closing bracket, one comma per code. This holds
  // only while the codes contain no comma or bracket, as with these numbers.
  for (std::size_t at = 0; (at = filtro.find("INLIST(cartao", at)) != std::string::npos; ++at) {
    std::size_t end = filtro.find(')', at);
    grupos.push_back(static_cast<std::size_t>(std::count(filtro.begin() + static_cast<long>(at),
                                                         filtro.begin() + static_cast<long>(end), ',')));
  }
  EXPECT_EQ(grupos, (std::vector<std::size_t>{13, 14, 3}));
  // The prefix is 15 characters up to the first code, then four codes of 6 characters each with
  // quotes, comma and space: 39.
  EXPECT_EQ(filtro.substr(0, 39), "INLIST(cartao, '01', '02', '03', '04', ");
  EXPECT_NE(filtro.find("'13') OR INLIST(cartao, '14'"), std::string::npos) << filtro;
  EXPECT_NE(filtro.find("'27') OR INLIST(cartao, '28', '29', '30')"), std::string::npos) << filtro;
  // Repeated codes are kept as given; removing duplicates is left to the caller.
  EXPECT_EQ(library::filtroDeCartoes({"1", "1"}), "INLIST(cartao, '1', '1')");
  // A code with an apostrophe is put in double quotes, since single ones would end the literal at
  // the A.
  EXPECT_EQ(library::filtroDeCartoes({"A'B"}), "INLIST(cartao, \"A'B\")");
  // No codes give an empty text, not a membership test with an empty list.
  EXPECT_EQ(library::filtroDeCartoes({}), "");
}

}  // namespace
}  // namespace keldora::testing
