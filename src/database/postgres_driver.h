#pragma once
// The server back end for stores whose terminals share one database: PostgreSQL through libpq.
// Parameters travel apart from the command text (PQexecParams); text is UTF-8 on the wire.
#include <string>
#include <vector>

#include "database/driver.h"

struct pg_conn;

namespace keldora::database {

struct PostgresTarget {
  std::string host;      // host name, address or socket folder; empty: libpq's default
  std::string port;      // empty: the default
  std::string database;
  std::string user;      // empty: the operating system's account signs in
  std::string password;  // never logged or shown
  int connect_timeout_seconds = 10;
  int lock_timeout_ms = 0;  // how long a command waits for a row another terminal holds; 0: no limit
};

class PostgresDriver : public Driver {
 public:
  explicit PostgresDriver(PostgresTarget target) : target_(std::move(target)) {}
  ~PostgresDriver() override;
  PostgresDriver(const PostgresDriver&) = delete;
  PostgresDriver& operator=(const PostgresDriver&) = delete;

  char placeholder_marker() const override { return '$'; }
  Failure run(const std::string& command, const std::vector<platform::Value>& params, RowSink* rows) override;
  Failure begin() override;
  Failure commit() override;
  Failure rollback() override;
  bool in_transaction() const override { return in_transaction_; }
  bool reusable() override;

 private:
  Failure open();
  PostgresTarget target_;
  pg_conn* conn_ = nullptr;
  bool in_transaction_ = false;
};

}  // namespace keldora::database
