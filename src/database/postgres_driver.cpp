#include "database/postgres_driver.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include "platform/text/text.h"

namespace keldora::database {

using platform::Value;

namespace {

// Type numbers of the server's built-in types.
enum : Oid {
  kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
  kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTimestamp = 1114,
  kTimestampTz = 1184, kNumeric = 1700,
};

Column column_of(const PGresult* r, int i, bool& open) {
  Column c;
  c.name = from_driver(PQfname(r, i));
  open = false;
  const int mod = PQfmod(r, i);
  switch (PQftype(r, i)) {
    case kBool: c.type = 'L'; c.width = 1; break;
    case kInt2: case kInt4: case kOid: c.type = 'N'; c.width = 11; break;
    case kInt8: c.type = 'N'; c.width = 20; break;
    case kFloat4: case kFloat8: c.type = 'B'; c.width = 8; break;
    case kNumeric:
      c.type = 'N';
      if (mod >= 4) {
        int precision = ((mod - 4) >> 16) & 0xffff, scale = (mod - 4) & 0xffff;
        c.width = precision + (scale > 0 ? 2 : 1);
        c.decimals = scale;
      } else {
        open = true;
      }
      break;
    case kDate: c.type = 'D'; c.width = 8; break;
    case kTimestamp: case kTimestampTz: c.type = 'T'; c.width = 8; break;
    case kBpchar: case kVarchar:
      c.type = 'C';
      if (mod > 4 && mod - 4 <= 254) c.width = mod - 4; else open = true;
      break;
    case kText:
      // A text column of a table is a memo; the text of an expression takes its width from the data.
      if (PQftable(r, i) != InvalidOid) { c.type = 'M'; c.width = 4; break; }
      c.type = 'C';
      open = true;
      break;
    default: c.type = 'C'; open = true; break;  // name, bytea and the rest: as text
  }
  return c;
}

// A cell that is not null, as the server writes it.
Value read_cell(std::string_view s, char type) {
  switch (type) {
    case 'L': return Value(s == "t");
    case 'N': case 'B': {
      auto x = parse_number(s);
      return x ? Value(*x) : Value();
    }
    case 'D': case 'T': return parse_iso(s, type == 'T').value_or(Value());
    default: return Value(from_driver(s));
  }
}

std::string param_text(const Value& v, bool& null) {
  null = false;
  switch (v.type()) {
    case Value::Type::Logical: return v.logical() ? "t" : "f";
    case Value::Type::Number: return number_text(v.number());
    case Value::Type::Text: return to_driver(v.text());
    case Value::Type::Date:
      if (!v.date().empty()) return iso_date(v.date());
      break;
    case Value::Type::DateTime:
      if (!v.datetime().empty()) return iso_datetime(v.datetime());
      break;
    default: break;
  }
  null = true;
  return {};
}

struct ResultFree { void operator()(PGresult* r) const { PQclear(r); } };
using ResultPtr = std::unique_ptr<PGresult, ResultFree>;

std::string trimmed_message(const char* m) {
  std::string s = m ? m : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return from_driver(s);
}

}  // namespace

PostgresDriver::~PostgresDriver() {
  if (conn_) PQfinish(conn_);  // the server rolls back an open transaction
}

Failure PostgresDriver::open() {
  if (conn_ && PQstatus(conn_) == CONNECTION_OK) return std::nullopt;
  if (conn_) {
    // A connection lost earlier is not reopened inside a transaction: what it wrote is gone.
    PQfinish(conn_);
    conn_ = nullptr;
    if (in_transaction_) {
      in_transaction_ = false;
      return DriverError{"08003", platform::text::lit("a conexão com o servidor caiu durante a transação"), 0};
    }
  }
  std::string timeout = std::to_string(target_.connect_timeout_seconds);
  std::string options = target_.lock_timeout_ms > 0 ? "-c lock_timeout=" + std::to_string(target_.lock_timeout_ms) : "";
  std::vector<const char*> keys, values;
  auto add = [&](const char* k, const std::string& v) {
    if (!v.empty()) keys.push_back(k), values.push_back(v.c_str());
  };
  add("host", target_.host);
  add("port", target_.port);
  add("dbname", target_.database);
  add("user", target_.user);
  add("password", target_.password);
  add("connect_timeout", timeout);
  add("options", options);
  static const std::string encoding = "UTF8", application = "keldora";
  add("client_encoding", encoding);
  add("application_name", application);
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
  if (PQstatus(conn_) == CONNECTION_OK) {
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);  // notices are not failures
  } else {
    DriverError e{"08001",
                  platform::text::lit("Não foi possível conectar ao servidor do banco de dados: ") +
                      trimmed_message(PQerrorMessage(conn_)),
                  0};
    PQfinish(conn_);
    conn_ = nullptr;
    return e;
  }
  return std::nullopt;
}

