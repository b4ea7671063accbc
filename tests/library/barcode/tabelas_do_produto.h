#pragma once
// The suite's product tables that the barcode and label routines read, created on the back end
// under test (SQLite, PostgreSQL or DBF files), and the host's positioned records (CADDES,
// CADUSU, CENTRO_CUSTO, IMPBAR, the label source) as the suite keeps them open.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/back_end.h"

namespace keldora::testing {

using Linha = std::vector<std::pair<std::string, platform::Value>>;

class TabelasDoProduto : public BackEndTest {
 protected:
  void SetUp() override;
  // Adds a row, every value a bound parameter.
  void insere(std::string_view table, const Linha& row);
  // A DBF table of the scratch folder, opened in an area of its own under its name and selected,
  // holding these rows, with these index tags (name, key).
  platform::tables::Table* tabela_do_host(std::string_view name, std::string_view fields, const std::vector<Linha>& rows,
                                          const std::vector<std::pair<std::string, std::string>>& tags = {});
  std::vector<std::string> mostradas();  // "icon|text" of the boxes shown since the last call
};

}  // namespace keldora::testing
