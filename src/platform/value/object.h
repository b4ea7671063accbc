#pragma once
// Objects as the expression language and the framework see them: named members and methods,
// looked up without regard to case.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/value/value.h"

namespace keldora::platform {

class Session;
class Array;

// The arguments of one call. Parameters the caller omitted read as logical false, as in the
// runtime; by-reference arguments (@name) are written back by the caller after the call.
class Arguments {
 public:
  Arguments() = default;
  Arguments(std::vector<Value> values) : values_(std::move(values)) {}  // NOLINT
  std::size_t count() const { return values_.size(); }  // PCOUNT()
  bool passed(std::size_t i) const { return i < values_.size(); }
  const Value& operator[](std::size_t i) const { return i < values_.size() ? values_[i] : omitted(); }
  Value& at(std::size_t i) {  // a slot that a routine may write (by-reference parameters)
    if (i >= values_.size()) values_.resize(i + 1, Value(false));
    return values_[i];
  }
  std::string text(std::size_t i, std::string_view fallback = {}) const { return (*this)[i].text_or(fallback); }
  double number(std::size_t i, double fallback = 0) const { return (*this)[i].number_or(fallback); }
  bool logical(std::size_t i, bool fallback = false) const { return (*this)[i].logical_or(fallback); }
  std::vector<Value>& values() { return values_; }
  // A copy of the caller's array that argument i named by reference (@name), or nullptr. The
  // evaluator puts what the routine leaves in it back into the caller's array after the call.
  const std::shared_ptr<Array>& array(std::size_t i) const {
    static const std::shared_ptr<Array> kNone;
    return i < arrays_.size() ? arrays_[i] : kNone;
  }
  void set_array(std::size_t i, std::shared_ptr<Array> a) {
    if (arrays_.size() <= i) arrays_.resize(i + 1);
    arrays_[i] = std::move(a);
  }

 private:
  std::vector<std::shared_ptr<Array>> arrays_;
  static const Value& omitted() {
    static const Value kFalse(false);
    return kFalse;
  }
  std::vector<Value> values_;
};

class Object {
 public:
  virtual ~Object() = default;
  virtual std::string class_name() const = 0;
  // A member's value; nullopt when the object has no such member.
  virtual std::optional<Value> get(std::string_view member) const;
  // Assigns a member; false when there is no such member or it cannot be written.
  virtual bool set(std::string_view member, const Value& value);
  // Calls a method; nullopt when there is no such method.
  virtual std::optional<Value> call(Session& session, std::string_view method, Arguments& args);
};

// A plain object whose members are added at run time (the runtime's Empty object with
// ADDPROPERTY): members keep the order they were added in.
class DynamicObject : public Object {
 public:
  explicit DynamicObject(std::string class_name = "Empty") : class_name_(std::move(class_name)) {}
  std::string class_name() const override { return class_name_; }
  std::optional<Value> get(std::string_view member) const override;
  bool set(std::string_view member, const Value& value) override;
  void add(std::string_view member, Value value);  // adds or replaces
  bool has(std::string_view member) const;
  const std::vector<std::pair<std::string, Value>>& members() const { return members_; }

 private:
  std::string class_name_;
  std::vector<std::pair<std::string, Value>> members_;
};

// An ordered collection counted from 1, with the members Count and Item(n).
class Collection : public Object {
 public:
  std::string class_name() const override { return "Collection"; }
  std::optional<Value> get(std::string_view member) const override;
  std::optional<Value> call(Session& session, std::string_view method, Arguments& args) override;
  void add(Value v) { items_.push_back(std::move(v)); }
  std::size_t count() const { return items_.size(); }
  const Value& item(std::size_t one_based) const { return items_.at(one_based - 1); }

 private:
  std::vector<Value> items_;
};

// Arrays of the runtime (DIMENSION), counted from 1; a one-dimensional array has one column.
class Array {
 public:
  Array(std::size_t rows = 1, std::size_t cols = 1) { resize(rows, cols); }
  void resize(std::size_t rows, std::size_t cols);
  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  std::size_t size() const { return cells_.size(); }
  bool two_dimensional() const { return two_d_; }
  Value& at(std::size_t row, std::size_t col = 1) { return cells_.at((row - 1) * cols_ + (col - 1)); }
  const Value& at(std::size_t row, std::size_t col = 1) const { return cells_.at((row - 1) * cols_ + (col - 1)); }
  bool contains(std::size_t row, std::size_t col = 1) const {
    return row >= 1 && row <= rows_ && col >= 1 && col <= cols_;
  }

 private:
  std::size_t rows_ = 0, cols_ = 0;
  bool two_d_ = false;
  std::vector<Value> cells_;
};

}  // namespace keldora::platform
