#pragma once
// One back end's driver under a connection object: opens lazily, runs one command (or a script
// of several when nothing is bound) with positional parameters, and reports failures with the
// five-character SQL state of the ISO/ODBC standard.
#include <optional>
#include <string>
#include <vector>

#include "database/result_set.h"
#include "platform/value/value.h"

namespace keldora::database {

struct DriverError {
  std::string state;    // "22001", "08006", ...
  std::string message;  // the driver's message, Windows-1252
  int native = 0;       // the driver's own error number
};

using Failure = std::optional<DriverError>;

class Driver {
 public:
  virtual ~Driver() = default;
  virtual char placeholder_marker() const = 0;  // '?' (SQLite) or '$' (PostgreSQL)
  // Runs a command whose placeholder n takes params[n-1]; the rows of the statements that
  // return any go to `rows` when it is given (the last one's stay). A sink that stops the
  // reading is no failure of the driver's.
  virtual Failure run(const std::string& command, const std::vector<platform::Value>& params,
                      RowSink* rows) = 0;
  virtual Failure begin() = 0;
  virtual Failure commit() = 0;
  virtual Failure rollback() = 0;
  virtual bool in_transaction() const = 0;
  // Open, outside any transaction and still reaching its database: fit to serve the next
  // connection object of the session.
  virtual bool reusable() = 0;
};

// Text forms shared by the drivers.
std::string iso_date(const platform::Date& d);              // 2026-12-21
std::string iso_datetime(const platform::DateTime& t);      // 2026-12-21 15:15:12
std::string number_text(double n);                           // shortest form that reads back the same
// Reads 2026-12-21 and 2026-12-21 15:15:12[.fff][+zz]; nullopt when it is neither.
std::optional<platform::Value> parse_iso(std::string_view s, bool with_time);
// A number as the servers write it ("-1234.56", "1.5e-05"); nullopt when it is none.
std::optional<double> parse_number(std::string_view s);
// Text of the driver (UTF-8) as internal text; ASCII is copied as it is.
std::string from_driver(std::string_view utf8);
// The same without a copy: `utf8` itself when it is all ASCII, else converted into `scratch`.
std::string_view from_driver(std::string_view utf8, std::string& scratch);
std::string to_driver(std::string_view cp1252);

}  // namespace keldora::database
