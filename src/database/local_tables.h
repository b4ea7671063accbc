#pragma once
// Local tables through the same SQL: the commands run in an in-memory SQLite database whose
// tables are virtual tables over the DBF files of the data folder, read and written by the
// table engine (shared opens, record locks), so the library's queries are written once.
#include <filesystem>
#include <set>
#include <string>

#include "database/f_conexaoBD.h"
#include "database/sqlite_driver.h"

namespace keldora::database {

class LocalTableDriver : public SqliteDriver {
 public:
  // `folder`: the data folder; `lock_wait_ms`: how long a write waits for a record or the
  // header held by another terminal.
  LocalTableDriver(std::filesystem::path folder, int lock_wait_ms);
  ~LocalTableDriver() override;
  Failure run(const std::string& command, const std::vector<platform::Value>& params, RowSink* rows) override;
  Failure rollback() override;

  struct Shared;

 private:
  // Makes every table that the command names (a DBF file of the folder) a virtual table.
  Failure attach_tables(const std::string& command);
  // Closes the tables' files; they open again for the next command.
  void release_tables();
  std::filesystem::path folder_;
  std::unique_ptr<Shared> shared_;
  std::set<std::string> attached_;  // upper-case names; a rollback takes them away with it
};

class f_conexaoBDLTB : public f_conexaoBD {
 public:
  explicit f_conexaoBDLTB(platform::Session& session) : f_conexaoBD(session, "LTB", Dialect::SQLite) {}

 protected:
  platform::Result<std::unique_ptr<Driver>> make_driver(platform::Session& session) override;
  // An in-memory database is cheap to make, and the tables must not stay open once the object
  // is gone: the session may want one of them exclusively next (reindexing, packing).
  std::string pool_key(platform::Session&) const override { return {}; }
  // Date literals of the local-table form ({^2026-12-21}) read as SQLite's.
  std::string adapt_command(std::string_view command) const override;
};

}  // namespace keldora::database
