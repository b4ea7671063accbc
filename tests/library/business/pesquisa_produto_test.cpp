// The product and raw-material searches and the price query on each back end, with the same
// suite tables: the picker's columns and rows as shown, the row chosen in the receiving table.
#include "library/business/pesquisa_produto.h"

#include <algorithm>
#include <filesystem>

#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

namespace text = platform::text;
using platform::Value;
using platform::ui::UiEvent;
using Texts = std::vector<std::string>;

// Each test gets three products, a company with price tables and a scripted user interface. The
// answers are set before a search, and the helpers below read the last picker from the interface's
// transcript.
class PesquisaProduto : public SuiteTablesTest {
 protected:
  void SetUp() override {
    SuiteTablesTest::SetUp();
    // The base SetUp may have skipped or failed, and that ends only its own call; the inserts need
    // a working back end.
    if (IsSkipped() || HasFatalFailure()) return;
    set("pEmpresa", Value("001"));
    set("pUsuario", Value("MARIA"));
    // Price tables 1, 3 and 7 in use: only 1 to 5 are the search's.
    insert("cadusu", {{"empre", Value("001")}, {"optab1", Value(true)}, {"optab2", Value(false)},
                      {"optab3", Value(true)}, {"optab7", Value(true)}, {"ptab1", Value(" Varejo ")},
                      {"ptab2", Value("Atacado")}, {"ptab3", Value("Promo")}, {"ptab7", Value("Setima")},
                      {"refbar", Value(2)}});
    open_as_host("cadusu", "cadUsu");
    // The products are inserted as P2, P1, P3, so a picker sorted by code cannot be mistaken for
    // one in order of entry. The price 10.999 tests rounding, and the 12% rate of a product that
    // is not "TT" must not be shown.
    struct { const char* refer; const char* descr; const char* marca; double p1, p3; const char* tribu; double aliqu; }
    produtos[] = {{"P2", "Lapis", "B", 1.5, 1.25, "TT", 18},
                  {"P1", "Caneta azul", "A", 1234.5, 1000, "FF", 12},
                  {"P3", "Caderno", "A", 12, 10.999, "TT", 7}};
    // The 99.0 goes to price table 2, which is switched off, so it should not turn up in any
    // column.
    for (const auto& p : produtos)
      insert("cadpro", {{"refer", Value(p.refer)}, {"vr", Value("01")}, {"tp", Value("")}, {"descr", Value(p.descr)},
                        {"marca", Value(p.marca)}, {"unid", Value("UN")}, {"barra", Value(std::string("789") + p.refer)},
                        {"ptab1", Value(p.p1)}, {"ptab2", Value(99.0)}, {"ptab3", Value(p.p3)},
                        {"tribu", Value(p.tribu)}, {"aliqu", Value(p.aliqu)}});
  }

  const UiEvent& janela() {
    // Static, so that the reference returned after a failure stays valid.
    static const UiEvent none;
    // Read from the end, because a test runs several searches and wants the latest.
    for (auto it = ui().transcript().rbegin(); it != ui().transcript().rend(); ++it)
      if (it->kind == UiEvent::Kind::RowPick) return *it;
    ADD_FAILURE() << "no picker was shown";
    return none;
  }
  std::size_t janelas() {
    std::size_t n = 0;
    for (const auto& e : ui().transcript()) n += e.kind == UiEvent::Kind::RowPick;
    return n;
  }
  // Captions are converted to UTF-8 to match the literals written in the tests.
  Texts titulos() {
    Texts out;
    for (const auto& t : janela().captions) out.push_back(text::to_utf8(t));
    return out;
  }
  // A row that is too short gives a marker text, so the comparison fails with a readable
  // difference and nothing is read past the row's end.
  Texts coluna(std::size_t c) {
    Texts out;
    for (const auto& r : janela().rows) out.push_back(c < r.size() ? r[c] : "(sem coluna)");
    return out;
  }
  // Codes come padded to the field's width and are trimmed here. A result that is not text becomes
  // ".T.", ".F." or "?", which matches no product code, so the failure shows what was returned.
  std::string codigo(const Value& v) { return v.is_text() ? std::string(text::rtrim(v.text())) : expr_text(v); }
  static std::string expr_text(const Value& v) { return v.is_logical() ? (v.logical() ? ".T." : ".F.") : "?"; }
};

