#pragma once
// The runtime's built-in functions, one table (README.md lists each with its rules).
#include <cstddef>
#include <span>
#include <string_view>

#include "platform/expr/data_access.h"
#include "platform/value/result.h"
#include "platform/value/value.h"

namespace keldora::platform {
class Session;
}

namespace keldora::platform::expr {

struct EvalContext {
  Session& session;
  DataAccess* data;      // nullptr: no table engine installed
  std::size_t max_text = 0;  // the session's text limit, looked up on first need (too_long())
};

// Whether a text of `size` bytes is beyond the session's limit. Texts up to the smallest limit a
// session may set pass without asking.
bool too_long(EvalContext& context, std::size_t size);

using BuiltinBody = Result<Value> (*)(EvalContext&, std::span<const Value> args);
// The same built-in writing its result into a value of the caller, whose storage a text result
// reuses; `out` is never one of `args`. Left empty by most built-ins; the text functions that
// layout lines call in every record have one.
using BuiltinInto = Result<void> (*)(EvalContext&, std::span<const Value> args, Value& out);

struct Builtin {
  std::string_view name;
  int min_args;
  int max_args;  // -1: any number
  BuiltinBody body;
  BuiltinInto into = nullptr;
};

// The built-in of that name (upper case), or of which it is an abbreviation of four letters or
// more, as the runtime reads them; nullptr when none.
const Builtin* find_builtin(std::string_view upper_name);
// Whether a built-in's result depends on its arguments only (not on the clock, the session's
// variables, settings, files or tables).
bool is_pure(const Builtin& builtin);

}  // namespace keldora::platform::expr
