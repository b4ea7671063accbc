/*
 * Gives the runtime's values their type letters and their EMPTY() test, and gives objects access
 * to members by name. Lookups ignore case and answer nullopt or false for a name the object does
 * not know, which keeps an unknown member apart from one that holds null. Arrays keep their cells
 * in one row-by-row vector, which resize rebuilds.
 */
#include "platform/value/value.h"

#include "platform/text/text.h"
#include "platform/value/object.h"

namespace keldora::platform {

// A currency reports Type::Number, so it answers N like a plain number.
char Value::type_letter() const {
  switch (type()) {
    case Type::Null: return 'X';
    case Type::Logical: return 'L';
    case Type::Number: return 'N';
    case Type::Text: return 'C';
    case Type::Date: return 'D';
    case Type::DateTime: return 'T';
    case Type::Object: return 'O';
  }
  return 'U';
}

bool Value::empty() const {
  switch (type()) {
    case Type::Null: return false;
    case Type::Logical: return !logical();
    case Type::Number: return number() == 0;
    case Type::Text: return text().find_first_not_of(" \t\r\n") == std::string::npos;
    case Type::Date: return date().empty();
    case Type::DateTime: return datetime().empty();
    case Type::Object: return false;
  }
  return false;
}

std::optional<Value> Object::get(std::string_view) const { return std::nullopt; }
bool Object::set(std::string_view, const Value&) { return false; }
std::optional<Value> Object::call(Session&, std::string_view, Arguments&) { return std::nullopt; }

std::optional<Value> DynamicObject::get(std::string_view member) const {
  for (const auto& [name, value] : members_)
    if (text::iequals(name, member)) return value;
  return std::nullopt;
}

bool DynamicObject::set(std::string_view member, const Value& value) {
  for (auto& [name, slot] : members_)
    if (text::iequals(name, member)) {
      slot = value;
      return true;
    }
  return false;
}

void DynamicObject::add(std::string_view member, Value value) {
  // set runs first, so adding "total" after "Total" overwrites that member instead of appending a
  // second one. The value is moved only when set has found no match.
  if (!set(member, value)) members_.emplace_back(std::string(member), std::move(value));
}

bool DynamicObject::has(std::string_view member) const { return get(member).has_value(); }

std::optional<Value> Collection::get(std::string_view member) const {
  if (text::iequals(member, "Count")) return Value(static_cast<double>(items_.size()));
  return std::nullopt;
}

std::optional<Value> Collection::call(Session&, std::string_view method, Arguments& args) {
  if (!text::iequals(method, "Item")) return std::nullopt;
  // Item counts from 1: Item(1) answers items_[0], while 0 or a number above the size gives
  // nullopt.
  auto n = static_cast<std::size_t>(args.number(0));
  if (n < 1 || n > items_.size()) return std::nullopt;
  return items_[n - 1];
}

void Array::resize(std::size_t rows, std::size_t cols) {
  // two_d_ is never cleared here, so an array resized back to one column remains two-dimensional.
  two_d_ = cols > 1 || two_d_;
  rows = rows ? rows : 1;
  cols = cols ? cols : 1;
  std::vector<Value> cells(rows * cols, Value(false));
  // Cells keep their row and column, not their position in the vector: going from 2x3 to 3x2, cell
  // (1,0) moves from index 3 to index 2. Cells outside the new bounds are dropped and new ones
  // stay false.
  for (std::size_t r = 0; r < rows && r < rows_; ++r)
    for (std::size_t c = 0; c < cols && c < cols_; ++c) cells[r * cols + c] = cells_[r * cols_ + c];
  cells_ = std::move(cells);
  rows_ = rows;
  cols_ = cols;
}

}  // namespace keldora::platform
