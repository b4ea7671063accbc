// The ICMS rules against hand-worked cases, with the company record open as the host keeps it.
#include <gtest/gtest.h>

#include "library/registry/register.h"
#include "library/tax/icms.h"
#include "platform/expr/expr.h"
#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "support/test_session.h"

namespace keldora::testing {
namespace {

namespace tables = platform::tables;
using platform::Value;

// A session with the company record cadUsu open and positioned: state `uf`, reduction `desconto`.
struct Empresa : TestSession {
  // The rate routines receive no company argument, so the record has to be open in the session
  // under the cadUsu alias before they are called.
  Empresa(const char* uf, double desconto) {
    library::register_library(session);
    auto file = folder / "cadusu.dbf";
    {
      // The inner block lets go of the newly made table before the same file is opened again
      // through the data session.
      auto made = tables::Table::create(file, {{"UF", 'C', 2}, {"DESCOICMS", 'N', 6, 2}}, {});
      EXPECT_TRUE(made.ok());
      EXPECT_TRUE((*made)->append({Value(uf), Value(desconto)}).ok());
    }
    auto& data = tables::data_session(session);
    EXPECT_TRUE(data.select(0).ok());
    tables::OpenOptions options;
    options.alias = "cadUsu";
    auto opened = data.use(file, options);
    EXPECT_TRUE(opened.ok());
    if (opened.ok()) {
      // Puts the record pointer on the single row, from which the state and the reduction are
      // read.
      EXPECT_TRUE((*opened)->go_top());
    }
  }
};

// A sale needs a 14-character CGC, a registration, the company's own state and a CFOP that allows
// it. The raw-material rule takes no state, so the MG customer fails the first and passes the
// second.
TEST(ReducedBase, ByCustomerStateRegistrationAndCfop) {
  Empresa t("SP", 0);
  struct Case {
    const char* cgc;
    const char* inscricao;
    const char* uf;
    bool cfo;
    bool venda, insumo;
  } cases[] = {
      {"11222333000181", "110042490114", "SP", true, true, true},
      {"  11222333000181 ", "110042490114", "SP", true, true, true},   // surrounding blanks do not count
      {"11.222.333/0001-81", "110042490114", "SP", true, false, false},  // punctuated: 18 characters
      {"12345678909", "110042490114", "SP", true, false, false},        // a person's CPF
      {"11222333000181", "   ", "SP", true, false, false},              // no registration
      {"11222333000181", "110042490114", "MG", true, false, true},      // another state: raw materials only
      {"11222333000181", "110042490114", "SP", false, false, false},    // the CFOP does not allow it
      {"", "", "", true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library::REDUCAOBASEICMS(t.session, c.cgc, c.inscricao, c.uf, c.cfo), c.venda) << c.cgc << " " << c.uf;
    EXPECT_EQ(library::reducaoBaseIcmsInsumo(c.cgc, c.inscricao, c.cfo), c.insumo) << c.cgc << " " << c.uf;
  }
}

// With company 20 and product 10, a sale gives 1 - 20/100 = 0.8 and Sintegra 1 - 10/100 = 0.9. If
// the base does not apply, the sale factor is 1 and the product is not consulted, while Sintegra
// still gives 0.9.
TEST(BaseFactor, CompanyFirstForSalesProductFirstForSintegra) {
  struct Case {
    double empresa;
    bool aplica;
    double produto;
    double venda, sintegra;
  } cases[] = {
      {0, true, 0, 1, 1},
      {0, false, 0, 1, 1},
      {0, false, 25, 0.75, 0.75},   // the product's reduction whether or not the base applies
      {0, true, 25, 0.75, 0.75},
      {20, true, 10, 0.8, 0.9},     // both set: each takes its own first
      {20, false, 10, 1, 0.9},
      {20, true, 0, 0.8, 0.8},
      {20, false, 0, 1, 1},
      {7, true, 0, 0.93, 0.93},     // 1 - 0.07 in binary is 0.9299999999999999
      {41.67, true, 0, 0.5833, 0.5833},
      {0, true, 33.33, 0.6667, 0.6667},
      {0, true, -5, 1, 1},          // a negative product reduction is none
      {100, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The reduction lives in the company record, so each case needs a session of its own.
    Empresa t("SP", c.empresa);
    // The comparison is exact, so the factor must come out rounded: 7 per cent has to give the
    // double written 0.93, not the raw difference.
    EXPECT_EQ(library::PERCENTUALDESCONTOICMS(t.session, c.aplica, c.produto), c.venda)
        << c.empresa << " " << c.aplica << " " << c.produto;
    EXPECT_EQ(library::PERCENTUALDESCONTOICMS_SINTEGRA(t.session, c.aplica, c.produto), c.sintegra)
        << c.empresa << " " << c.aplica << " " << c.produto;
  }
}

TEST(BaseFactor, WithoutACompanyRecordOnlyTheProductCounts) {
  TestSession t;
  // With no company reduction to read, 12.5 on the product gives 1 - 0.125 = 0.875.
  EXPECT_EQ(library::PERCENTUALDESCONTOICMS(t.session, true, 12.5), 0.875);
  EXPECT_EQ(library::PERCENTUALDESCONTOICMS_SINTEGRA(t.session, true, 0), 1);
  // Without a record there is no company state for "SP" to match, so the answer is false even
  // though the CFOP allows it.
  EXPECT_FALSE(library::REDUCAOBASEICMS(t.session, "11222333000181", "1", "SP", true));
}

// Goes through the expression evaluator, which checks that the routines are registered under these
// names and give back a logical or a number as expected.
TEST(TaxRoutines, CalledByNameWithTheirKinds) {
  Empresa t("SP", 20);
  struct Case {
    const char* expression;
    Value expected;
  } cases[] = {
      {"REDUCAOBASEICMS('11222333000181', '110042490114', 'SP', .T.)", Value(true)},
      {"reducaoBaseIcmsInsumo('11222333000181', '110042490114', .T.)", Value(true)},
      {"PERCENTUALDESCONTOICMS(.T., 10)", Value(0.8)},
      {"PERCENTUALDESCONTOICMS_SINTEGRA(.T., 10)", Value(0.9)},
  };
  for (const auto& c : cases) {
    auto r = platform::expr::evaluate_text(t.session, c.expression);
    ASSERT_TRUE(r.ok()) << c.expression << ": " << r.error().message;
    EXPECT_EQ(*r, c.expected) << c.expression;
  }
  // Each call has one argument of the wrong kind: a number for the CGC, text for the product's
  // reduction, a number for the logical. They are refused with error 11 and not converted.
  for (const char* wrong : {"REDUCAOBASEICMS(11222333000181, '1', 'SP', .T.)", "PERCENTUALDESCONTOICMS(.T., '10')",
                            "reducaoBaseIcmsInsumo('1', '1', 1)"}) {
    auto r = platform::expr::evaluate_text(t.session, wrong);
    ASSERT_FALSE(r.ok()) << wrong;
    EXPECT_EQ(r.error().code, 11) << wrong;
  }
}

}  // namespace
}  // namespace keldora::testing
