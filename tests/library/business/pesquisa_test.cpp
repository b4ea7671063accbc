// The search picker over a result set: columns evaluated per row, the filter, the key field.
#include "library/business/pesquisa.h"

#include "platform/tables/data_session.h"
#include "platform/tables/language/language.h"
#include "platform/tables/table.h"
#include "support/test_session.h"

namespace keldora::testing {
namespace {

using platform::Value;

class Pesquisa : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::tables::install_table_language(t.session);
    auto& dados = platform::tables::data_session(t.session);
    auto campos = platform::tables::parse_field_list("(codigo C(3), nome C(10), valor N(8,2))");
    ASSERT_TRUE(campos.ok());
    auto c = dados.create_cursor("itens", *campos);
    ASSERT_TRUE(c.ok());
    for (auto [codigo, nome, valor] : {std::tuple{"001", "Caneta", 2.5}, {"002", "Lapis", 1.0}, {"003", "Caderno", 12.0}})
      ASSERT_TRUE((*c)->append({Value(codigo), Value(nome), Value(valor)}).ok());
  }
  TestSession t;
};

TEST_F(Pesquisa, ShowsTheColumnsOfTheRowsThatPassAndAnswersTheKeyOfTheRowChosen) {
  library::Pesquisa p;
  p.cursor = "itens";
  p.titulos = "Código;Nome;Valor;";
  p.campos = "C codigo;C ALLTRIM(nome);V valor";
  p.campo_chave = "codigo";
  p.filtro = "valor > 2";
  t.ui().pick_row_answer(1);
  auto escolhido = library::FORMPDPES1(t.session, p);
  ASSERT_TRUE(escolhido.ok()) << escolhido.error().message;
  ASSERT_TRUE(escolhido->has_value());
  EXPECT_EQ((*escolhido)->text(), "003");
  const auto& janela = t.ui().transcript().back();
  EXPECT_EQ(janela.captions, (std::vector<std::string>{"Código", "Nome", "Valor"}));
  ASSERT_EQ(janela.rows.size(), 2u);
  EXPECT_EQ(janela.rows[0][1], "Caneta");
  EXPECT_FALSE(platform::tables::data_session(t.session).used("itens"));  // closed by default
}

TEST_F(Pesquisa, EscapeAnswersNothingAndABadColumnIsAnError) {
  library::Pesquisa p;
  p.cursor = "itens";
  p.titulos = "Código";
  p.campos = "C codigo";
  p.fecha_cursor = false;
  auto nada = library::FORMPDPES1(t.session, p);
  ASSERT_TRUE(nada.ok());
  EXPECT_FALSE(nada->has_value());
  EXPECT_TRUE(platform::tables::data_session(t.session).used("itens"));
  p.campos = "C codigo +";
  EXPECT_FALSE(library::FORMPDPES1(t.session, p).ok());
  p.cursor = "outro";
  EXPECT_FALSE(library::FORMPDPES1(t.session, p).ok());
}

TEST_F(Pesquisa, CellsShowAsTheirTypeLetterSaysAndAFailingCellSaysWhy) {
  auto& dados = platform::tables::data_session(t.session);
  auto campos = platform::tables::parse_field_list("(codigo C(3), qtd N(14,3), quando D, taxa N(6,2), nome C(10))");
  ASSERT_TRUE(campos.ok());
  auto c = dados.create_cursor("tipos", *campos);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE((*c)->append({Value("001"), Value(12.5), Value(*platform::Date::from_ymd(2026, 2, 3)), Value(7.0),
                            Value("X")}).ok());
  ASSERT_TRUE((*c)->append({Value("002"), Value(-1234567.456), Value(platform::Date()), Value(0.0), Value("")}).ok());
  library::Pesquisa p;
  p.cursor = "tipos";
  p.titulos = "a;b;c;d;e;f;g";
  // A text shown as "I" is shown as it is; the last column fails on the second row only.
  p.campos = "C codigo;i qtd;D quando;V qtd;p taxa;I codigo;C IIF(EMPTY(nome), nome + 1, nome)";
  t.ui().pick_row_answer(std::nullopt);
  ASSERT_TRUE(library::FORMPDPES1(t.session, p).ok());
  const auto& rows = t.ui().transcript().back().rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"001", "13", "03/02/2026", "12.50", "7.00%", "001", "X"}));
  EXPECT_EQ(rows[1][1], "-1234567");
  EXPECT_EQ(rows[1][2], "");
  EXPECT_EQ(rows[1][3], "-1234567.46");
  EXPECT_EQ(rows[1][4], "0.00%");
  EXPECT_EQ(rows[1][6].find("<Coluna 7 (IIF(EMPTY(nome), nome + 1, nome)): "), 0u) << rows[1][6];
}