namespace {

// The rows of one statement after another as the server sends them, a row per result in
// single-row mode, so that they are turned into records while the server is still at work.
class Rows {
 public:
  explicit Rows(RowSink& sink) : sink_(sink) {}
  void add(const PGresult* r);               // a row (or, outside single-row mode, all of them)
  void end_of_statement(const PGresult* r);  // the statement's rows are all there

 private:
  void start(const PGresult* r);
  RowSink& sink_;
  RowSink* target_ = nullptr;  // the sink, or `kept_` while open widths wait for every value
  std::vector<Column> columns_;
  std::vector<bool> open_width_;
  ResultSet kept_;
  bool stopped_ = false;  // the sink read no further
};

void Rows::start(const PGresult* r) {
  columns_.clear();
  open_width_.clear();
  for (int i = 0; i < PQnfields(r); ++i) {
    bool open = false;
    columns_.push_back(column_of(r, i, open));
    columns_.back().open = open;
    open_width_.push_back(open);
  }
  // Columns known before the first row go straight to the sink; the others need every value,
  // unless the sink takes such columns as they come.
  bool stream = sink_.takes_open_columns() ||
                std::none_of(open_width_.begin(), open_width_.end(), [](bool b) { return b; });
  target_ = stream ? &sink_ : &kept_;
  target_->begin(columns_, 0);
}

void Rows::add(const PGresult* r) {
  if (stopped_) return;
  if (!target_) start(r);
  const int ncols = static_cast<int>(columns_.size());
  for (int row = 0, nrows = PQntuples(r); row < nrows; ++row) {
    for (int i = 0; i < ncols; ++i) {
      char type = columns_[static_cast<std::size_t>(i)].type;
      auto length = static_cast<std::size_t>(PQgetlength(r, row, i));
      if (length == 0 && PQgetisnull(r, row, i)) {
        target_->value(Value());
        continue;
      }
      std::string_view cell(PQgetvalue(r, row, i), length);
      if (type == 'C' || type == 'M') target_->text(cell);
      else if (type == 'N') target_->decimal(cell);
      else if (type == 'D') target_->date(cell);
      else target_->value(read_cell(cell, type));
    }
    if (!target_->end_row()) {
      stopped_ = true;
      return;
    }
  }
}

void Rows::end_of_statement(const PGresult* r) {
  if (stopped_) return;
  if (!target_) start(r);  // a statement without rows still names its columns
  if (target_ == &kept_) {
    settle_widths(kept_, open_width_);
    deliver(std::move(kept_), sink_);
    kept_ = ResultSet();
  }
  target_ = nullptr;
}

}  // namespace

