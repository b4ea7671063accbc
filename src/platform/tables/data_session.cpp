/*
 * Keeps open tables in an ordered map from area number to owning pointer, with one area selected.
 * use(), create_table(), create_cursor() and adopt_cursor() all end in attach(), which puts the
 * table in the selected area. Whatever changes the map must also reset looked_up_, or area() could
 * answer with the pointer of a destroyed table. Relations between tables are dropped before a
 * table is destroyed.
 */
#include "platform/tables/data_session.h"

#include "platform/session/session.h"
#include "platform/text/text.h"

namespace keldora::platform::tables {

DataSession::DataSession() : compiler_(default_compiler()) {}
DataSession::~DataSession() { close_all(); }

// The map is sorted, so the first area that differs from the counter marks the lowest gap: areas
// 1, 2 and 4 give 3, and no areas give 1.
int DataSession::free_area() const {
  int n = 1;
  for (const auto& [area, table] : areas_) {
    if (area != n) break;
    ++n;
  }
  return n;
}

Result<void> DataSession::select(int area) {
  if (area == 0) area = free_area();
  // Tested after 0 is replaced, so it also catches free_area() answering 32768 when all areas are
  // taken.
  if (area < 1 || area > kAreas) return make_error(text::lit("Número de área de trabalho inválido"), 17);
  selected_ = area;
  return {};
}

Result<void> DataSession::select(std::string_view alias) {
  auto a = area_of(alias);
  if (!a) return make_error("Alias '" + text::upper(alias) + text::lit("' não encontrado"), 13);
  selected_ = *a;
  return {};
}

std::optional<int> DataSession::area_of(std::string_view alias) const {
  std::string_view a = text::trim(alias);
  for (const auto& [area, table] : areas_)
    if (text::iequals(table->alias(), a)) return area;
  return std::nullopt;
}

// A miss is remembered too, as nullptr; that is why attach() has to forget the lookup just as
// close() does.
Table* DataSession::look_up(int number) {
  auto it = areas_.find(number);
  looked_up_area_ = number;
  looked_up_table_ = it == areas_.end() ? nullptr : it->second.get();
  looked_up_ = true;
  return looked_up_table_;
}

Table* DataSession::find(std::string_view alias) {
  auto a = area_of(alias);
  return a ? area(*a) : nullptr;
}

Result<Table*> DataSession::table(std::string_view alias) {
  if (text::trim(alias).empty()) {
    if (Table* t = current()) return t;
    return make_error(text::lit("Nenhuma tabela aberta na área de trabalho atual"), 52);
  }
  if (Table* t = find(alias)) return t;
  return make_error("Alias '" + text::upper(alias) + text::lit("' não encontrado"), 13);
}

Result<Table*> DataSession::attach(std::unique_ptr<Table> table) {
  // Checked before closing, so a refusal here closes nothing. The same alias in the selected area
  // is no conflict, since that table is about to go.
  auto other = area_of(table->alias());
  if (other && *other != selected_) return make_error("O alias '" + table->alias() + text::lit("' já está em uso"), 24);
  close(selected_);
  Table* t = table.get();
  areas_[selected_] = std::move(table);
  looked_up_ = false;
  return t;
}

Result<Table*> DataSession::use(const fs::path& file, OpenOptions options, bool again) {
  std::error_code ec;
  // Paths are compared in canonical form, so two spellings of one file match. The selected area is
  // skipped because its table is closed before the file is opened.
  fs::path canonical = fs::weakly_canonical(file, ec);
  for (const auto& [area, table] : areas_) {
    if (area == selected_) continue;
    if (fs::weakly_canonical(table->path(), ec) != canonical) continue;
    if (!again) return make_error("Arquivo em uso", 3);
    // Even with `again`, both openings must be shared.
    if (table->exclusive() || options.mode == OpenMode::Exclusive) return make_error("Arquivo em uso", 3);
  }
  // A failure from here on leaves the selected area empty.
  close(selected_);
  options.show_deleted = options.show_deleted || !deleted_hidden_;
  auto t = Table::open(file, options, compiler_);
  if (!t) return t.error();
  return attach(std::move(*t));
}

Result<Table*> DataSession::create_table(const fs::path& file, const std::vector<FieldSpec>& fields) {
  close(selected_);
  OpenOptions options;
  options.show_deleted = !deleted_hidden_;
  auto t = Table::create(file, fields, options, compiler_);
  if (!t) return t.error();
  return attach(std::move(*t));
}

Result<Table*> DataSession::create_cursor(std::string_view alias, const std::vector<FieldSpec>& fields) {
  close(alias);
  auto t = Table::create_cursor(alias, fields, compiler_);
  if (!t) return t.error();
  return adopt_cursor(std::move(*t));
}

Result<Table*> DataSession::adopt_cursor(std::unique_ptr<Table> cursor) {
  // Closing first frees the old cursor's area, which free_area() may then give to the new one.
  close(cursor->alias());
  if (!deleted_hidden_) cursor->set_show_deleted(true);
  selected_ = free_area();
  return attach(std::move(cursor));
}

void DataSession::close(int number) {
  auto it = areas_.find(number);
  if (it == areas_.end()) return;
  // Must run before the erase, while the pointer still names a live table.
  for (auto& [area, table] : areas_) table->drop_relations_to(it->second.get());
  areas_.erase(it);
  looked_up_ = false;
}

void DataSession::close(std::string_view alias) {
  if (auto a = area_of(alias)) close(*a);
}

void DataSession::close_all() {
  // Relations go first in all tables, so none still refers to a table the clear has already
  // destroyed.
  for (auto& [area, table] : areas_) table->clear_relations();
  areas_.clear();
  looked_up_ = false;
}

std::vector<int> DataSession::used_areas() const {
  std::vector<int> out;
  for (const auto& [area, table] : areas_) out.push_back(area);
  return out;
}

void DataSession::set_deleted_hidden(bool hidden) {
  deleted_hidden_ = hidden;
  for (auto& [area, table] : areas_) table->set_show_deleted(!hidden);
}

DataSession& data_session(Session& session) { return session.extension<DataSession>(); }

}  // namespace keldora::platform::tables
