/*
 * Lets barcode tests run against small DBF tables they fill themselves and then read back the
 * message boxes that were shown. SetUp registers the barcode routines on the session once the
 * suite's own tables are ready. Each host table is created on disk, indexed, reopened in the
 * session and filled, so code running in that session can reach it by alias.
 */
#include "tabelas_do_produto.h"

#include "library/barcode/register.h"
#include "platform/tables/data_session.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"

namespace keldora::testing {

namespace tables = platform::tables;
using platform::Value;

void TabelasDoProduto::SetUp() {
  SuiteTablesTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  library::register_barcode(session());
}

// Returns nullptr when the file can't be created or opened; other failures are only recorded as
// test failures. On success the table is left selected and on its first record.
tables::Table* TabelasDoProduto::tabela_do_host(std::string_view name, std::string_view fields,
                                                const std::vector<Linha>& rows, const std::vector<std::pair<std::string, std::string>>& tags) {
  auto specs = tables::parse_field_list(fields);
  EXPECT_TRUE(specs.ok()) << name;
  auto& data = tables::data_session(session());
  EXPECT_TRUE(data.select(0).ok());
  const auto file = test().folder / ("host_" + std::string(name) + ".dbf");
  auto made = tables::Table::create(file, *specs, {});
  EXPECT_TRUE(made.ok()) << name << ": " << (made.ok() ? "" : made.error().message);
  if (!made.ok()) return nullptr;
  for (const auto& [tag, key] : tags) {
    auto indexed = (*made)->index_on(key, tag);
    EXPECT_TRUE(indexed.ok()) << name << " " << tag << ": " << (indexed.ok() ? "" : indexed.error().message);
  }
  // The creating handle is released before the session opens the same file under its alias.
  made->reset();
  tables::OpenOptions options;
  options.alias = std::string(name);
  auto opened = data.use(file, options);
  EXPECT_TRUE(opened.ok()) << name << ": " << (opened.ok() ? "" : opened.error().message);
  if (!opened.ok()) return nullptr;
  tables::Table* t = *opened;
  for (const auto& row : rows) {
    EXPECT_TRUE(t->append_blank().ok());
    for (const auto& [field, value] : row) EXPECT_TRUE(t->replace(field, value).ok()) << name << "." << field;
  }
  EXPECT_TRUE(t->go_top().ok());
  return t;
}

std::vector<std::string> TabelasDoProduto::mostradas() {
  std::vector<std::string> out;
  auto& ui = test().ui();
  for (const auto& box : ui.boxes()) {
    const char* icon = box.icon == platform::ui::Icon::Information ? "i"
                       : box.icon == platform::ui::Icon::Exclamation ? "!"
                       : box.icon == platform::ui::Icon::Stop ? "x" : "?";
    out.push_back(std::string(icon) + "|" + platform::text::to_utf8(box.text));
  }
  // Clearing here is what limits the next call to newer boxes.
  ui.clear();
  return out;
}

}  // namespace keldora::testing
