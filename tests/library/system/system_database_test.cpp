// The questions the system services put to the suite's database, on the three back ends.
#include <gtest/gtest.h>

#include "database/back_end.h"
#include "library/system/sistema.h"
#include "platform/tables/data_session.h"
#include "platform/tables/table.h"

using namespace keldora;
using namespace keldora::platform;
using keldora::testing::BackEnd;
using keldora::testing::suffix_of;

namespace {

// Runs each test on a back end of its own parameter, with both tables created empty in SetUp, so a
// test inserts just the rows its answer depends on.
class SuiteDatabase : public keldora::testing::BackEndTest {
 protected:
  void SetUp() override {
    BackEndTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it has to be
    // looked for here before tables are made on a back end that is not there.
    if (IsSkipped() || HasFatalFailure()) return;
    make_table("controleVersao", "versao CHAR(20)", "versao C(20)");
    make_table("CADCONFIGURACAOORVANEIO",
               "idOrvaneIO VARCHAR(40), tempoNotif NUMERIC(5), temConPed BOOLEAN, usuario VARCHAR(30), "
               "senha VARCHAR(30), QUEUEORDER VARCHAR(60), Data TIMESTAMP",
               "idOrvaneIO C(40), tempoNotif N(5), temConPed L, usuario C(30), senha C(30), QUEUEORDER C(60), Data T");
  }
  // The sql and dbf lists must describe the same columns, for instance VARCHAR(40) beside C(40).
  // Local tables are built as a .dbf file in the test's folder, the others by CREATE TABLE.
  void make_table(const std::string& name, const std::string& sql, const std::string& dbf) {
    if (GetParam() != BackEnd::LTB) return run("CREATE TABLE " + name + " (" + sql + ")");
    auto fields = tables::parse_field_list(dbf);
    ASSERT_TRUE(fields.ok());
    ASSERT_TRUE(tables::Table::create(test().folder / (name + ".dbf"), *fields, {}).ok());
  }
};

}  // namespace

TEST_P(SuiteDatabase, AVersionIsNewUntilItIsRecorded) {
  run("INSERT INTO controleVersao (versao) VALUES ('2026.12.01')");
  // Area 5 is selected first so that the checks below can tell that the query put the selection
  // back and left no cursor open.
  ASSERT_TRUE(tables::data_session(session()).select(5).ok());
  set("pVersao", Value("2026.12.21"));
  EXPECT_TRUE(library::GETNOVAVERSAO(session()));
  set("pVersao", Value("2026.12.01"));
  EXPECT_FALSE(library::GETNOVAVERSAO(session()));
  EXPECT_EQ(tables::data_session(session()).selected(), 5);
  EXPECT_EQ(tables::data_session(session()).used_areas().size(), 0u);
  EXPECT_TRUE(test().ui().boxes().empty());
}

TEST_P(SuiteDatabase, ECommerceIsConfiguredByARowWithUserPasswordAndQueue) {
  EXPECT_FALSE(library::isCommerceOrvane(session()));
  run("INSERT INTO CADCONFIGURACAOORVANEIO (idOrvaneIO, usuario, senha, QUEUEORDER) VALUES ('a', 'loja', '', 'fila')");
  // Row 'a' has an empty password and row 'b' a user of blanks only; neither counts, so the answer
  // stays false until row 'c' fills all three.
  run("INSERT INTO CADCONFIGURACAOORVANEIO (idOrvaneIO, usuario, senha, QUEUEORDER) VALUES ('b', '  ', 'x', 'fila')");
  EXPECT_FALSE(library::isCommerceOrvane(session()));
  run("INSERT INTO CADCONFIGURACAOORVANEIO (idOrvaneIO, usuario, senha, QUEUEORDER) VALUES ('c', 'loja', 'x', 'fila')");
  EXPECT_TRUE(library::isCommerceOrvane(session()));
  EXPECT_TRUE(test().ui().boxes().empty());
}

TEST_P(SuiteDatabase, AFailingQueryIsShownAndAnswersNo) {
  run("DROP TABLE controleVersao");
  // The query must find no .dbf file to fail on local tables; remove does nothing if the file has
  // already gone.
  if (GetParam() == BackEnd::LTB) std::filesystem::remove(test().folder / "controleVersao.dbf");
  set("pVersao", Value("1"));
  EXPECT_FALSE(library::GETNOVAVERSAO(session()));
  // False is also the answer for a recorded version, so the single box is what tells a failed
  // query apart.
  EXPECT_EQ(test().ui().boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(AllBackEnds, SuiteDatabase, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return suffix_of(info.param); });