TEST_P(PesquisaProduto, TheProductSearchShowsThePriceTablesInUseAndCopiesTheRowChosen) {
  auto& dados = platform::tables::data_session(session());
  // An area of the caller's choosing, to see that the search goes back to it.
  ASSERT_TRUE(dados.select(7).ok());
  auto areas = dados.used_areas();
  // Rows count from 0, so this picks the third, P3. The answer serves one search; the later one
  // without an answer ends as if Escape had been pressed.
  ui().pick_row_answer(2);
  Value escolhido = library::PESQUISA_PRODUTO(session(), "RECEBE", "", "", false);
  EXPECT_EQ(codigo(escolhido), "P3");
  // The caption " Varejo " arrives trimmed. Table 2 is absent because it is off, and table 7
  // because it lies beyond the fifth.
  EXPECT_EQ(titulos(), (Texts{"Referência", "Var.", "Tp", "Descrição", "Varejo", "Promo", "Un",
                                      "Tributação", "Alíquota"}));
  EXPECT_EQ(coluna(0), (Texts{"P1", "P2", "P3"}));
  EXPECT_EQ(coluna(4), (Texts{"1234.50", "1.50", "12.00"}));
  // Prices are shown with two decimals, so 10.999 reads 11.00.
  EXPECT_EQ(coluna(5), (Texts{"1000.00", "1.25", "11.00"}));
  EXPECT_EQ(coluna(7), (Texts{"FF", "TT", "TT"}));
  EXPECT_EQ(coluna(8), (Texts{"0.00%", "18.00%", "7.00%"}));  // the rate only for "TT"
  // The receiving table holds the chosen product with the products' structure.
  EXPECT_EQ(field("RECEBE", "refer"), Value("P3"));
  EXPECT_EQ(field("RECEBE", "descr"), Value("Caderno"));
  EXPECT_EQ(cursor("RECEBE")->record_count(), 1u);
  EXPECT_TRUE(cursor("RECEBE")->field_index("aliqu").has_value());
  EXPECT_EQ(dados.selected(), 7);
  // The only area added must be that of RECEBE; both lists are sorted because the position of the
  // new area is not fixed.
  areas.push_back(*dados.area_of("RECEBE"));
  std::sort(areas.begin(), areas.end());
  EXPECT_EQ(dados.used_areas(), areas);  // the picker's own result set is closed
  EXPECT_TRUE(shown().empty());

  // Escape: no code, and the receiving table is recreated empty.
  Value nada = library::PESQUISA_PRODUTO(session(), "RECEBE", "", "", true);
  EXPECT_EQ(nada, Value(""));
  EXPECT_EQ(cursor("RECEBE")->record_count(), 0u);
}

TEST_P(PesquisaProduto, TheProfileAndTheCallersFilterRestrictTheRowsAndSortingFollowsTheColumnsTags) {
  // The profile's filter leaves P1 and P3, both of brand A.
  insert("cadperfil", {{"empre", Value("001")}, {"usuar", Value("MARIA")}, {"filtro", Value("marca = 'A'")}});
  // Columns also count from 0, and the sort likewise serves one search only.
  ui().pick_row_sort(3);  // by description
  ui().pick_row_answer(0);
  // With the last argument false the profile applies. Sorted by description, "Caderno" comes
  // before "Caneta azul", so row 0 is P3.
  EXPECT_EQ(codigo(library::PESQUISA_PRODUTO(session(), "RECEBE", "", "", false)), "P3");
  EXPECT_TRUE(janela().sorted);
  EXPECT_EQ(coluna(3), (Texts{"Caderno", "Caneta azul"}));
  // The caller's filter joins the profile's; without the profile only the caller's holds.
  library::PESQUISA_PRODUTO(session(), "RECEBE", "", "ptab1 > 100", false);
  // P3 passes the profile but costs 12, so only P1 at 1234.50 meets both filters.
  EXPECT_EQ(coluna(0), (Texts{"P1"}));
  library::PESQUISA_PRODUTO(session(), "RECEBE", "", "ptab1 < 100", true);
  // With the last argument true the profile is left out: P2, of brand B, is back. The order by
  // code also shows that the earlier sort is gone.
  EXPECT_EQ(coluna(0), (Texts{"P2", "P3"}));
  // The price columns sort by the product's tag; a column without a tag does not sort.
  ui().pick_row_sort(4);
  library::PESQUISA_PRODUTO(session(), "RECEBE", "", "", true);
  EXPECT_TRUE(janela().sorted);
  // Sorted by the price column, yet in order of reference: 1234.50 stands before 1.50.
  EXPECT_EQ(coluna(0), (Texts{"P1", "P2", "P3"}));
  EXPECT_TRUE(shown().empty());
}