// A result set filled in part: the first screen is read from what it holds; the rest is asked for
// once, when the window reads past it, and the rows then count from the top again.
TEST_F(Pesquisa, TheRestOfAPartlyFilledResultSetIsFetchedOnlyWhenReadPast) {
  auto& dados = platform::tables::data_session(t.session);
  auto campos = platform::tables::parse_field_list("(codigo N(4))");
  ASSERT_TRUE(campos.ok());
  auto enche = [&](int ate) {
    auto c = dados.create_cursor("partes", *campos);
    ASSERT_TRUE(c.ok());
    for (int i = 1; i <= ate; ++i) ASSERT_TRUE((*c)->append({Value(i)}).ok());
  };
  enche(30);
  int pedidos = 0;
  library::Pesquisa p;
  p.cursor = "partes";
  p.titulos = "Código";
  p.campos = "I codigo";
  p.filtro = "codigo % 2 = 1";  // 15 of the first 30 pass: the first screen needs more
  p.completa = [&]() -> platform::Result<void> {
    ++pedidos;
    enche(100);
    return {};
  };
  t.ui().pick_row_answer(40);
  auto escolhido = library::FORMPDPES1(t.session, p);
  ASSERT_TRUE(escolhido.ok()) << escolhido.error().message;
  EXPECT_EQ(pedidos, 1);
  EXPECT_EQ(**escolhido, Value(81));
  EXPECT_EQ(t.ui().transcript().back().rows.size(), 20u);
  EXPECT_EQ(t.ui().transcript().back().rows.back(), std::vector<std::string>{"39"});

  // Without a filter a screen is there at once, and choosing on it asks for nothing more.
  enche(30);
  pedidos = 0;
  p.filtro.clear();
  t.ui().pick_row_answer(3);
  escolhido = library::FORMPDPES1(t.session, p);
  ASSERT_TRUE(escolhido.ok());
  EXPECT_EQ(**escolhido, Value(4));
  EXPECT_EQ(pedidos, 0);
}

// A long result set: the first screen and the choice read only the rows around it; counting them
// all (the End key) reads the rest.
TEST_F(Pesquisa, ALongResultSetIsReadOnlyAsFarAsTheWindowAsks) {
  auto& dados = platform::tables::data_session(t.session);
  auto campos = platform::tables::parse_field_list("(codigo N(6))");
  ASSERT_TRUE(campos.ok());
  auto c = dados.create_cursor("longa", *campos);
  ASSERT_TRUE(c.ok());
  for (int i = 1; i <= 20000; ++i) ASSERT_TRUE((*c)->append({Value(i)}).ok());
  int avaliados = 0;
  t.session.routines().define("teste", "conta", [&](platform::Session&, platform::Arguments&) {
    ++avaliados;
    return Value(true);
  });
  t.session.routines().load_library("teste");
  library::Pesquisa p;
  p.cursor = "longa";
  p.titulos = "Código";
  p.campos = "I codigo";
  p.filtro = "conta()";
  p.fecha_cursor = false;
  t.ui().pick_row_answer(5);
  auto escolhido = library::FORMPDPES1(t.session, p);
  ASSERT_TRUE(escolhido.ok()) << escolhido.error().message;
  EXPECT_EQ(**escolhido, Value(6));
  EXPECT_LT(avaliados, 200);
  EXPECT_EQ((*c)->recno(), 6u);  // left on the row chosen
}

}  // namespace
}  // namespace keldora::testing
