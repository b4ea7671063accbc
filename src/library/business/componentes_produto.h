#pragma once
// The suite's components that the product and raw-material searches ask, each behind an
// interface the suite can replace (componentes_produto(session)), with a plain version over the
// suite's tables:
//   configuracaoPesquisa  the saved column set of a search (table cfgpesquisa, one row a column)
//   f_ControlePerfilProduto  the user's product profile in a company (table cadperfil)
//   f_entidadeCadmat      the raw materials with their supplier's data, into a result set
//   FORMSAIROM1C          the price query window
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

struct ColunasPesquisa {
  std::string titulos;  // the three lists of the picker, items separated by ";"
  std::string campos;
  std::string indices;
};

class ConfiguracaoPesquisa {
 public:
  virtual ~ConfiguracaoPesquisa() = default;
  // setPesquisa + montaString: the columns of a search; nullopt when they cannot be read (the
  // user was told).
  virtual std::optional<ColunasPesquisa> colunas(platform::Session& session, std::string_view pesquisa) = 0;
};

class PerfilProduto {
 public:
  virtual ~PerfilProduto() = default;
  // definePerfilProduto + getFiltroPerfilProduto: the condition over products of the user's
  // profile in the company; empty when the user has none; nullopt when it cannot be read (the
  // user was told), and then no product is shown rather than those the profile hides.
  virtual std::optional<std::string> filtro(platform::Session& session, std::string_view empresa) = 0;
};

class EntidadeCadmat {
 public:
  virtual ~EntidadeCadmat() = default;
  // setFiltroFornecedor + preparaCursorPesquisa: the raw materials (of the supplier, when one is
  // given) into the result set `alias`; false when the query failed (the user was told).
  virtual bool preparaCursorPesquisa(platform::Session& session, std::string_view fornecedor,
                                     const std::string& alias) = 0;
};

class JanelaConsultaPreco {
 public:
  virtual ~JanelaConsultaPreco() = default;
  // Opens the window; `modo` is the company's product-code mode (1 by reference, 2 by bar code).
  virtual void abre(platform::Session& session, int modo) = 0;
};

struct ComponentesProduto {
  ComponentesProduto();
  std::unique_ptr<ConfiguracaoPesquisa> configuracao;
  std::unique_ptr<PerfilProduto> perfil;
  std::unique_ptr<EntidadeCadmat> cadmat;
  std::unique_ptr<JanelaConsultaPreco> consulta_preco;
};

ComponentesProduto& componentes_produto(platform::Session& session);
// The price window of this system: a picker over the products with their prices.
std::unique_ptr<JanelaConsultaPreco> janela_consulta_preco_padrao();

// The raw materials with what the search shows of them (variation, class and group names, the
// supplier's description, variation and price), in code order; with `fornecedor`, only those of
// that supplier (?lsFornecedor).
std::string comando_insumos(bool com_fornecedor);

}  // namespace keldora::library
