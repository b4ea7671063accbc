#pragma once
// Named parameters of the suite's commands: a question mark followed by a variable name
// (`?lsCodigo`, also `?m.lsCodigo`). They become the driver's positional placeholders and the
// values are bound, never spliced into the command text.
#include <string>
#include <string_view>
#include <vector>

namespace keldora::database {

struct PreparedText {
  std::string text;                // the command with placeholders: ?1, ?2 ... or $1, $2 ...
  std::vector<std::string> names;  // the variable of placeholder n at index n-1
};

// `marker` is the driver's placeholder mark ('?' for SQLite, '$' for PostgreSQL). Quoted texts,
// quoted identifiers and comments are copied untouched; a name used twice takes one placeholder.
PreparedText prepare_named_parameters(std::string_view command, char marker);

}  // namespace keldora::database
