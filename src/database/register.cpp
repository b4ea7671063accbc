/*
 * Ties the database layer to a session: connection and command-builder classes are registered by
 * name, along with the routines `estado` and `getStringIIF`. A connection is looked up as a fixed
 * prefix plus the session's suffix, so another back end is chosen by a session value and callers
 * stay as they are. Both routines may come through new_connection(), which finds only what
 * register_database() defined on that session before. They report failure as false or an empty
 * text.
 */
#include "database/register.h"

#include "database/f_conexaoBD.h"
#include "database/local_tables.h"
#include "platform/session/session_values.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::database {

namespace tables = platform::tables;
namespace text = platform::text;
using platform::Arguments;
using platform::ObjectRef;
using platform::Session;
using platform::Value;

namespace {

template <class T>
void define_class(Session& session, const char* name) {
  session.classes().define(name, [](Session& s) -> ObjectRef { return std::make_shared<T>(s); });
}

// The factory keeps `suffix` as a bare pointer and runs later, when an object is created, so the
// text must outlive the registration; the callers below pass literals.
void define_builder(Session& session, const char* name, Dialect dialect, const char* suffix) {
  session.classes().define(name, [dialect, suffix](Session&) -> ObjectRef {
    return std::make_shared<f_comandoBD>(dialect, suffix);
  });
}


// Appends each state once, in record order: "SP,MG,".
void add_state(std::string& out, const Value& uf) {
  // Null, other non-text and blank codes add nothing. With "SP,MG," already gathered, another "SP"
  // is found and left out.
  if (!uf.is_text() || text::trim(uf.text()).empty()) return;
  if (out.find(uf.text()) != std::string::npos) return;
  out += uf.text() + ",";
}

// False means that a move or a read failed, and the codes gathered until then are dropped; a table
// already at its end gives an empty text.
Value walk_states(tables::Table& t) {
  std::string out;
  if (!t.go_top()) return Value(false);
  while (!t.eof()) {
    auto uf = t.get("uf");
    if (!uf) return Value(false);
    add_state(out, *uf);
    if (!t.skip(1)) return Value(false);
  }
  return Value(out);
}

}  // namespace

// The suffix is trimmed first: "PostgreSQL " gives f_conexaoBDPostgreSQL, a blank one plain
// f_conexaoBD. The cast gives nullptr for an object of another class too, so callers have one
// result to test.
std::shared_ptr<f_conexaoBD> new_connection(Session& session) {
  std::string suffix(text::trim(platform::SessionValues(session.variables()).psFormaConexao()));
  auto object = session.classes().create(session, "f_conexaoBD" + suffix);
  auto connection = std::dynamic_pointer_cast<f_conexaoBD>(object);
  if (!connection)
    session.message(platform::ui::information(text::lit("Forma de conexão com o banco de dados desconhecida: ") +
                                              suffix + "."));
  return connection;
}

Value estado(Session& session) {
  auto& data = tables::data_session(session);
  auto keep_area = data.guard();
  const std::string alias = platform::unique_name();
  if (platform::SessionValues(session.variables()).pbManterPadrao()) {
    auto file = session.paths().resolve("CADUSU.DBF");
    if (!file || !data.select(0)) return Value(false);
    tables::OpenOptions options;
    options.alias = alias;
    auto opened = data.use(*file, options, true);
    if (!opened) {
      session.message(platform::ui::information(opened.error().message));
      return Value(false);
    }
    Value states = walk_states(**opened);
    data.close(alias);
    return states;
  }
  auto connection = new_connection(session);
  if (!connection) return Value(false);
  if (!connection->executa(session, "SELECT uf FROM cadusu", alias)) {
    connection->exibeExcessao(session);
    return Value(false);
  }
  // Stays false if the query succeeded but left no table under the alias.
  Value states = Value(false);
  if (tables::Table* t = data.find(alias)) states = walk_states(*t);
  data.close(alias);
  return states;
}

// Takes the session's own builder first, then that of its current connection, and makes a new
// connection only when both are missing. The shared pointer keeps the builder alive after that
// connection goes out of scope.
Value getStringIIF(Session& session, const Arguments& a) {
  platform::SessionValues values(session.variables());
  std::shared_ptr<f_comandoBD> builder = std::dynamic_pointer_cast<f_comandoBD>(values.poComandoBD());
  if (!builder)
    if (auto c = std::dynamic_pointer_cast<f_conexaoBD>(values.poConexaoBD())) builder = c->comandoBD();
  if (!builder)
    if (auto c = new_connection(session)) builder = c->comandoBD();
  if (!builder) return Value(std::string());
  Arguments args = a;
  return builder->call(session, "getStringIif", args).value_or(Value(std::string()));
}

void register_database(Session& session) {
  // With no back end named, the embedded one.
  define_class<f_conexaoBDSQLite>(session, "f_conexaoBD");
  define_class<f_conexaoBDSQLite>(session, "f_conexaoBDSQLite");
  define_class<f_conexaoBDPostgreSQL>(session, "f_conexaoBDPostgreSQL");
  define_class<f_conexaoBDLTB>(session, "f_conexaoBDLTB");
  define_builder(session, "f_comandoBD", Dialect::SQLite, "SQLite");
  define_builder(session, "f_comandoBDSQLite", Dialect::SQLite, "SQLite");
  define_builder(session, "f_comandoBDPostgreSQL", Dialect::PostgreSQL, "PostgreSQL");
  // LTB shares the SQLite dialect; only the suffix sets its builder apart.
  define_builder(session, "f_comandoBDLTB", Dialect::SQLite, "LTB");
  session.classes().define("f_parametroConexaoBD", [](Session& s) -> ObjectRef {
    return std::make_shared<f_parametroConexaoBD>(s.settings());
  });

  auto& r = session.routines();
  r.define("funcoesprincipal", "estado", [](Session& s, Arguments&) { return estado(s); });
  r.define("funcoesprincipal", "getStringIIF", [](Session& s, Arguments& a) { return getStringIIF(s, a); },
           {"tsexpressao", "tsvalor1", "tsvalor2", "tncontadoriif"});
}

}  // namespace keldora::database