Failure PostgresDriver::run(const std::string& command, const std::vector<Value>& params, RowSink* rows) {
  // The server's texts cannot hold a zero byte and libpq would cut the text there: the command
  // fails as the server fails such a text, rather than storing a part and reporting success.
  auto holds_zero = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
  bool zero = holds_zero(command);
  for (const auto& p : params) zero = zero || (p.is_text() && holds_zero(p.text()));
  if (zero) return DriverError{"22021", "invalid byte sequence for encoding \"UTF8\": 0x00", 0};
  if (auto f = open()) return f;
  bool sent = false;
  if (params.empty()) {
    sent = PQsendQuery(conn_, command.c_str());  // several statements may come at once
  } else {
    std::vector<std::string> texts(params.size());
    std::vector<const char*> pointers(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      bool null = false;
      texts[i] = param_text(params[i], null);
      pointers[i] = null ? nullptr : texts[i].c_str();
    }
    sent = PQsendQueryParams(conn_, command.c_str(), static_cast<int>(params.size()), nullptr, pointers.data(),
                             nullptr, nullptr, 0);
  }
  if (!sent) {
    bool lost = PQstatus(conn_) != CONNECTION_OK;
    return DriverError{lost ? "08006" : "HY000", trimmed_message(PQerrorMessage(conn_)), 0};
  }
  std::optional<Rows> reading;
  if (rows) {
    PQsetSingleRowMode(conn_);
    reading.emplace(*rows);
  }
  // Every result is read, so that the connection is ready for the next command; the first
  // failure is the one reported, and the rows of the last statement that returns any stay.
  ResultPtr error;
  bool any = false;
  while (PGresult* next = PQgetResult(conn_)) {
    ResultPtr r(next);
    any = true;
    auto status = PQresultStatus(r.get());
    if (status == PGRES_FATAL_ERROR) {
      if (!error) error = std::move(r);
    } else if (!error && reading && status == PGRES_SINGLE_TUPLE) {
      reading->add(r.get());
    } else if (!error && reading && status == PGRES_TUPLES_OK) {
      reading->add(r.get());
      reading->end_of_statement(r.get());
    }
  }
  if (!any || error) {
    const char* state = error ? PQresultErrorField(error.get(), PG_DIAG_SQLSTATE) : nullptr;
    bool lost = PQstatus(conn_) != CONNECTION_OK;
    std::string message = error ? trimmed_message(PQresultErrorField(error.get(), PG_DIAG_MESSAGE_PRIMARY))
                                : trimmed_message(PQerrorMessage(conn_));
    if (message.empty()) message = trimmed_message(PQerrorMessage(conn_));
    if (lost) {
      message = platform::text::lit("A conexão com o servidor do banco de dados caiu") +
                (in_transaction_ ? platform::text::lit(" e a transação foi desfeita: ") : std::string(": ")) + message;
      in_transaction_ = false;
    }
    return DriverError{state ? state : "08006", message, 0};
  }
  return std::nullopt;
}

bool PostgresDriver::reusable() {
  // Reading what is pending notices a server that ended the connection meanwhile.
  return conn_ && PQconsumeInput(conn_) && PQstatus(conn_) == CONNECTION_OK &&
         PQtransactionStatus(conn_) == PQTRANS_IDLE && !in_transaction_;
}

Failure PostgresDriver::begin() {
  if (auto f = run("BEGIN", {}, nullptr)) return f;
  in_transaction_ = true;
  return std::nullopt;
}

Failure PostgresDriver::commit() {
  if (auto f = open()) return f;
  ResultPtr r(PQexec(conn_, "COMMIT"));
  in_transaction_ = false;
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
    bool lost = PQstatus(conn_) != CONNECTION_OK;
    const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    return DriverError{state ? state : (lost ? "08006" : "HY000"), trimmed_message(PQerrorMessage(conn_)), 0};
  }
  // A transaction that met an error is rolled back by COMMIT itself: that is no success.
  if (std::string_view(PQcmdStatus(r.get())) == "ROLLBACK")
    return DriverError{"40000", platform::text::lit("a transação foi desfeita pelo servidor"), 0};
  return std::nullopt;
}

Failure PostgresDriver::rollback() {
  auto f = run("ROLLBACK", {}, nullptr);
  in_transaction_ = false;
  return f;
}

}  // namespace keldora::database
