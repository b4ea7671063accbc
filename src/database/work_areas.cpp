#include "database/work_areas.h"

#include "platform/tables/data_session.h"

namespace keldora::database {

namespace tables = platform::tables;

platform::Result<void> place_cursor(platform::Session& session, std::string_view alias, ResultSet&& rows) {
  std::vector<tables::FieldSpec> fields;
  fields.reserve(rows.columns.size());
  for (const Column& c : rows.columns) {
    tables::FieldSpec f;
    f.name = c.name;
    f.type = c.type;
    f.length = (c.type == 'C' || c.type == 'N') ? c.width : 0;
    f.decimals = c.type == 'N' ? c.decimals : 0;
    f.nullable = true;
    fields.push_back(std::move(f));
  }
  auto& data = tables::data_session(session);
  auto cursor = data.create_cursor(alias, fields);
  if (!cursor) return cursor.error();
  tables::Table* t = *cursor;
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
    out.push_back({area, t->alias(), t->path().string(), t->exclusive(), t->recno()});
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
    if (o.recno >= 1 && o.recno <= t->record_count()) (void)t->go(o.recno);
    else if (t->go_bottom()) (void)t->skip(1);  // it stood at the end
  }
}

}  // namespace keldora::database