TEST_P(PesquisaProduto, ASavedColumnSetIsUsedAndABrokenColumnSaysWhyInItsCells) {
  // The rows are inserted against their ordem, so the titles show that the columns follow ordem
  // and not entry.
  struct { int ordem; const char* titulo; const char* campo; const char* indice; } colunas[] = {
      {2, "Preços", "V SPACE(10)", "_idxTabelasPreco_"}, {1, "Nome", "c alltrim(descr)", "IDXDESCR"}};
  for (const auto& c : colunas)
    insert("cfgpesquisa", {{"pesqu", Value("003")}, {"ordem", Value(c.ordem)}, {"titulo", Value(text::lit(c.titulo))},
                           {"campo", Value(c.campo)}, {"indice", Value(c.indice)}});
  library::PESQUISA_PRODUTO(session(), "", "", "", true);
  // The tax columns come after the saved ones although the set does not list them.
  EXPECT_EQ(titulos(), (Texts{"Nome", "Preços", "Tributação", "Alíquota"}));
  EXPECT_EQ(coluna(0), (Texts{"Caneta azul", "Lapis", "Caderno"}));
  EXPECT_EQ(coluna(1), (Texts{"1234.50", "1.50", "12.00"}));  // the "Preços" item stays a caption

  // Removes both saved columns, so that the broken one is alone and is number 1 in its message.
  run("DELETE FROM cfgpesquisa");
  insert("cfgpesquisa", {{"pesqu", Value("003")}, {"ordem", Value(1)}, {"titulo", Value("X")},
                         {"campo", Value("C campo_que_nao_existe")}, {"indice", Value("")}});
  ui().pick_row_answer(0);
  // The broken column spoils only its own cells; the rows are there and one can still be chosen.
  EXPECT_EQ(codigo(library::PESQUISA_PRODUTO(session(), "RECEBE", "", "", true)), "P1");
  EXPECT_EQ(coluna(0).size(), 3u);
  // Only the beginning of the cell is compared, with the field's name in upper case; the reason
  // that follows is left unchecked.
  EXPECT_EQ(coluna(0)[0].find("<Coluna 1 (CAMPO_QUE_NAO_EXISTE): "), 0u) << coluna(0)[0];
  EXPECT_TRUE(shown().empty());
  // A filter that cannot be worked out stops the search with the error: nothing is shown.
  const std::size_t antes = janelas();
  // The value is the same as for Escape; the unchanged number of windows and the single message
  // tell the two apart.
  EXPECT_EQ(library::PESQUISA_PRODUTO(session(), "RECEBE", "", "nada_disso > 1", true), Value(""));
  EXPECT_EQ(janelas(), antes);
  EXPECT_EQ(shown().size(), 1u);
}

TEST_P(PesquisaProduto, ACallersResultSetIsSearchedAndKeptOpen) {
  auto* lista = open_as_host("cadpro", "MINHALISTA");
  ASSERT_TRUE(lista);
  // Row 1 is P1 here, since the list keeps the order of entry.
  ui().pick_row_answer(1);
  Value escolhido = library::PESQUISA_PRODUTO(session(), "RECEBE", "MINHALISTA", "", true);
  // The host's rows in the order it keeps them.
  EXPECT_EQ(coluna(0), (Texts{"P2", "P1", "P3"}));
  EXPECT_EQ(codigo(escolhido), "P1");
  EXPECT_TRUE(platform::tables::data_session(session()).used("MINHALISTA"));
  EXPECT_EQ(cursor("RECEBE"), nullptr);  // the caller's own rows need no copy
}

