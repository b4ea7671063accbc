#pragma once
// One test session per back end with the suite's test schema loaded: an SQLite file in the
// scratch folder, a fresh database on the test server (KELDORA_TEST_PG; the tests are skipped
// when it is not set), or DBF tables in the scratch folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/f_conexaoBD.h"
#include "platform/tables/data_session.h"
#include "support/test_session.h"

namespace keldora::testing {

enum class BackEnd { SQLite, PostgreSQL, LTB };
std::string suffix_of(BackEnd b);
std::string PrintToString(BackEnd b);

// A libpq connection text for the test server's administration, from KELDORA_TEST_PG.
const char* test_server();

class BackEndTest : public ::testing::TestWithParam<BackEnd> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Creates the tables of the test schema on the back end; a fixture with tables of its own
  // creates those instead.
  virtual void create_schema();

  platform::Session& session() { return test_->session; }
  TestSession& test() { return *test_; }
  // A new connection of the back end under test, made by name as the library makes it.
  std::shared_ptr<database::f_conexaoBD> connect();
  // Runs a statement that must succeed.
  void run(std::string_view command);
  // The result set of that alias; nullptr when there is none.
  platform::tables::Table* cursor(std::string_view alias);
  // A field of the current record, text without its padding.
  platform::Value field(std::string_view alias, std::string_view name);
  void set(std::string_view variable, platform::Value value) { session().variables().assign(variable, std::move(value)); }

  std::string pg_database_;  // the database made for this test on the server
  std::string settings_text_;
  std::unique_ptr<TestSession> test_;
};

}  // namespace keldora::testing
