/*
 * Keeps count, sum, average, extremes and deviation up to date one value at a time, without
 * storing the rows. add() checks a value before it changes the state, and value() only reads that
 * state, so it can be asked after any row. Sums run both in exact units and as a double, and
 * value() picks the exact one while it holds.
 */
#include "platform/report/totals.h"

#include <cmath>

#include "platform/expr/operators.h"
#include "platform/text/text.h"
#include "platform/value/currency.h"

namespace keldora::platform::report {

namespace {

// The ten-thousandths a number holds exactly: nullopt for a value with more decimals (its
// nearest four-decimal neighbour reads back as another double) or beyond the range.
std::optional<std::int64_t> exact_units(const Value& v) {
  if (v.is_currency()) return v.currency_units();
  auto units = currency_from_number(v.number());
  if (!units || static_cast<double>(*units) / 10000.0 != v.number()) return std::nullopt;
  return units;
}

}  // namespace

std::optional<std::string> Total::add(const Value& value) {
  if (calculation_ == Calculation::none) return std::nullopt;
  if (calculation_ == Calculation::count) {
    ++count_;
    return std::nullopt;
  }
  if (calculation_ == Calculation::lowest || calculation_ == Calculation::highest) {
    auto& kept = calculation_ == Calculation::lowest ? lowest_ : highest_;
    if (!kept) {
      kept = value;
    } else {
      auto o = expr::order(value, *kept);
      if (!o) return text::lit("valores de tipos diferentes");
      if (calculation_ == Calculation::lowest ? *o < 0 : *o > 0) kept = value;
    }
    ++count_;
    return std::nullopt;
  }
  if (!value.is_number()) return text::lit("valor não numérico");
  const double x = value.number();
  ++count_;
  sum_ += x;
  // One delta is taken before the mean moves and one after: 2 and 4 give mean 3 and squares 2 * 1
  // = 2, so the variance is 1.
  const double delta = x - mean_;
  mean_ += delta / static_cast<double>(count_);
  squares_ += delta * (x - mean_);
  // Once false it stays so until clear(): units_ then lacks a value, and only sum_ is complete.
  if (exact_) {
    auto units = exact_units(value);
    auto total = units ? currency_add(units_, *units) : std::nullopt;
    if (total) units_ = *total;
    else exact_ = false;
    all_currency_ = all_currency_ && value.is_currency();
  }
  return std::nullopt;
}

Value Total::value() const {
  const double n = static_cast<double>(count_);
  switch (calculation_) {
    case Calculation::none: return Value();
    case Calculation::count: return Value(n);
    case Calculation::sum:
      if (!exact_) return Value(sum_);
      // The double nearest the exact total, which prints back as that total.
      return count_ > 0 && all_currency_ ? Value::currency(units_) : Value(static_cast<double>(units_) / 10000.0);
    case Calculation::average:
      if (count_ == 0) return Value(0.0);
      // A plain number even when the values were all currencies.
      return Value(exact_ ? static_cast<double>(units_) / 10000.0 / n : sum_ / n);
    case Calculation::lowest: return lowest_ ? *lowest_ : Value(0.0);
    case Calculation::highest: return highest_ ? *highest_ : Value(0.0);
    // Divides by n, not n - 1, so a single row gives 0.
    case Calculation::std_deviation: return Value(count_ > 0 ? std::sqrt(squares_ / n) : 0.0);
    case Calculation::variance: return Value(count_ > 0 ? squares_ / n : 0.0);
  }
  return Value();
}

}  // namespace keldora::platform::report
