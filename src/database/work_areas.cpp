/*
 * Turns the rows a driver reads into a cursor in a work area, and records and restores the tables
 * open in the areas. begin() creates the cursor, the cell calls stage one value each from left to
 * right, end_row() appends them, and place() hands the cursor to the data session. The first
 * failure is kept in failure_; later cell calls then do nothing, and place() returns it.
 * open_tables() and reopen_tables() are a separate pair around work that may close tables.
 */
#include "database/work_areas.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

#include "database/driver.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::database {

namespace tables = platform::tables;

namespace {

// Field names of a cursor as its file format holds them: letters, digits and underscores, at
// most ten characters, each once ("count(*)" becomes EXP_1, a second QUANTIDADE becomes QUANTIDA_2).
std::vector<std::string> field_names(const std::vector<Column>& columns) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::string name = platform::text::upper(platform::text::trim(columns[i].name));
    // An empty name, a leading digit or a character outside the set gives up the whole name for
    // the column's position, counted from 1.
    bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
    for (char c : name) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!plain) name = "EXP_" + std::to_string(i + 1);
    // Cut before the search for duplicates, so that names differing only after the tenth character
    // are seen as equal.
    if (name.size() > 10) name.resize(10);
    auto taken = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    // The tail takes its room from the name: for a second QUANTIDADE "_2" leaves 8 characters,
    // giving QUANTIDA_2. Each try starts from the previous one, so a third ID becomes ID_2_3.
    for (int n = 2; taken(name); ++n) {
      std::string tail = "_" + std::to_string(n);
      name = name.substr(0, std::min(name.size(), 10 - tail.size())) + tail;
    }
    names.push_back(name);
  }
  return names;
}

// A field that a cursor can hold: numbers wider than twenty digits become doubles.
tables::FieldSpec field_of(const Column& c, std::string name) {
  tables::FieldSpec f;
  f.name = std::move(name);
  f.type = c.type;
  f.nullable = true;
  if (c.type == 'C') f.length = std::clamp(c.width, 1, 254);
  if (c.type == 'N') {
    // Decimals need room for a digit and the point as well: width 3 with 4 decimals becomes 6.
    int width = std::max({c.width, 1, c.decimals > 0 ? c.decimals + 2 : 1});
    if (width > 20) f.type = 'B';
    else f.length = width, f.decimals = c.decimals;
  }
  if (f.type == 'B') f.decimals = std::clamp(c.decimals, 0, 18);
  return f;
}

}  // namespace

std::vector<tables::FieldSpec> cursor_fields(const std::vector<Column>& columns) {
  std::vector<tables::FieldSpec> fields;
  fields.reserve(columns.size());
  auto names = field_names(columns);
  for (std::size_t i = 0; i < columns.size(); ++i) fields.push_back(field_of(columns[i], names[i]));
  return fields;
}

CursorBuilder::CursorBuilder(platform::Session& session, std::string alias)
    : session_(session), alias_(std::move(alias)) {}

CursorBuilder::~CursorBuilder() = default;

// Drops an earlier cursor and failure, so a builder can be filled again. A failed creation is only
// remembered here and comes out at place().
void CursorBuilder::begin(const std::vector<Column>& columns, std::size_t expected_rows) {
  cursor_.reset();
  failure_.reset();
  column_ = 0;
  auto made = tables::Table::create_cursor(alias_, cursor_fields(columns), tables::data_session(session_).compiler());
  if (!made) {
    failure_ = made.error();
    return;
  }
  cursor_ = std::move(*made);
  cursor_->reserve(static_cast<std::uint32_t>(std::min<std::size_t>(expected_rows, UINT32_MAX)));
}

// Keeps the first error only. The column moves on even after a failure, since the cells carry no
// column number and their order alone decides where they go.
void CursorBuilder::stage(platform::Result<void> staged) {
  if (!staged && !failure_) failure_ = staged.error();
  ++column_;
}

void CursorBuilder::text(std::string_view utf8) {
  if (!cursor_ || failure_) return;
  stage(cursor_->stage_text(column_, from_driver(utf8, text_)));
}

