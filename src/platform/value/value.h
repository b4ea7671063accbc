#pragma once
// The runtime's values: null, logical, number, text (Windows-1252), date, datetime, object. A
// currency (a table's Y field) is a number that also keeps its exact 64-bit count of
// ten-thousandths, so that it is printed and written back without passing through a double.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/value/date.h"

namespace keldora::platform {

class Object;
using ObjectRef = std::shared_ptr<Object>;

class Value {
 public:
  enum class Type { Null, Logical, Number, Text, Date, DateTime, Object };

  Value() = default;  // null
  Value(bool b) : v_(b) {}                                   // NOLINT: values convert freely
  Value(double n) : v_(n) {}                                 // NOLINT
  Value(int n) : v_(static_cast<double>(n)) {}               // NOLINT
  Value(long n) : v_(static_cast<double>(n)) {}              // NOLINT
  Value(long long n) : v_(static_cast<double>(n)) {}         // NOLINT
  Value(unsigned long n) : v_(static_cast<double>(n)) {}     // NOLINT
  Value(std::string s) : v_(std::move(s)) {}                 // NOLINT
  Value(std::string_view s) : v_(std::in_place_type<std::string>, s) {}  // NOLINT
  Value(const char* s) : v_(std::in_place_type<std::string>, s) {}       // NOLINT
  Value(platform::Date d) : v_(d) {}                         // NOLINT
  Value(platform::DateTime t) : v_(t) {}                     // NOLINT
  Value(ObjectRef o) : v_(std::move(o)) {}                   // NOLINT
  static Value null() { return {}; }
  // A currency of `ten_thousandths` (922337203685477.5807 is INT64_MAX).
  static Value currency(std::int64_t ten_thousandths) {
    Value v;
    v.v_ = Currency{ten_thousandths};
    return v;
  }

  Type type() const { return v_.index() == kCurrencyIndex ? Type::Number : static_cast<Type>(v_.index()); }
  bool is_currency() const { return v_.index() == kCurrencyIndex; }
  std::int64_t currency_units() const { return std::get<Currency>(v_).units; }
  bool is_null() const { return type() == Type::Null; }
  bool is_logical() const { return type() == Type::Logical; }
  bool is_number() const { return type() == Type::Number; }
  bool is_text() const { return type() == Type::Text; }
  bool is_date() const { return type() == Type::Date; }
  bool is_datetime() const { return type() == Type::DateTime; }
  bool is_object() const { return type() == Type::Object; }

  // Accessors of the held kind; asking for another kind is a programming error (std::get throws
  // bad_variant_access), so callers test the type first or use the *_or forms.
  bool logical() const { return std::get<bool>(v_); }
  double number() const {
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    return static_cast<double>(std::get<Currency>(v_).units) / 10000.0;
  }
  const std::string& text() const { return std::get<std::string>(v_); }
  std::string& text() { return std::get<std::string>(v_); }
  platform::Date date() const { return std::get<platform::Date>(v_); }
  platform::DateTime datetime() const { return std::get<platform::DateTime>(v_); }
  const ObjectRef& object() const { return std::get<ObjectRef>(v_); }
  // The number of a value that holds a plain one (not a currency), else nullptr; and setting
  // one in place. For the evaluator's arithmetic, which runs millions of times.
  const double* plain_number() const { return std::get_if<double>(&v_); }
  void set_number(double n) { v_ = n; }
  // Makes the value an empty text and answers it, keeping the storage of a text it held, so a
  // value written again and again (a statement's result, a call's argument) allocates no more.
  std::string& set_text() {
    if (auto* s = std::get_if<std::string>(&v_)) {
      s->clear();
      return *s;
    }
    return v_.emplace<std::string>();
  }
  void swap(Value& other) noexcept { v_.swap(other.v_); }

  bool logical_or(bool fallback) const { return is_logical() ? logical() : fallback; }
  double number_or(double fallback) const { return is_number() ? number() : fallback; }
  std::string text_or(std::string_view fallback = {}) const {
    return is_text() ? text() : std::string(fallback);
  }

  // TYPE()/VARTYPE() letter: C N L D T O, X for null.
  char type_letter() const;
  // EMPTY(): blanks, tabs, CR and LF only; zero; false; the empty date or datetime. Null and
  // objects are not empty.
  bool empty() const;

  // A currency equals a number of the same value; two currencies compare exactly.
  bool operator==(const Value& other) const {
    if (is_currency() && other.is_currency()) return currency_units() == other.currency_units();
    if (is_currency() || other.is_currency()) return other.is_number() && is_number() && number() == other.number();
    return v_ == other.v_;
  }

 private:
  struct Currency {
    std::int64_t units;
    bool operator==(const Currency&) const = default;
  };
  static constexpr std::size_t kCurrencyIndex = 7;
  std::variant<std::monostate, bool, double, std::string, platform::Date, platform::DateTime,
               ObjectRef, Currency>
      v_;
};

}  // namespace keldora::platform
