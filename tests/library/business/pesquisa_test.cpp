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

}  // namespace
}  // namespace keldora::testing
