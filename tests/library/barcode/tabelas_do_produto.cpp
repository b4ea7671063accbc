#include "tabelas_do_produto.h"

#include "library/barcode/register.h"
#include "platform/tables/data_session.h"
#include "platform/tables/field.h"
#include "platform/tables/language/language.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"

namespace keldora::testing {

namespace tables = platform::tables;
using platform::Value;

namespace {

struct Descricao {
  const char* name;
  const char* fields;
};

const Descricao kTabelas[] = {
    {"cadpro", "refer C(14), vr C(2), tp C(1), barra C(13), mascabarra C(20), modelean N(2,0), descr C(40), "
               "marca C(3), class C(3), grupo C(3), forne C(5), prentmoeda C(3), linha C(3), colec C(3), carte C(3), "
               "prent N(12,2), ptab1 N(12,2), ptab2 N(12,2)"},
    {"cadprobarra", "barra C(20), refer C(14), vr C(2), tp C(1)"},
    {"cadkit", "barra C(13)"},
    {"cadseq", "barra N(12,0), identprodu N(10,0)"},
    {"cadusu", "centro C(3), empre C(3), pais C(3), ean C(9)"},
    {"cadprov", "vr C(2), descr C(20), detal C(20)"},
    {"cadprovter", "refer C(14), vr C(2), vrdescr C(20)"},
    {"cadpron", "produn C(3), descr C(20)"},
    {"cadproc", "produc C(3), descr C(20)"},
    {"cadprog", "produg C(3), descr C(20)"},
    {"cadfor", "forne C(5), razao C(40)"},
    {"moeda", "moeda C(3), descr C(20)"},
    {"cadprol", "produl C(3), descr C(20)"},
    {"ctapagg", "ctapagg C(3), descr C(20)"},
    {"cadinstrucoes", "instr C(5), img1 L, img2 L, img3 L, img4 L, img5 L"},
    {"cadproinstrucao", "instr C(5), refer C(14), vr C(2)"},
    {"cadcartela", "carte C(3), descr C(20)"},
};

std::string tipo_sql(const tables::FieldSpec& f) {
  switch (f.type) {
    case 'N': return "NUMERIC(" + std::to_string(f.length) + "," + std::to_string(f.decimals) + ")";
    case 'L': return "BOOLEAN";
    default: return "VARCHAR(" + std::to_string(f.length) + ")";
  }
}

}  // namespace

void TabelasDoProduto::SetUp() {
  BackEndTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  tables::install_table_language(session());
  library::register_barcode(session());
  for (const auto& d : kTabelas) {
    auto fields = tables::parse_field_list(d.fields);
    ASSERT_TRUE(fields.ok()) << d.name;
    if (GetParam() == BackEnd::LTB) {
      auto made = tables::Table::create(test().folder / (std::string(d.name) + ".dbf"), *fields, {});
      ASSERT_TRUE(made.ok()) << d.name << ": " << made.error().message;
      continue;
    }
    // The connection tests' schema has tables of these names with other fields.
    run("DROP TABLE IF EXISTS " + std::string(d.name));
    std::string ddl = "CREATE TABLE " + std::string(d.name) + " (";
    for (std::size_t i = 0; i < fields->size(); ++i)
      ddl += (i ? ", " : "") + platform::text::lower((*fields)[i].name) + " " + tipo_sql((*fields)[i]);
    run(ddl + ")");
  }
}

void TabelasDoProduto::insere(std::string_view table, const Linha& row) {
  std::string names, marks;
  for (std::size_t i = 0; i < row.size(); ++i) {
    std::string variable = "lvCampo" + std::to_string(i);
    set(variable, row[i].second);
    names += (i ? ", " : "") + row[i].first;
    marks += (i ? ", ?" : "?") + variable;
  }
  run("INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + marks + ")");
}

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
  ui.clear();
  return out;
}

}  // namespace keldora::testing
