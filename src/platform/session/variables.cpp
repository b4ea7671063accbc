/*
 * Stores variables as one map of publics plus a stack of call levels, each with its own privates,
 * locals and hidden names. Reads and assignments go through find_key(), which settles which
 * variable a name reaches; an assignment that finds none creates a private in the newest level.
 * Operations that can alter what a name reaches call changed(), which renews the stamp that cached
 * lookups compare. The constructor pushes the first level, and the code relies on the stack never
 * being empty.
 */
#include "platform/session/variables.h"

#include <atomic>

#include "platform/text/text.h"

namespace keldora::platform {

Variables::Variables() {
  levels_.emplace_back();
  changed();
}

// The counter is shared by all instances and its first stamp is 1, so a default Lookup, at 0, is
// always stale.
void Variables::changed() {
  static std::atomic<std::uint64_t> stamps{0};
  generation_ = ++stamps;
}

std::string Variables::key(std::string_view name) { return text::upper(text::trim(name)); }

Variable* Variables::find(std::string_view name) {
  return const_cast<Variable*>(static_cast<const Variables*>(this)->find(name));
}

const Variable* Variables::find(std::string_view name) const { return find_key(key(name)); }

const Variable* Variables::find_key(const std::string& k) const {
  // Only the newest level's locals are tried; those of the callers stay out of reach.
  if (auto it = levels_.back().locals.find(k); it != levels_.back().locals.end()) return &it->second;
  for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
    if (auto it = level->privates.find(k); it != level->privates.end()) return &it->second;
    // A hidden name ends the search here, before older levels and the publics. The privates of the
    // same level are tried first, so a value assigned after the declaration is found.
    if (level->hidden.count(k)) return nullptr;
  }
  if (auto it = publics_.find(k); it != publics_.end()) return &it->second;
  return nullptr;
}

const Value* Variables::value(std::string_view name) const {
  const Variable* v = find(name);
  return v ? std::get_if<Value>(v) : nullptr;
}

// An array stays an array: each element gets a copy of the value, with rows and columns counted
// from 1. The variable keeps its place in memory, so no new stamp is needed.
void Variables::set_all(Variable& variable, Value&& value) {
  if (auto* array = std::get_if<Array>(&variable)) {
    for (std::size_t r = 1; r <= array->rows(); ++r)
      for (std::size_t c = 1; c <= array->cols(); ++c) array->at(r, c) = value;
  } else {
    variable = std::move(value);
  }
}

void Variables::create_private(const std::string& k, Value value) {
  levels_.back().hidden.erase(k);
  levels_.back().privates[k] = std::move(value);
  changed();
}

void Variables::assign(std::string_view name, Value value) {
  auto k = key(name);
  if (Variable* v = const_cast<Variable*>(find_key(k))) return set_all(*v, std::move(value));
  create_private(k, std::move(value));
}

void Variables::assign_upper(const std::string& name, Value&& value, Lookup& cache) {
  if (Variable* v = find_upper(name, cache)) return set_all(*v, std::move(value));
  // The cache now holds a null, but create_private() renews the stamp, so the next lookup searches
  // again and finds the new variable.
  create_private(name, std::move(value));
}

void Variables::declare_public(std::string_view name) {
  auto k = key(name);
  // A public that already exists keeps its value.
  if (!publics_.count(k)) publics_[k] = Value(false);
  changed();
}

void Variables::declare_private(std::string_view name) {
  // The name is hidden, not created: a read before the first assignment finds no variable.
  auto k = key(name);
  levels_.back().privates.erase(k);
  levels_.back().hidden.insert(k);
  changed();
}

void Variables::declare_local(std::string_view name) {
  // Declaring a local again in the same level resets it to .F.
  levels_.back().locals[key(name)] = Value(false);
  changed();
}

Array& Variables::dimension(std::string_view name, std::size_t rows, std::size_t cols) {
  changed();
  if (Variable* v = find(name)) {
    if (auto* array = std::get_if<Array>(v)) {
      // Resizes the array in place, so references to the Array itself stay valid.
      array->resize(rows, cols);
      return *array;
    }
    *v = Array(rows, cols);
    return std::get<Array>(*v);
  }
  auto k = key(name);
  levels_.back().hidden.erase(k);
  auto& slot = levels_.back().privates[k];
  slot = Array(rows, cols);
  return std::get<Array>(slot);
}

// Removes at most one variable: the current level's local, else the newest private, else the
// public. An older variable of the same name can become visible again.
void Variables::release(std::string_view name) {
  changed();
  auto k = key(name);
  if (levels_.back().locals.erase(k)) return;
  for (auto level = levels_.rbegin(); level != levels_.rend(); ++level)
    if (level->privates.erase(k)) return;
  publics_.erase(k);
}

// A missing name, an array and a value of another kind all give the same empty result; the typed
// reads below follow the same pattern.
std::optional<std::string> Variables::text(std::string_view name) const {
  const Value* v = value(name);
  if (!v || !v->is_text()) return std::nullopt;
  return v->text();
}

std::optional<double> Variables::number(std::string_view name) const {
  const Value* v = value(name);
  if (!v || !v->is_number()) return std::nullopt;
  return v->number();
}

std::optional<bool> Variables::logical(std::string_view name) const {
  const Value* v = value(name);
  if (!v || !v->is_logical()) return std::nullopt;
  return v->logical();
}

std::optional<Date> Variables::date(std::string_view name) const {
  const Value* v = value(name);
  if (!v || !v->is_date()) return std::nullopt;
  return v->date();
}

ObjectRef Variables::object(std::string_view name) const {
  const Value* v = value(name);
  if (!v || !v->is_object()) return nullptr;
  return v->object();
}

void Variables::for_each_visible(
    const std::function<void(const std::string& name, const Variable&)>& f) const {
  // Later passes overwrite earlier ones: publics, then privates from the oldest level up, then the
  // current locals. The map holds pointers, so f must not release variables while it runs.
  std::map<std::string, const Variable*> seen;
  for (const auto& [k, v] : publics_) seen[k] = &v;
  for (const auto& level : levels_)
    for (const auto& [k, v] : level.privates) seen[k] = &v;
  for (const auto& [k, v] : levels_.back().locals) seen[k] = &v;
  for (const auto& [k, v] : seen) f(k, *v);
}

}  // namespace keldora::platform
