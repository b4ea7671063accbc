#pragma once
// The suite's tables (suite_tables.txt) on the back end under test, with the host's records
// that the barcode and label routines read (CADDES, CADUSU, CENTRO_CUSTO, IMPBAR, the label
// source) as small tables of their own, opened as the suite keeps them open.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/suite_tables.h"

namespace keldora::testing {

using Linha = Row;

class TabelasDoProduto : public SuiteTablesTest {
 protected:
  void SetUp() override;
  void insere(std::string_view table, const Linha& row) { insert(table, row); }
  // A DBF table of the scratch folder, opened in an area of its own under its name and selected,
  // holding these rows, with these index tags (name, key).
  platform::tables::Table* tabela_do_host(std::string_view name, std::string_view fields, const std::vector<Linha>& rows,
                                          const std::vector<std::pair<std::string, std::string>>& tags = {});
  std::vector<std::string> mostradas();  // "icon|text" of the boxes shown since the last call
};

}  // namespace keldora::testing
