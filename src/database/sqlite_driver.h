#pragma once
// The embedded back end: one SQLite database file in the data folder, in WAL mode so that the
// processes of one machine read while one writes, waiting up to a set time for a held lock.
#include <filesystem>
#include <functional>

#include "database/driver.h"

struct sqlite3;

namespace keldora::database {

class SqliteDriver : public Driver {
 public:
  // `prepare` runs once on the open handle before any command (virtual tables of the local
  // table back end register there).
  using Prepare = std::function<Failure(sqlite3*)>;
  SqliteDriver(std::filesystem::path file, int busy_milliseconds, Prepare prepare = {});
  ~SqliteDriver() override;
  SqliteDriver(const SqliteDriver&) = delete;
  SqliteDriver& operator=(const SqliteDriver&) = delete;

  char placeholder_marker() const override { return '?'; }
  Failure run(const std::string& command, const std::vector<platform::Value>& params, RowSink* rows) override;
  Failure begin() override { return run("BEGIN IMMEDIATE", {}, nullptr); }
  Failure commit() override { return run("COMMIT", {}, nullptr); }
  Failure rollback() override { return run("ROLLBACK", {}, nullptr); }
  bool in_transaction() const override;
  bool reusable() override { return db_ && !in_transaction(); }

  sqlite3* handle() { return db_; }

 protected:
  Failure open();
  // Closes the handle (a transaction left open is rolled back); the next command opens it again.
  void close();
  DriverError error_of(int code) const;

 private:
  std::filesystem::path file_;
  int busy_ms_;
  Prepare prepare_;
  sqlite3* db_ = nullptr;
};

// The SQL state of an SQLite result code and message ("CHECK constraint failed: tamanho_descr").
// Checks named tamanho_*, data_* and numero_* stand for a text too long, an invalid date and a
// numeric overflow, which SQLite itself does not check.
std::string sqlite_state(int extended_code, std::string_view message);

}  // namespace keldora::database