TEST_P(PesquisaProduto, TheRawMaterialSearchWithAndWithoutASupplier) {
  insert("cadprov", {{"vr", Value("01")}, {"descr", Value("Azul marinho escuro")}});
  insert("cadproc", {{"produc", Value("C1")}, {"descr", Value("Tecidos")}});
  insert("cadprog", {{"produg", Value("G1")}, {"descr", Value("Algodao")}});
  // M2 is inserted before M1, and only M2 gets a row from the supplier below, with a price of 0.12
  // against its cost of 0.1.
  struct { const char* mater; const char* descr; const char* refab; const char* tp; double precu; } insumos[] = {
      {"M2", "Botao", "ZZ-1", "B", 0.1}, {"M1", "Linha", "AA-9", "A", 2.5}};
  for (const auto& m : insumos)
    insert("cadmat", {{"mater", Value(m.mater)}, {"descr", Value(m.descr)}, {"vr", Value("01")}, {"tp", Value(m.tp)},
                      {"unid", Value("PC")}, {"refab", Value(m.refab)}, {"class", Value("C1")},
                      {"grupo", Value("G1")}, {"precu", Value(m.precu)}});
  insert("cadmatforne", {{"forne", Value("F1")}, {"mater", Value("M2")}, {"vr", Value("01")},
                         {"descr", Value("Botao do fornecedor")}, {"vrdescr", Value("Azul do fornecedor x")},
                         {"preco", Value(0.12)}});

  ui().pick_row_answer(1);
  EXPECT_EQ(codigo(library::PESQUISA_INSUMO(session(), "RECEBE", "")), "M2");
  EXPECT_EQ(titulos(), (Texts{"Código", "Descrição", "Descrição Fornecedor", "Variação", "Variação Fornecedor",
                                      "Un", "Ref. Fabric.", "Classe", "Grupo", "Custo", "Preco"}));
  // M1 has no supplier row, so those cells are blank and the price is 0.00. The variation is its
  // code, a dash and the description, cut to 13 characters in all.
  EXPECT_EQ(janela().rows.at(0), (Texts{"M1", "Linha", "", "01-Azul marin", "", "PC", "AA-9", "Tecidos", "Algodao",
                                        "2.50", "0.00"}));
  EXPECT_EQ(field("RECEBE", "mater"), Value("M2"));
  // The next search depends on this field being in RECEBE, so the test stops here without it.
  ASSERT_TRUE(cursor("RECEBE")->field_index("tp").has_value());

  // The receiving table now has a text field TP: the "Tipo" column comes, and the tags stay on
  // their columns (the manufacturer's reference sorts by its own).
  ui().pick_row_sort(7);
  // Escape is given explicitly: the search returns an empty code and leaves RECEBE empty, but with
  // its fields.
  ui().pick_row_answer(std::nullopt);
  EXPECT_EQ(library::PESQUISA_INSUMO(session(), "RECEBE", ""), Value(""));
  EXPECT_EQ(titulos().at(5), "Tipo");
  // "Tipo" at position 5 moves the reference from 6 to 7, which is why the sort above asks for 7.
  EXPECT_EQ(titulos().at(7), "Ref. Fabric.");
  EXPECT_TRUE(janela().sorted);
  EXPECT_EQ(coluna(7), (Texts{"AA-9", "ZZ-1"}));
  EXPECT_EQ(coluna(5), (Texts{"A", "B"}));
  EXPECT_EQ(cursor("RECEBE")->record_count(), 0u);

  // A supplier: its rows only, with its description, variation and price.
  ui().pick_row_answer(0);
  EXPECT_EQ(codigo(library::PESQUISA_INSUMO(session(), "RECEBE", "F1")), "M2");
  // Fatal when it fails, because the checks below describe this single row.
  ASSERT_EQ(janela().rows.size(), 1u);
  EXPECT_EQ(coluna(2), (Texts{"Botao do fornecedor"}));
  EXPECT_EQ(coluna(4), (Texts{"Azul do forne"}));  // 13 characters
  // RECEBE was emptied by the Escape but kept its tp field, so the column is still there.
  EXPECT_EQ(titulos().at(5), "Tipo");
  // The price moved from column 10 to 11 because of "Tipo", and it is the supplier's, not the cost
  // of 0.10.
  EXPECT_EQ(coluna(11), (Texts{"0.12"}));
  EXPECT_TRUE(shown().empty());

  // The supplier's rows cannot be read: false, and the user is told.
  if (GetParam() == BackEnd::LTB) std::filesystem::remove(test().folder / "cadmatforne.dbf");
  else run("DROP TABLE cadmatforne");
  // False, not the empty text of Escape, lets a caller tell a failed read from a search without a
  // choice.
  EXPECT_EQ(library::PESQUISA_INSUMO(session(), "RECEBE", "F1"), Value(false));
  EXPECT_EQ(shown().size(), 1u);
}

TEST_P(PesquisaProduto, ThePriceQueryOpensInTheCompanysProductCodeMode) {
  library::consultaPreco(session());
  // The company's refbar is 2, which puts the bar code in the first column; the price tables are
  // chosen as in the product search.
  EXPECT_EQ(titulos(), (Texts{"Código de Barras", "Descrição", "Varejo", "Promo"}));
  EXPECT_EQ(coluna(0), (Texts{"789P1", "789P2", "789P3"}));
  set("lnModo", Value(0));
  run("UPDATE cadusu SET refbar = ?lnModo");
  // The update went to the table itself, so cadUsu is closed and opened again to bring in the new
  // refbar.
  platform::tables::data_session(session()).close("cadUsu");
  open_as_host("cadusu", "cadUsu");
  library::consultaPreco(session());
  // A refbar of 0 is raised to 1, the mode that shows the reference.
  EXPECT_EQ(titulos().at(0), "Referência");  // at least mode 1
}

// Every test above runs once on each of the three back ends, and the back end's name becomes part
// of the test's name.
INSTANTIATE_TEST_SUITE_P(AllBackEnds, PesquisaProduto, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return PrintToString(info.param); });

}  // namespace
}  // namespace keldora::testing
