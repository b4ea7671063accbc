/*
 * Runs commands on a connection whose driver is opened at first need, and turns each failure into
 * an entry on the exception object and a false result. executa and percorre take the same path:
 * get the driver, adapt the text, swap named parameters for placeholders, bind session variables
 * and run; the first gathers rows for a named result, the second feeds the caller's sink. The
 * subclasses supply the driver and the key under which it is pooled. A destroyed connection offers
 * its driver to the session's pool, where the next one with the same key may find it.
 */
#include "database/f_conexaoBD.h"

#include "database/named_parameters.h"
#include "database/postgres_driver.h"
#include "database/sqlite_driver.h"
#include "database/work_areas.h"
#include "platform/text/text.h"

namespace keldora::database {

namespace text = platform::text;
using platform::Session;
using platform::Value;

f_conexaoBD::f_conexaoBD(Session& session, std::string suffix, Dialect dialect)
    : suffix_(std::move(suffix)),
      comando_(std::make_shared<f_comandoBD>(dialect, suffix_)),
      parametros_(std::make_shared<f_parametroConexaoBD>(session.settings())),
      pool_(session.extension<DriverPoolSlot>().pool) {}

// A driver outside any transaction serves the next connection object; one with a transaction
// left open is closed, and the back end undoes it: nothing half-written stays behind.
f_conexaoBD::~f_conexaoBD() {
  // The lock fails when the pool has already gone; the driver is then simply destroyed with this
  // object. An empty key means the driver has no identity to be found by, so it is not offered.
  if (auto pool = pool_.lock(); pool && driver_ && !driver_key_.empty())
    pool->give_back(driver_key_, std::move(driver_));
}

void f_conexaoBD::record(Session& session, int number, const std::string& message, const std::string& state,
                         int native) {
  // One row of seven columns. The message goes into both columns 2 and 3, and column 7 keeps what
  // the array was made with.
  platform::Array errors(1, 7);
  errors.at(1, 1) = Value(number);
  errors.at(1, 2) = Value(message);
  errors.at(1, 3) = Value(message);
  errors.at(1, 4) = Value(state);
  errors.at(1, 5) = Value(native);
  errors.at(1, 6) = Value(0);
  excessao()->setArrayExcessao(session, errors);
}

Driver* f_conexaoBD::driver(Session& session) {
  if (driver_) return driver_.get();
  // The key is taken once, with the settings of this moment, and the destructor uses it again.
  // Settings changed later neither reopen the connection nor alter the key, so the driver goes
  // back under the one it was opened with.
  driver_key_ = pool_key(session);
  if (auto pool = pool_.lock(); pool && !driver_key_.empty())
    if ((driver_ = pool->take(driver_key_))) return driver_.get();
  auto made = make_driver(session);
  if (!made) {
    // 08001 is the standard state for a connection that could not be established.
    record(session, 1526, made.error().message, "08001");
    return nullptr;
  }
  driver_ = std::move(*made);
  return driver_.get();
}

// Fills `values` in the order of the prepared names, so that placeholder n finds its value at n-1.
// On failure the list may be partly filled and the caller must not run the command.
bool f_conexaoBD::bind(Session& session, const PreparedText& prepared, std::vector<Value>& values) {
  values.reserve(prepared.names.size());
  // Looked up as a called routine sees them: the caller's privates and the publics, not its locals.
  auto as_called = session.variables().enter();
  for (const std::string& name : prepared.names) {
    const platform::Variable* v = session.variables().find(name);
    if (!v) {
      record(session, 12, text::lit("Variável '") + text::upper(name) + text::lit("' não encontrada."));
      return false;
    }
    // A variable holds either a single value or an array, and only a single value can stand for
    // one placeholder.
    if (!std::holds_alternative<Value>(*v)) {
      record(session, 11, text::lit("A variável '") + text::upper(name) +
                              text::lit("' é uma matriz e não pode ser parâmetro de um comando."));
      return false;
    }
    values.push_back(std::get<Value>(*v));
  }
  return true;
}

bool f_conexaoBD::percorre(Session& session, std::string_view command, RowSink& rows) {
  Driver* d = driver(session);
  if (!d) return false;
  // The driver has to be known before the text is prepared, because its marker decides how
  // placeholders are written.
  PreparedText prepared = prepare_named_parameters(adapt_command(command), d->placeholder_marker());
  std::vector<Value> values;
  // bind has already recorded its reason, so returning false is enough.
  if (!bind(session, prepared, values)) return false;
  if (auto failure = d->run(prepared.text, values, &rows)) {
    record(session, *failure);
    return false;
  }
  return true;
}

void f_conexaoBD::registraFalha(Session& session, const platform::Error& e) {
  // An error without a code of its own gets 1526; HY000 is the general state for errors with no
  // more specific one.
  record(session, e.code ? e.code : 1526, e.message, "HY000");
}

bool f_conexaoBD::executa(Session& session, std::string_view command, std::string_view result_name) {
  Driver* d = driver(session);
  if (!d) return false;
  PreparedText prepared = prepare_named_parameters(adapt_command(command), d->placeholder_marker());
  std::vector<Value> values;
  if (!bind(session, prepared, values)) return false;
  std::string alias(text::trim(result_name));
  CursorBuilder rows(session, alias);
  // With a blank result name the driver gets no sink, and rows the command returns are not
  // collected.
  if (auto failure = d->run(prepared.text, values, alias.empty() ? nullptr : &rows)) {
    record(session, *failure);
    return false;
  }
  // A command that returns no rows at all (an INSERT given a result name) makes no result set.
  if (rows.has_rows()) {
    // Placed only after the whole command succeeded; a failure in placing makes the call false
    // even though the command has already run.
    if (auto placed = rows.place(); !placed) {
      registraFalha(session, placed.error());
      return false;
    }
  }
  return true;
}

bool f_conexaoBD::iniciaTransacao(Session& session) {
  Driver* d = driver(session);
  if (!d) return false;
  // The comma records the failure and then yields false. The transaction belongs to this object's
  // driver, so it must be ended through the same object.
  if (auto failure = d->begin()) return record(session, *failure), false;
  return true;
}

bool f_conexaoBD::confirmaTransacao(Session& session) {
  Driver* d = driver(session);
  if (!d) return false;
  if (auto failure = d->commit()) return record(session, *failure), false;
  return true;
}

bool f_conexaoBD::cancelaTransacao(Session& session) {
  Driver* d = driver(session);
  if (!d) return false;
  // Like the other two transaction calls, this gets a driver first, so on an unused connection it
  // opens one just to roll back.
  if (auto failure = d->rollback()) return record(session, *failure), false;
  return true;
}

// There is a single slot: a second save before the restore overwrites the first.
void f_conexaoBD::salvaArea(Session& session) { saved_area_ = selected_area(session); }

void f_conexaoBD::restauraArea(Session& session) {
  if (saved_area_ > 0) select_area(session, saved_area_);
}

void f_conexaoBD::salvaAmbiente(Session& session) {
  saved_environment_ = open_tables(session);
  saved_environment_area_ = selected_area(session);
}

void f_conexaoBD::restauraAmbiente(Session& session) {
  // Area 0 means no environment was saved, and the open tables are left alone.
  if (saved_environment_area_ == 0) return;
  reopen_tables(session, saved_environment_);
  // Selected last, so that the saved area ends up current whatever area the reopening left
  // selected.
  select_area(session, saved_environment_area_);
}

std::optional<Value> f_conexaoBD::get(std::string_view member) const {
  if (text::iequals(member, "comandoBD")) return Value(std::static_pointer_cast<platform::Object>(comando_));
  if (text::iequals(member, "parametroConexaoBD"))
    return Value(std::static_pointer_cast<platform::Object>(parametros_));
  return f_pravix::get(member);
}

std::optional<Value> f_conexaoBD::call(Session& session, std::string_view m, platform::Arguments& a) {
  if (text::iequals(m, "executa")) return Value(executa(session, a.text(0), a.text(1)));
  if (text::iequals(m, "iniciaTransacao")) return Value(iniciaTransacao(session));
  if (text::iequals(m, "confirmaTransacao")) return Value(confirmaTransacao(session));
  if (text::iequals(m, "cancelaTransacao")) return Value(cancelaTransacao(session));
  // Saving and restoring report no failure, so the script gets true in every case, even when there
  // was nothing to restore.
  if (text::iequals(m, "salvaArea")) return salvaArea(session), Value(true);
  if (text::iequals(m, "restauraArea")) return restauraArea(session), Value(true);
  if (text::iequals(m, "salvaAmbiente")) return salvaAmbiente(session), Value(true);
  if (text::iequals(m, "restauraAmbiente")) return restauraAmbiente(session), Value(true);
  if (text::iequals(m, "exibeExcessao")) return exibeExcessao(session, a.logical(0)), Value(true);
  // These three builders can be asked of the connection directly; the command builder does the
  // work.
  if (text::iequals(m, "getStringLogico") || text::iequals(m, "getStringIif") || text::iequals(m, "getStringNvl"))
    return comando_->call(session, m, a);
  return f_pravix::call(session, m, a);
}

platform::Result<std::unique_ptr<Driver>> f_conexaoBDSQLite::make_driver(Session& session) {
  auto file = session.paths().resolve(parametroConexaoBD()->getArquivo());
  // The unresolved path becomes the error that driver() records as a failed connection.
  if (!file) return file.error();
  return std::unique_ptr<Driver>(std::make_unique<SqliteDriver>(*file, parametroConexaoBD()->getEspera()));
}

std::string f_conexaoBDSQLite::pool_key(Session& session) const {
  // Normalizing the path lets "data/./a.db" and "data/a.db" share a driver. An unresolvable file
  // gives an empty key, which bypasses the pool and leaves make_driver to report the error. The
  // wait time is included because it is fixed when the driver is made.
  auto file = session.paths().resolve(parametroConexaoBD()->getArquivo());
  return file ? "SQLite\n" + file->lexically_normal().string() + "\n" + std::to_string(parametroConexaoBD()->getEspera())
              : std::string();
}

std::string f_conexaoBDPostgreSQL::pool_key(Session&) const {
  const auto& p = *parametroConexaoBD();
  // User and password are part of the key, so a different login gives a different key; the line
  // breaks keep neighbouring fields from running together.
  return "PostgreSQL\n" + p.getServidor() + "\n" + p.getNomeBancoDados() + "\n" + p.getUsuario() + "\n" + p.getSenha() +
         "\n" + std::to_string(p.getEspera());
}

platform::Result<std::unique_ptr<Driver>> f_conexaoBDPostgreSQL::make_driver(Session&) {
  const auto& p = *parametroConexaoBD();
  PostgresTarget target;
  target.host = p.getServidor();
  // host:port, unless the text is the folder of a Unix socket
  if (auto colon = target.host.rfind(':'); colon != std::string::npos && !target.host.starts_with('/') &&
                                           colon + 1 < target.host.size() &&
                                           target.host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
    // "db1:5433" becomes host "db1" and port "5433". With nothing or a non-digit after the colon,
    // the text stays whole as the host. The port is copied before the host is cut.
    target.port = target.host.substr(colon + 1);
    target.host.resize(colon);
  }
  target.host = to_driver(target.host);
  target.database = to_driver(p.getNomeBancoDados());
  target.lock_timeout_ms = p.getEspera();
  // With Windows authentication the user and password of the target stay as they were constructed,
  // even if the settings hold some.
  if (!p.getAutenticacaoWindows()) {
    target.user = to_driver(p.getUsuario());
    target.password = to_driver(p.getSenha());
  }
  return std::unique_ptr<Driver>(std::make_unique<PostgresDriver>(std::move(target)));
}

}  // namespace keldora::database
