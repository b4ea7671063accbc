// The receipt range of a printer on a day, on SQLite, PostgreSQL and local tables.
#include <gtest/gtest.h>

#include "framework/criptografia/f_criptografia.h"
#include "library/fiscal_printer/cupom.h"
#include "library/fiscal_printer/register.h"
#include "platform/expr/expr.h"
#include "platform/tables/data_session.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

using platform::Date;
using platform::Value;

const char* const kSerie20 = "BE091010100011200476";  // a printer's serial of 20 characters
const Date kDia = *Date::from_ymd(2026, 12, 21);

class Cupom : public SuiteTablesTest {
 protected:
  // The routines read the sales documents through the connection: on the server, like the rest.
  bool local(const keldora::testing::SuiteTable& t) const override {
    if (t.name == "movto") return GetParam() == keldora::testing::BackEnd::LTB;
    return SuiteTablesTest::local(t);
  }
  void SetUp() override {
    SuiteTablesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    library::register_fiscal_printer(session());
    // BE01: nothing on the day, receipts one day before and two days after, and far away.
    for (auto [dias, cupom] : std::vector<std::pair<int, double>>{
             {-1, 95}, {-1, 90}, {2, 103}, {2, 105}, {2, 100}, {3, 200}, {-2, 10}, {40, 999}})
      venda("BE01", dias, cupom);
    venda(kSerie20, 0, 8);  // under the plain serial: found for its scrambled form
    venda(kSerie20, 0, 7);
    venda("BE033232", 0, 50);  // under the serial followed by 3232
    venda("BE04", -33, 1);     // beyond the 31 days looked at
    venda("BE05", 0, 60, "002");
    venda("BE05", 0, 61);
  }
  void venda(const char* serie, int dias, double cupom, const char* empresa = "001") {
    set("lsSerie", Value(serie));
    set("ldDia", Value(kDia.add_days(dias)));
    set("lnCupom", Value(cupom));
    set("lsEmpre", Value(empresa));
    run("INSERT INTO movto (empre, orige, docum, numerserie, dtemi, cupom) "
        "VALUES (?lsEmpre, '001', ?lnCupom, ?lsSerie, ?ldDia, ?lnCupom)");
  }
  std::pair<double, double> faixa(const std::string& serie, const char* empresa = "") {
    double primeiro = -1, ultimo = -1;
    EXPECT_TRUE(library::retornaNumeroCupom(session(), serie, kDia, primeiro, ultimo, "", empresa)) << serie;
    return {primeiro, ultimo};
  }
};

TEST_P(Cupom, FirstAndLastByTheNearestDaysAndEachSerialForm) {
  auto& data = platform::tables::data_session(session());
  ASSERT_TRUE(data.select(9).ok());
  EXPECT_EQ(faixa("BE01"), std::make_pair(90.0, 105.0));
  EXPECT_EQ(faixa("  BE01  "), std::make_pair(90.0, 105.0));  // found by its trimmed forms
  EXPECT_EQ(faixa(framework::ENCRIPTA(session(), kSerie20)), std::make_pair(7.0, 8.0));
  EXPECT_EQ(faixa("BE03"), std::make_pair(50.0, 50.0));
  EXPECT_EQ(faixa("BE04"), std::make_pair(0.0, 0.0));
  EXPECT_EQ(faixa("NINGUEM"), std::make_pair(0.0, 0.0));
  EXPECT_EQ(faixa("BE05", "002"), std::make_pair(60.0, 60.0));
  EXPECT_EQ(faixa("BE05"), std::make_pair(60.0, 61.0));
  EXPECT_EQ(data.selected(), 9);
  EXPECT_TRUE(test().ui().boxes().empty());
}

TEST_P(Cupom, ByNameWithTheNumbersByReference) {
  set("lnPrimeiro", Value(0));
  set("lnUltimo", Value(0));
  set("ldDia", Value(kDia));
  auto r = platform::expr::evaluate_text(session(), "retornaNumeroCupom('BE01', ldDia, @lnPrimeiro, @lnUltimo, '', '')");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(*r, Value(true));
  EXPECT_EQ(*session().variables().value("lnPrimeiro"), Value(90));
  EXPECT_EQ(*session().variables().value("lnUltimo"), Value(105));
}

TEST_P(Cupom, AFailedQueryIsShownAndGivesFalse) {
  run("DROP TABLE movto");
  if (GetParam() == BackEnd::LTB) std::filesystem::remove(test().folder / "movto.dbf");
  double primeiro = -1, ultimo = -1;
  EXPECT_FALSE(library::retornaNumeroCupom(session(), "BE01", kDia, primeiro, ultimo));
  EXPECT_EQ(primeiro, 0);
  EXPECT_EQ(ultimo, 0);
  EXPECT_EQ(test().ui().boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(AllBackEnds, Cupom, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return suffix_of(info.param); });

}  // namespace
}  // namespace keldora::testing