void CursorBuilder::decimal(std::string_view digits) {
  if (!cursor_ || failure_) return;
  // A refusal here is not yet a failure: the digits are parsed as a number instead, and text that
  // does not parse is staged as an empty value.
  if (cursor_->stage_decimal(column_, digits)) {
    ++column_;
    return;
  }
  auto x = parse_number(digits);
  stage(cursor_->stage(column_, x ? platform::Value(*x) : platform::Value()));
}

void CursorBuilder::date(std::string_view iso) {
  if (!cursor_ || failure_) return;
  // As with decimals, a refused date gets a second try through parse_iso(), and an empty value if
  // that fails too.
  if (cursor_->stage_iso_date(column_, iso)) {
    ++column_;
    return;
  }
  stage(cursor_->stage(column_, parse_iso(iso, false).value_or(platform::Value())));
}

void CursorBuilder::number(double number) {
  if (!cursor_ || failure_) return;
  stage(cursor_->stage_number(column_, number));
}

void CursorBuilder::value(const platform::Value& value) {
  if (!cursor_ || failure_) return;
  stage(cursor_->stage(column_, value));
}

// A failed cell keeps its whole row out of the cursor, and the result stays false until the next
// begin().
bool CursorBuilder::end_row() {
  column_ = 0;
  if (!cursor_ || failure_) return false;
  if (auto appended = cursor_->append_staged(); !appended) failure_ = appended.error();
  return !failure_;
}

// The failure is checked before the data session is touched, which keeps the older cursor of that
// alias. Without a begin(), as for a command that returns no rows, this succeeds and changes
// nothing.
platform::Result<void> CursorBuilder::place() {
  if (failure_) return *failure_;
  if (!cursor_) return {};
  auto placed = tables::data_session(session_).adopt_cursor(std::move(cursor_));
  if (!placed) return placed.error();
  return (*placed)->go_top();
}

int selected_area(platform::Session& session) { return tables::data_session(session).selected(); }

void select_area(platform::Session& session, int area) {
  [[maybe_unused]] auto r = tables::data_session(session).select(area);
}

std::vector<OpenTable> open_tables(platform::Session& session) {
  auto& data = tables::data_session(session);
  std::vector<OpenTable> out;
  for (int area : data.used_areas()) {
    tables::Table* t = data.area(area);
    if (!t || t->is_cursor()) continue;
    // The values follow the field order of OpenTable; a field added there must be added here in
    // the same place.
    out.push_back({area, t->alias(), t->path().string(), t->exclusive(), t->recno(), t->order(), t->filter_text()});
  }
  return out;
}

void reopen_tables(platform::Session& session, const std::vector<OpenTable>& saved) {
  auto& data = tables::data_session(session);
  auto keep = data.guard();
  for (const OpenTable& o : saved) {
    tables::Table* t = data.area(o.area);
    if (!t || t->path().string() != o.file) {
      if (t || data.used(o.alias)) continue;  // the area or the alias serves something else now
      // use() is given no area number, so the area has to be selected first. A table that fails to
      // open is skipped and the others still get their turn.
      if (!data.select(o.area)) continue;
      tables::OpenOptions options;
      options.alias = o.alias;
      options.mode = o.exclusive ? tables::OpenMode::Exclusive : tables::OpenMode::Shared;
      auto opened = data.use(o.file, options, true);
      if (!opened) continue;
      t = *opened;
    }
    if (t->order() != o.order) (void)t->set_order(o.order ? std::optional<std::string_view>(*o.order) : std::nullopt);
    // A filter text that no longer compiles leaves the table's present filter as it is.
    if (t->filter_text() != o.filter) {
      if (o.filter.empty()) t->set_filter({}, {});
      else if (auto f = data.compiler().predicate(o.filter)) t->set_filter(*f, o.filter);
    }
    // The pointer is set last, after order and filter. With 5 records a saved 6 is out of range,
    // so the table goes to its last record and one step beyond.
    if (o.recno >= 1 && o.recno <= t->record_count()) (void)t->go(o.recno);
    else if (t->go_bottom()) (void)t->skip(1);  // it stood at the end
  }
}

}  // namespace keldora::database
