// The invoice helpers: the item lookup on every back end, the referenced-invoice note on the
// host's open table.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "library/fiscal_printer/nota.h"
#include "library/fiscal_printer/register.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

namespace tables = platform::tables;
namespace text = platform::text;
using platform::Value;

class ItemExists : public SuiteTablesTest {
 protected:
  void SetUp() override {
    SuiteTablesTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function. Without this
    // check the registration would go on with a session that may not be ready.
    if (IsSkipped() || HasFatalFailure()) return;
    library::register_fiscal_printer(session());
  }
};

TEST_P(ItemExists, ProductOrRawMaterialByItsThreeKeys) {
  run("INSERT INTO cadpro (refer, vr, tp) VALUES ('P1', '01', 'A')");
  run("INSERT INTO cadmat (mater, vr, tp) VALUES ('M1', '02', 'B')");
  struct Case {
    const char* refer;
    const char* vr;
    const char* tp;
    // insumo chooses the table: false looks in cadpro, true in cadmat. P1 is therefore missing as
    // a raw material and M1 as a product. The row with quotes is compared as plain text and
    // matches no item.
    bool insumo, expected;
  } cases[] = {
      {"P1", "01", "A", false, true},  {"P1", "01", "B", false, false}, {"P1", "01", "A", true, false},
      {"M1", "02", "B", true, true},   {"M1", "02", "B", false, false}, {"P1' OR '1'='1", "01", "A", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library::VERIFICAEXISTENCIAPRODUTOINSUMO(session(), c.refer, c.vr, c.tp, c.insumo), c.expected)
        << c.refer << " " << c.insumo;
    // The lookup's cursor must be closed after every call, whether or not the item was found.
    EXPECT_EQ(cursor("crsPesquisa"), nullptr);
  }
  EXPECT_TRUE(test().ui().boxes().empty());
  run("DROP TABLE cadmat");
  // On this back end the table is a file, so the file is removed too; remove() does nothing if it
  // is already gone.
  if (GetParam() == BackEnd::LTB) std::filesystem::remove(test().folder / "cadmat.dbf");
  EXPECT_FALSE(library::VERIFICAEXISTENCIAPRODUTOINSUMO(session(), "M1", "02", "B", true));
  // An item not found stays silent, while a failed query also answers false but shows a box.
  EXPECT_EQ(test().ui().boxes().size(), 1u);  // the failure shown
}

INSTANTIATE_TEST_SUITE_P(AllBackEnds, ItemExists, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return suffix_of(info.param); });

struct Referenciada : TestSession {
  // The host's open table of referenced invoices: (model, series, number) rows.
  void abre(std::vector<std::tuple<const char*, const char*, double>> rows) {
    auto file = folder / "nfereferenciada1.dbf";
    {
      // The inner block closes the new table before it is opened again below under its alias.
      auto made = tables::Table::create(file, {{"MODFISCAL", 'C', 2}, {"SERIE", 'C', 3}, {"DOCFISCAL", 'N', 9}}, {});
      ASSERT_TRUE(made.ok());
      for (auto [m, s, n] : rows) ASSERT_TRUE((*made)->append({Value(m), Value(s), Value(n)}).ok());
    }
    auto& data = tables::data_session(session);
    ASSERT_TRUE(data.select(0).ok());
    tables::OpenOptions options;
    // The routine is given only the session and finds the table by this alias.
    options.alias = "nfeReferenciada1";
    auto opened = data.use(file, options);
    ASSERT_TRUE(opened.ok());
    (void)(*opened)->go_top();
    ASSERT_TRUE(data.select(0).ok());  // another area selected, as a host may leave it
  }
};

TEST(NotaReferenciada, ListsEveryInvoiceUnlessTheCurrentOneIsOfModel2D) {
  {
    Referenciada t;
    t.abre({{"55", "1", 10}, {"01", "12", 11}});
    // Series keep their field width of three: "1" is followed by two blanks of padding and the
    // separating one, "12" by one and the separating one.
    EXPECT_EQ(library::InsereObservacaoNotaReferenciada(t.session),
              text::lit(" Nota(s) Referenciada(s):  Série: 1   Doc Fiscal: 10 Série: 12  Doc Fiscal: 11 - "));
    // The routine leaves the invoice table's area selected, although another was selected before
    // the call.
    EXPECT_EQ(tables::data_session(t.session).selected(), *tables::data_session(t.session).area_of("nfeReferenciada1"));
  }
  {
    Referenciada t;
    // The table stands on its first row, of model 2D, and that alone empties the whole note, even
    // with a model 55 invoice after it.
    t.abre({{"2D", "1", 10}, {"55", "2", 11}});
    EXPECT_EQ(library::InsereObservacaoNotaReferenciada(t.session), "");
  }
  {
    Referenciada t;
    t.abre({});
    EXPECT_EQ(library::InsereObservacaoNotaReferenciada(t.session), "");
  }
  {
    TestSession t;  // no such table open
    EXPECT_EQ(library::InsereObservacaoNotaReferenciada(t.session), "");
  }
}

}  // namespace
}  // namespace keldora::testing
