#pragma once
// The database connection object that the library creates for its queries: one class per back
// end (f_conexaoBDSQLite, f_conexaoBDPostgreSQL, f_conexaoBDLTB). executa() binds the named
// parameters from the caller's visible variables, puts rows in a result set (cursor) of the
// session's work areas, and records failures in excessao as the database error array (1526 and
// the SQL state), never throwing and never showing anything itself.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/dialect.h"
#include "database/driver.h"
#include "database/named_parameters.h"
#include "database/parameters.h"
#include "database/parted_read.h"
#include "database/pool.h"
#include "database/work_areas.h"
#include "framework/base/f_pravix.h"

namespace keldora::database {

class f_conexaoBD : public framework::f_pravix {
 public:
  f_conexaoBD(platform::Session& session, std::string suffix, Dialect dialect);
  ~f_conexaoBD() override;
  std::string class_name() const override { return "f_conexaoBD" + suffix_; }

  // Runs one command. With a result name the rows become the result set of that alias
  // (replacing one of the same name), selected; without it the command is a statement.
  // False when it failed (excessao says why).
  bool executa(platform::Session& session, std::string_view command, std::string_view result_name = {});
  // Runs a query whose rows go to `rows` as the driver reads them, with no result set: for a
  // routine that walks a large result once. False when the driver failed (excessao says why);
  // a sink that stops the reading reports its own reason, through registraFalha when it wants
  // it shown as the connection's.
  bool percorre(platform::Session& session, std::string_view command, RowSink& rows);
  // A query over one table that walks it in its storage order (no ORDER BY, no index), read in
  // parts by several connections at once when the back end can split the table's rows into
  // ranges of that order, all of one state of the database; else in one reading, as percorre.
  // `command` makes the query with a condition on the table's `alias` ANDed in (empty: none).
  // The parts reach `parts` in order, so the rows come as one reading gives them. False when a
  // driver failed (excessao says why: the failure of the first part, in order, that failed).
  bool percorreEmPartes(platform::Session& session, std::string_view table, std::string_view alias,
                        const std::function<std::string(std::string_view condition)>& command, PartSinks& parts);
  // Records a failure met with the rows (a value the result cannot hold) as the connection's.
  void registraFalha(platform::Session& session, const platform::Error& e);

  bool iniciaTransacao(platform::Session& session);
  bool confirmaTransacao(platform::Session& session);
  bool cancelaTransacao(platform::Session& session);

  void salvaArea(platform::Session& session);
  void restauraArea(platform::Session& session);
  void salvaAmbiente(platform::Session& session);
  void restauraAmbiente(platform::Session& session);

  std::string getStringLogico(std::string_view field, const platform::Value& value) const {
    return comando_->getStringLogico(field, value);
  }
  std::string getStringIif(std::string_view c, std::string_view a, std::string_view b, double n = 0) const {
    return comando_->getStringIif(c, a, b, n);
  }
  std::string getStringNvl(std::string_view e, std::string_view d) const { return comando_->getStringNvl(e, d); }

  const std::shared_ptr<f_comandoBD>& comandoBD() const { return comando_; }
  const std::shared_ptr<f_parametroConexaoBD>& parametroConexaoBD() const { return parametros_; }
  void exibeExcessao(platform::Session& session, bool keep = false) { excessao()->exibeExcessao(session, keep); }

  std::optional<platform::Value> get(std::string_view member) const override;
  std::optional<platform::Value> call(platform::Session& session, std::string_view method,
                                      platform::Arguments& args) override;

 protected:
  // Drivers that read the parts of a table, each in a transaction that sees the same state of the
  // database, and the conditions that split the table's rows into ranges of its storage order.
  struct PartPlan {
    std::vector<std::unique_ptr<Driver>> readers;
    std::vector<std::string> conditions;
    std::string after;  // what each reader runs once the parts are read, before its transaction ends
  };
  // The back end's plan; `own` is this object's driver, outside any transaction. Nullopt (the
  // default): the table is read in one query.
  virtual std::optional<PartPlan> plan_parts(platform::Session& session, Driver& own, std::string_view table,
                                             std::string_view alias);
  // True when the back end reads `whole` (the query without a condition) as one scan of its
  // table in storage order, and `part` (one of the parts) as a scan of that order's range: the
  // parts then give the rows as one reading does. An index or a sort in either plan: false.
  virtual bool reads_in_storage_order(Driver& own, const std::string& whole, const std::string& part,
                                      const std::vector<platform::Value>& values);
  // A driver for one more reader: one the session's pool holds, else a new one.
  platform::Result<std::unique_ptr<Driver>> reader(platform::Session& session);
  // Runs `after` and ends a reader's transaction; it touches the reader alone.
  static void end_reading(Driver& reader, const std::string& after);
  // Leaves a reader whose reading ended to the pool when it can serve again.
  void release(std::unique_ptr<Driver> reader);

  // The back end's driver, opened on first use.
  virtual platform::Result<std::unique_ptr<Driver>> make_driver(platform::Session& session) = 0;
  // What tells this back end's databases apart for the session's pool of open drivers; empty:
  // the driver is not kept.
  virtual std::string pool_key(platform::Session& session) const = 0;
  // The command as the driver takes it, before the parameters are marked.
  virtual std::string adapt_command(std::string_view command) const { return std::string(command); }

 private:
  Driver* driver(platform::Session& session);
  // The values of the command's named parameters; false after recording the failure.
  bool bind(platform::Session& session, const PreparedText& prepared, std::vector<platform::Value>& values);
  void record(platform::Session& session, int number, const std::string& message, const std::string& state = {},
              int native = 0);
  void record(platform::Session& session, const DriverError& e) { record(session, 1526, e.message, e.state, e.native); }

  std::string suffix_;
  std::shared_ptr<f_comandoBD> comando_;
  std::shared_ptr<f_parametroConexaoBD> parametros_;
  std::unique_ptr<Driver> driver_;
  std::string driver_key_;
  std::weak_ptr<DriverPool> pool_;
  int saved_area_ = 0;
  std::vector<OpenTable> saved_environment_;
  int saved_environment_area_ = 0;
};

class f_conexaoBDSQLite : public f_conexaoBD {
 public:
  explicit f_conexaoBDSQLite(platform::Session& session) : f_conexaoBD(session, "SQLite", Dialect::SQLite) {}

 protected:
  platform::Result<std::unique_ptr<Driver>> make_driver(platform::Session& session) override;
  std::string pool_key(platform::Session& session) const override;
  std::optional<PartPlan> plan_parts(platform::Session& session, Driver& own, std::string_view table,
                                     std::string_view alias) override;
  bool reads_in_storage_order(Driver& own, const std::string& whole, const std::string& part,
                              const std::vector<platform::Value>& values) override;
};

class f_conexaoBDPostgreSQL : public f_conexaoBD {
 public:
  explicit f_conexaoBDPostgreSQL(platform::Session& session)
      : f_conexaoBD(session, "PostgreSQL", Dialect::PostgreSQL) {}

 protected:
  platform::Result<std::unique_ptr<Driver>> make_driver(platform::Session& session) override;
  std::string pool_key(platform::Session& session) const override;
  std::optional<PartPlan> plan_parts(platform::Session& session, Driver& own, std::string_view table,
                                     std::string_view alias) override;
  bool reads_in_storage_order(Driver& own, const std::string& whole, const std::string& part,
                              const std::vector<platform::Value>& values) override;
};

}  // namespace keldora::database
