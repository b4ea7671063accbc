/*
 * Gives each parameterised test a database of its own, with the back end under test chosen by the
 * test parameter. SetUp turns that choice into settings text, builds the session from it,
 * registers the classes and only then creates the tables, because loading the schema already goes
 * through the session. A PostgreSQL database has to exist before the settings that name it are
 * used. The remaining helpers reach the session's connections and result sets, and TearDown undoes
 * the work in reverse order.
 */
#include "database/back_end.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "database/register.h"
#include "framework/base/f_pravix.h"
#include "platform/session/unique_name.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"

namespace keldora::testing {

namespace tables = platform::tables;
using platform::Value;

// The text is also part of a class name and the value of psFormaConexao, so changing it changes
// which connection class connect() asks for.
std::string suffix_of(BackEnd b) {
  switch (b) {
    case BackEnd::SQLite: return "SQLite";
    case BackEnd::PostgreSQL: return "PostgreSQL";
    default: return "LTB";
  }
}

std::string PrintToString(BackEnd b) { return suffix_of(b); }

const char* test_server() {
  const char* pg = std::getenv("KELDORA_TEST_PG");
  // A variable set to an empty text counts as unset. The pointer belongs to the environment and
  // must not be freed.
  return pg && *pg ? pg : nullptr;
}

namespace {

std::string schema(const char* name) {
  std::ifstream in(std::string(KELDORA_SOURCE_DIR) + "/tests/database/schema/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses a short-lived connection outside any transaction block, which CREATE DATABASE and DROP
// DATABASE require. Only commands that return no rows count as successful; a SELECT would be
// reported as a failure.
bool admin(const std::string& command) {
  PGconn* c = PQconnectdb(test_server());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, command.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) ADD_FAILURE() << PQerrorMessage(c);
    PQclear(r);
  } else {
    ADD_FAILURE() << PQerrorMessage(c);
  }
  // Needed after a failed connection too, since libpq still allocates the object.
  PQfinish(c);
  return ok;
}

// [banco] keys of the test server, from its connection text.
std::string server_settings(const std::string& database) {
  std::string out = "nome=" + database + "\n";
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(test_server(), &error);
  std::string host, port;
  for (auto* o = options; o && o->keyword; ++o) {
    // Options absent from the connection text have a null value.
    if (!o->val) continue;
    std::string k = o->keyword;
    if (k == "host") host = o->val;
    if (k == "port") port = o->val;
    if (k == "user") out += std::string("usuario=") + o->val + "\n";
    if (k == "password") out += std::string("senha=") + o->val + "\n";
  }
  PQconninfoFree(options);
  PQfreemem(error);
  // Host and port arrive as separate options, so they are joined after the loop: host db with port
  // 5433 gives "servidor=db:5433".
  out += "servidor=" + host + (port.empty() || host.starts_with('/') ? "" : ":" + port) + "\n";
  // A socket folder with its own port number.
  if (!port.empty() && host.starts_with('/')) ADD_FAILURE() << "give the socket folder without a port";
  return out;
}

}  // namespace

void BackEndTest::SetUp() {
  const BackEnd b = GetParam();
  settings_text_ = "[banco]\narquivo=keldora.db\nespera=300\n";
  if (b == BackEnd::PostgreSQL) {
    // The skip leaves SetUp with no session and an empty database name; TearDown still runs and
    // copes with both.
    if (!test_server()) GTEST_SKIP() << "KELDORA_TEST_PG names no PostgreSQL server (tools/postgres-test.sh start)";
    // PostgreSQL folds unquoted names to lower case but takes the name in a connection literally,
    // so both must already match. The prefix guarantees a leading letter.
    pg_database_ = "kt" + platform::text::lower(platform::unique_name());
    ASSERT_TRUE(admin("CREATE DATABASE " + pg_database_));
    settings_text_ += server_settings(pg_database_);
  }
  auto settings = platform::Settings::parse(settings_text_);
  ASSERT_TRUE(settings.ok());
  test_ = std::make_unique<TestSession>(*settings);
  framework::register_framework_base(session());
  database::register_database(session());
  session().routines().load_library("funcoesprincipal");
  set("psFormaConexao", Value(suffix_of(b)));
  set("psBancoDados", Value(b == BackEnd::LTB ? "LTB" : "SQL"));
  set("pbManterPadrao", Value(b == BackEnd::LTB));

  create_schema();
}

void BackEndTest::create_schema() {
  if (GetParam() == BackEnd::LTB) {
    std::istringstream lines(schema("local_tables.txt"));
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      // Text before the first space names the .dbf file; the rest is its field list.
      auto space = line.find(' ');
      auto fields = tables::parse_field_list(line.substr(space + 1));
      ASSERT_TRUE(fields.ok()) << line << ": " << fields.error().message;
      auto made = tables::Table::create(test().folder / (line.substr(0, space) + ".dbf"), *fields, {});
      ASSERT_TRUE(made.ok()) << made.error().message;
    }
  } else {
    run(schema(GetParam() == BackEnd::SQLite ? "sqlite.sql" : "postgresql.sql"));
  }
}

void BackEndTest::TearDown() {
  // The session goes first so that it is finished with the database before the drop; FORCE ends
  // any server connections still open.
  test_.reset();
  if (!pg_database_.empty()) admin("DROP DATABASE IF EXISTS " + pg_database_ + " WITH (FORCE)");
}

std::shared_ptr<database::f_conexaoBD> BackEndTest::connect() {
  auto object = session().classes().create(session(), "f_conexaoBD" + suffix_of(GetParam()));
  auto connection = std::dynamic_pointer_cast<database::f_conexaoBD>(object);
  EXPECT_TRUE(connection);
  return connection;
}

void BackEndTest::run(std::string_view command) {
  auto c = connect();
  ASSERT_TRUE(c->executa(session(), command)) << command << "\n" << c->excessao()->Message;
}

tables::Table* BackEndTest::cursor(std::string_view alias) { return tables::data_session(session()).find(alias); }

Value BackEndTest::field(std::string_view alias, std::string_view name) {
  tables::Table* t = cursor(alias);
  if (!t) {
    ADD_FAILURE() << "no result set " << alias;
    return Value();
  }
  auto v = t->get(name);
  EXPECT_TRUE(v.ok()) << name;
  if (!v.ok()) return Value();
  // Fixed-width fields come back padded, so "UN" followed by spaces compares equal to "UN".
  if (v->is_text()) return Value(std::string(platform::text::rtrim(v->text())));
  return *v;
}

}  // namespace keldora::testing
