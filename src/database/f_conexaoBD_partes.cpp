// Reading one large table in parts, several connections at once: the plans of the back ends
// and the reading that follows them.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "database/f_conexaoBD.h"
#include "database/sqlite_driver.h"

namespace keldora::database {

using platform::Session;
using platform::Value;

namespace {

// Only plain names go into the plans' commands.
bool plain_name(std::string_view s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The conditions of parts [bounds[k], bounds[k+1]) of an ordered key; the first part has no lower
// bound and the last no upper one, so that no row is left out.
std::vector<std::string> ranges(const std::vector<std::string>& bounds, const std::string& key) {
  std::vector<std::string> c;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    std::string s;
    if (k > 0) s = key + " >= " + bounds[k];
    if (k + 2 < bounds.size()) s += (s.empty() ? "" : " AND ") + key + " < " + bounds[k + 1];
    c.push_back(s);
  }
  return c;
}

double number_at(const ResultSet& r, std::size_t column) {
  if (r.row_count() == 0 || !r.at(0, column).is_number()) return -1;
  return r.at(0, column).number();
}

}  // namespace

std::optional<f_conexaoBD::PartPlan> f_conexaoBD::plan_parts(Session&, Driver&, std::string_view, std::string_view) {
  return std::nullopt;
}

bool f_conexaoBD::reads_in_storage_order(Driver&, const std::string&, const std::string&, const std::vector<Value>&) {
  return false;
}

platform::Result<std::unique_ptr<Driver>> f_conexaoBD::reader(Session& session) {
  if (auto pool = pool_.lock(); pool && !driver_key_.empty())
    if (auto d = pool->take(driver_key_)) return d;
  return make_driver(session);
}

void f_conexaoBD::end_reading(Driver& d, const std::string& after) {
  if (!after.empty()) (void)d.run(after, {}, nullptr);
  if (d.run("COMMIT", {}, nullptr)) (void)d.run("ROLLBACK", {}, nullptr);
}

void f_conexaoBD::release(std::unique_ptr<Driver> d) {
  if (!d) return;
  if (auto pool = pool_.lock(); pool && !driver_key_.empty() && d->reusable()) pool->give_back(driver_key_, std::move(d));
}

bool f_conexaoBD::percorreEmPartes(Session& session, std::string_view table, std::string_view alias,
                                   const std::function<std::string(std::string_view)>& command, PartSinks& parts) {
  Driver* d = driver(session);
  if (!d) return false;
  // The conditions take no parameters: the whole command's are the parts'.
  PreparedText whole = prepare_named_parameters(adapt_command(command({})), d->placeholder_marker());
  std::vector<Value> values;
  if (!bind(session, whole, values)) return false;
  auto one_reading = [&](std::optional<PartPlan>& plan) {
    if (plan)
      for (auto& r : plan->readers) end_reading(*r, plan->after), release(std::move(r));
    auto rows = parts.open(0, true);
    if (auto failure = d->run(whole.text, values, rows.get())) {
      record(session, *failure);
      return false;
    }
    (void)parts.close(0, *rows);
    return true;
  };
  std::optional<PartPlan> plan;
  if (parametros_->getLeitores() > 1 && !d->in_transaction()) plan = plan_parts(session, *d, table, alias);
  if (!plan || plan->conditions.size() < 2 || plan->readers.size() < 2) return one_reading(plan);
  std::vector<std::string> commands;
  for (const std::string& c : plan->conditions)
    commands.push_back(prepare_named_parameters(adapt_command(command(c)), d->placeholder_marker()).text);
  if (!reads_in_storage_order(*d, whole.text, commands[commands.size() / 2], values)) return one_reading(plan);
  std::vector<Driver*> readers;
  for (auto& r : plan->readers) readers.push_back(r.get());
  // Two parts a reader in hand: one being read, one waiting to be taken. Each reader ends its
  // transaction on its own thread, as soon as it takes no more parts.
  const std::string after = plan->after;
  Failure failure = read_in_parts(readers, commands, values, 2 * readers.size(), parts,
                                  [&after](Driver& r) { end_reading(r, after); });
  for (auto& r : plan->readers) release(std::move(r));
  if (failure) {
    record(session, *failure);
    return false;
  }
  return true;
}

// SQLite: ranges of the rowid, which a table is stored and scanned in. The write lock, held while
// the readers start their transactions, keeps any commit from falling between their snapshots;
// when it is not free at once the table is read in one query.
std::optional<f_conexaoBD::PartPlan> f_conexaoBDSQLite::plan_parts(Session& session, Driver& own,
                                                                   std::string_view table, std::string_view alias) {
  auto* sqlite = dynamic_cast<SqliteDriver*>(&own);
  if (!sqlite || !plain_name(table) || !plain_name(alias)) return std::nullopt;
  ResultSet bounds;
  if (own.run("SELECT 1", {}, nullptr)) return std::nullopt;  // opens the handle
  sqlite3_busy_timeout(sqlite->handle(), 0);
  Failure locked = own.run("BEGIN IMMEDIATE", {}, nullptr);
  sqlite3_busy_timeout(sqlite->handle(), parametroConexaoBD()->getEspera());
  if (locked) return std::nullopt;
  struct Unlock {
    Driver& d;
    ~Unlock() { (void)d.run("ROLLBACK", {}, nullptr); }
  } unlock{own};
  // Apart, each bound is one step down the table's tree; together they would scan it.
  const std::string t(table);
  if (own.run("SELECT (SELECT min(rowid) FROM " + t + "), (SELECT max(rowid) FROM " + t + ")", {}, &bounds))
    return std::nullopt;
  const double low = number_at(bounds, 0), high = number_at(bounds, 1);
  const double per_part = parametroConexaoBD()->getLinhasPorParte();
  if (low < 0 && high < 0) return std::nullopt;
  const double count = std::ceil((high - low + 1) / per_part);
  if (!(count >= 2)) return std::nullopt;
  PartPlan plan;
  std::vector<std::string> b{""};
  for (double k = 1; k < count; ++k) b.push_back(std::to_string(static_cast<long long>(low + k * per_part)));
  b.emplace_back();
  plan.conditions = ranges(b, std::string(alias) + ".rowid");
  const auto readers = std::min<std::size_t>(static_cast<std::size_t>(parametroConexaoBD()->getLeitores()),
                                             plan.conditions.size());
  // A part's pages are read once: each reader keeps few of them, so that several readers hold
  // little more memory than one; its own cache size comes back afterwards.
  ResultSet cache;
  if (own.run("PRAGMA cache_size", {}, &cache) || number_at(cache, 0) == -1) return std::nullopt;
  plan.after = "PRAGMA cache_size = " + std::to_string(static_cast<long long>(cache.at(0, 0).number()));
  for (std::size_t i = 0; i < readers; ++i) {
    auto r = reader(session);
    if (!r) break;
    // Its first read fixes the snapshot the transaction reads.
    if ((*r)->run("BEGIN", {}, nullptr) || (*r)->run("SELECT 1 FROM sqlite_master LIMIT 1", {}, nullptr) ||
        (*r)->run("PRAGMA cache_size = -256", {}, nullptr)) {
      end_reading(**r, plan.after);
      release(std::move(*r));
      break;
    }
    plan.readers.push_back(std::move(*r));
  }
  return plan;
}

// One plan line each: a plain scan of the table for the whole, a search of a rowid range for a part.
bool f_conexaoBDSQLite::reads_in_storage_order(Driver& own, const std::string& whole, const std::string& part,
                                               const std::vector<Value>& values) {
  auto only_step = [&](const std::string& command) {
    ResultSet plan;
    if (own.run("EXPLAIN QUERY PLAN " + command, values, &plan) || plan.row_count() != 1) return std::string();
    const std::size_t detail = plan.column("detail");
    return detail < plan.columns.size() && plan.at(0, detail).is_text() ? plan.at(0, detail).text() : std::string();
  };
  const std::string w = only_step(whole), p = only_step(part);
  return w.starts_with("SCAN ") && w.find("INDEX") == std::string::npos && w.find("USING") == std::string::npos &&
         p.starts_with("SEARCH ") && p.find("INTEGER PRIMARY KEY") != std::string::npos;
}

// PostgreSQL: ranges of the heap's blocks, which a sequential scan reads in order, each reader
// importing the snapshot of this one's transaction. Servers before 14 cannot scan a range of
// blocks and read the table in one query.
std::optional<f_conexaoBD::PartPlan> f_conexaoBDPostgreSQL::plan_parts(Session& session, Driver& own,
                                                                       std::string_view table, std::string_view alias) {
  if (!plain_name(table) || !plain_name(alias)) return std::nullopt;
  if (own.run("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", {}, nullptr)) return std::nullopt;
  struct End {
    Driver& d;
    ~End() { (void)d.run("COMMIT", {}, nullptr); }
  } end{own};
  const std::string t(table);
  ResultSet info;
  if (own.run("SELECT pg_export_snapshot(), current_setting('server_version_num')::int,"
              " pg_relation_size('" + t + "') / current_setting('block_size')::int,"
              " (SELECT reltuples FROM pg_class WHERE oid = '" + t + "'::regclass)",
              {}, &info) ||
      info.row_count() != 1 || !info.at(0, 0).is_text())
    return std::nullopt;
  const std::string snapshot = info.at(0, 0).text();
  if (!std::all_of(snapshot.begin(), snapshot.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; }))
    return std::nullopt;
  const double blocks = number_at(info, 2), tuples = number_at(info, 3);
  if (number_at(info, 1) < 140000 || blocks < 2) return std::nullopt;
  // A table never analysed has no count: about fifty rows to a block.
  const double rows = tuples > 0 ? tuples : blocks * 50;
  const double count = std::min(blocks, std::ceil(rows / parametroConexaoBD()->getLinhasPorParte()));
  if (!(count >= 2)) return std::nullopt;
  PartPlan plan;
  std::vector<std::string> b{""};
  for (double k = 1; k < count; ++k)
    b.push_back("'(" + std::to_string(static_cast<long long>(std::floor(k * blocks / count))) + ",0)'");
  b.emplace_back();
  plan.conditions = ranges(b, std::string(alias) + ".ctid");
  const auto readers = std::min<std::size_t>(static_cast<std::size_t>(parametroConexaoBD()->getLeitores()),
                                             plan.conditions.size());
  for (std::size_t i = 0; i < readers; ++i) {
    auto r = reader(session);
    if (!r) break;
    if ((*r)->run("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", {}, nullptr) ||
        (*r)->run("SET TRANSACTION SNAPSHOT '" + snapshot + "'", {}, nullptr)) {
      end_reading(**r, {});
      release(std::move(*r));
      break;
    }
    plan.readers.push_back(std::move(*r));
  }
  return plan;
}

// One plan node each: a sequential scan of the table for the whole, a scan of a block range for a part.
bool f_conexaoBDPostgreSQL::reads_in_storage_order(Driver& own, const std::string& whole, const std::string& part,
                                                   const std::vector<Value>& values) {
  auto first_node = [&](const std::string& command) {
    ResultSet plan;
    if (own.run("EXPLAIN " + command, values, &plan) || plan.row_count() == 0 || plan.columns.empty())
      return std::string();
    for (std::size_t r = 1; r < plan.row_count(); ++r)
      if (plan.at(r, 0).is_text() && plan.at(r, 0).text().find("->") != std::string::npos) return std::string();
    return plan.at(0, 0).is_text() ? plan.at(0, 0).text() : std::string();
  };
  return first_node(whole).starts_with("Seq Scan on ") && first_node(part).starts_with("Tid Range Scan on ");
}

}  // namespace keldora::database
