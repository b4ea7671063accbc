#include "database/work_areas.h"

#include <algorithm>
#include <cctype>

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
    bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
    for (char c : name) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!plain) name = "EXP_" + std::to_string(i + 1);
    if (name.size() > 10) name.resize(10);
    auto taken = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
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
    int width = std::max({c.width, 1, c.decimals > 0 ? c.decimals + 2 : 1});
    if (width > 20) f.type = 'B';
    else f.length = width, f.decimals = c.decimals;
  }
  if (f.type == 'B') f.decimals = std::clamp(c.decimals, 0, 18);
  return f;
}

}  // namespace

platform::Result<void> place_cursor(platform::Session& session, std::string_view alias, ResultSet&& rows) {
  std::vector<tables::FieldSpec> fields;
  fields.reserve(rows.columns.size());
  auto names = field_names(rows.columns);
  for (std::size_t i = 0; i < rows.columns.size(); ++i) fields.push_back(field_of(rows.columns[i], names[i]));
  auto& data = tables::data_session(session);
  auto cursor = data.create_cursor(alias, fields);
  if (!cursor) return cursor.error();
  tables::Table* t = *cursor;
  t->reserve(static_cast<std::uint32_t>(rows.row_count()));
  std::vector<platform::Value> row(rows.columns.size());
  const std::size_t n = rows.columns.size();
  for (std::size_t r = 0; r < rows.row_count(); ++r) {
    for (std::size_t c = 0; c < n; ++c) row[c] = std::move(rows.at(r, c));
    if (auto a = t->append(row); !a) return a.error();
  }
  return t->go_top();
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
      if (!data.select(o.area)) continue;
      tables::OpenOptions options;
      options.alias = o.alias;
      options.mode = o.exclusive ? tables::OpenMode::Exclusive : tables::OpenMode::Shared;
      auto opened = data.use(o.file, options, true);
      if (!opened) continue;
      t = *opened;
    }
    if (t->order() != o.order) (void)t->set_order(o.order ? std::optional<std::string_view>(*o.order) : std::nullopt);
    if (t->filter_text() != o.filter) {
      if (o.filter.empty()) t->set_filter({}, {});
      else if (auto f = data.compiler().predicate(o.filter)) t->set_filter(*f, o.filter);
    }
    if (o.recno >= 1 && o.recno <= t->record_count()) (void)t->go(o.recno);
    else if (t->go_bottom()) (void)t->skip(1);  // it stood at the end
  }
}

}  // namespace keldora::database
