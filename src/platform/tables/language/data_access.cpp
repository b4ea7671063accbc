/*
 * Answers what expressions ask about work areas: field values, record position and table state.
 * The state queries resolve their area argument through table_of and then read the table it
 * returns. Without a table they give a neutral false, 0 or empty text, except deleted with an
 * explicit area, which is an error.
 */
#include "platform/tables/language/data_access.h"

#include "platform/text/text.h"

namespace keldora::platform::tables {

const Table* TableDataAccess::table_of(expr::AreaArgument area) {
  // The back of the stack is the innermost Context, so nested evaluations see their own table
  // first.
  if (!area) return !context_.empty() ? context_.back() : data_.current();
  // The number is cut to an integer, so 2.9 means area 2.
  if (area->is_number()) return data_.area(static_cast<int>(area->number()));
  if (area->is_text()) return data_.find(area->text());
  return nullptr;
}

std::optional<Value> TableDataAccess::field(std::string_view alias, std::string_view name) {
  const Table* t = alias.empty() ? table_of(nullptr) : data_.find(alias);
  if (!t || !t->field_index(name)) return std::nullopt;
  auto v = t->get(name);
  // A failed read looks the same to the caller as an unknown field.
  if (!v) return std::nullopt;
  return std::move(*v);
}

bool TableDataAccess::cached_field(std::string_view alias, const std::string& name, FieldCache& cache, Value& out) {
  const Table* t = alias.empty() ? table_of(nullptr) : data_.find(alias);
  if (!t) return false;
  // The name is looked up again only when the table's serial changes. The name itself is not
  // compared, so a cache must stay with one field. An index of -1 remembers a miss, which spares
  // repeated lookups too.
  if (cache.table != t->serial()) {
    auto index = t->field_index(name);
    cache = FieldCache{t->serial(), index ? *index : -1};
  }
  if (cache.index < 0) return false;
  return static_cast<bool>(t->get_into(cache.index, out));
}

bool TableDataAccess::alias_open(std::string_view alias) { return data_.used(alias); }

namespace {
Error no_table() { return make_error(text::lit("Nenhuma tabela aberta na área de trabalho atual"), 52); }
}  // namespace

Result<bool> TableDataAccess::eof(expr::AreaArgument area) {
  const Table* t = table_of(area);
  return t ? t->eof() : false;
}
Result<bool> TableDataAccess::bof(expr::AreaArgument area) {
  const Table* t = table_of(area);
  return t ? t->bof() : false;
}
Result<double> TableDataAccess::recno(expr::AreaArgument area) {
  const Table* t = table_of(area);
  return t ? static_cast<double>(t->recno()) : 0.0;
}
Result<double> TableDataAccess::reccount(expr::AreaArgument area) {
  const Table* t = table_of(area);
  return t ? static_cast<double>(t->record_count()) : 0.0;
}
Result<bool> TableDataAccess::found(expr::AreaArgument area) {
  const Table* t = table_of(area);
  return t ? t->found() : false;
}
Result<bool> TableDataAccess::deleted(expr::AreaArgument area) {
  const Table* t = table_of(area);
  if (!t && area) return no_table();
  return t ? t->deleted() : false;
}
Result<std::string> TableDataAccess::alias(expr::AreaArgument area) {
  const Table* t = table_of(area);
  return t ? t->alias() : std::string();
}
Result<double> TableDataAccess::select(expr::AreaArgument area) {
  // This is the session's selected area, even while a Context is active.
  if (!area) return static_cast<double>(data_.selected());
  if (area->is_number()) return static_cast<double>(area->number() == 0 ? data_.free_area() : data_.selected());
  // An alias that is not found gives 0.
  if (area->is_text()) return static_cast<double>(data_.area_of(area->text()).value_or(0));
  return static_cast<double>(data_.selected());
}
Result<bool> TableDataAccess::used(expr::AreaArgument area) { return table_of(area) != nullptr; }

}  // namespace keldora::platform::tables
