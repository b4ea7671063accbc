#pragma once
// The running figure of a report variable or of a field with a total: the values of the rows
// since the last reset, taken one at a time. Sums of numbers with at most four decimals (money,
// quantities) are kept in the currency's exact ten-thousandths, so that 0.145 three times is
// 0.435 and prints 0.44 at two places, not the 0.43 of a binary sum; a value with more decimals,
// or a total beyond the currency's range, carries the sum on as a double.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/report/layout.h"
#include "platform/value/value.h"

namespace keldora::platform::report {

class Total {
 public:
  explicit Total(Calculation calculation) : calculation_(calculation) {}

  // Takes one row's value; the reason when the calculation cannot take it (a text to add up, a
  // date against a number), and then the figure is left as it was.
  std::optional<std::string> add(const Value& value);
  // The figure so far: count 0, sum 0, average 0 ... before the first row.
  Value value() const;
  void clear() { *this = Total(calculation_); }
  Calculation calculation() const { return calculation_; }

 private:
  Calculation calculation_;
  long count_ = 0;
  bool exact_ = true;          // every value so far fitted in ten-thousandths
  bool all_currency_ = true;   // and all were currencies: the sum stays one
  std::int64_t units_ = 0;     // the exact sum in ten-thousandths
  double sum_ = 0;             // the same sum as a double, used once it is no longer exact
  double mean_ = 0, squares_ = 0;  // running mean and sum of squared deviations (Welford)
  std::optional<Value> lowest_, highest_;
};

}  // namespace keldora::platform::report
