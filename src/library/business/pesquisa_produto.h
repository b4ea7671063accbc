#pragma once
// The product and raw-material searches and the price query: the suite's picker over the
// products (cadpro) or raw materials (CADMAT) with the company's price tables as columns, and the
// row chosen copied into the caller's receiving table.
#include <string>
#include <string_view>

#include "platform/session/session.h"
#include "platform/value/value.h"

namespace keldora::library {

// The price tables in use (cadUsu.OPTAB1..5): captions (PTAB<n> trimmed), columns "V PTAB<n>"
// and the tag "IDXPRODU", each list ending in ";". Empty lists when none is in use or the
// company record is not open.
struct ColunasDePreco {
  std::string titulos;
  std::string campos;
  std::string indices;
};
ColunasDePreco colunas_de_preco(platform::Session& session);

// The chosen product's code (empty when none). `tabela` receives the row chosen when the search
// worked on a result set of its own; `cursor` a result set to search instead of cadpro.
platform::Value PESQUISA_PRODUTO(platform::Session& session, std::string_view tabela, std::string_view cursor,
                                 std::string_view filtro, bool sem_perfil);
// The chosen raw material's code (empty when none); false when the supplier's rows could not be
// read.
platform::Value PESQUISA_INSUMO(platform::Session& session, std::string_view tabela, std::string_view fornecedor);
// Opens the price query window with the company's product-code mode (cadUsu.REFBAR, at least 1).
void consultaPreco(platform::Session& session);

// Registers these routines by name (module funcoesprincipal).
void register_pesquisa_produto(platform::Session& session);

}  // namespace keldora::library
