#pragma once
// The operators' rules, shared with the built-in functions that compare (MAX, MIN, BETWEEN,
// INLIST).
#include <optional>

#include "platform/expr/ast.h"
#include "platform/value/result.h"

namespace keldora::platform::expr {

// <0, 0, >0 for two values of comparable kinds (numbers, texts, dates and datetimes, logicals).
std::optional<int> order(const Value& a, const Value& b);
Result<Value> comparison(Op op, const Value& a, const Value& b);

// The longest text the runtime holds, and the session's own limit (set_text_limit()).
constexpr std::size_t kMaxText = 16777184;
constexpr std::size_t kMinTextLimit = 4096;
struct TextLimit {
  std::size_t bytes = kMaxText;
};
Error text_too_long();

// Routines calling routines and texts evaluating texts (EVALUATE(), TYPE()) nest on the stack:
// beyond these depths a call is refused instead of exhausting it.
constexpr std::size_t kMaxCallDepth = 200;
constexpr int kMaxEvaluationDepth = 100;
Error nested_too_deep();

}  // namespace keldora::platform::expr
