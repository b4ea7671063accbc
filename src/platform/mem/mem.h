#pragma once
// Saved-variables files (SAVE TO / RESTORE FROM) in the runtime's binary layout: a 32-byte header
// per variable (name, type letter, length, decimals), the value, and 0x1A at the end. Text (C),
// number (N, a double; the header keeps its width and decimals), date (D, a double holding the
// Julian day), datetime (T, a double of the Julian day and the fraction of it), logical (L), null
// (0, no value bytes) and arrays (A: uint16 rows and uint16 columns, 0 for a one-dimensional
// array, after the header, then one whole entry per element, row by row). Names longer than ten
// characters carry a lower-case type letter and the full name after the header.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/session/variables.h"
#include "platform/value/result.h"

namespace keldora::platform {
class Session;
}

namespace keldora::platform::mem {

struct Entry {
  Entry() = default;
  Entry(std::string n, Value v) : name(std::move(n)), value(std::move(v)) {}
  std::string name;
  Value value;                 // when not an array
  std::optional<Array> array;  // an array's elements
  int width = 0;               // a number: the width and decimals it was saved with (0: work them out)
  int decimals = 0;
};

// What a file holds: its entries, and a message naming each entry that could not be read (a date
// past the calendar, a kind of value the program does not know) while the others could.
struct Contents {
  std::vector<Entry> entries;
  std::vector<std::string> unreadable;
};

// The whole file is checked before anything is returned: a damaged or truncated file (one whose
// entries cannot be told apart) is an error and yields no variable.
Result<Contents> parse_contents(std::string_view bytes);
// As parse_contents, an unreadable entry being an error too.
Result<std::vector<Entry>> read_file(const std::filesystem::path& file);
Result<std::vector<Entry>> parse(std::string_view bytes);
// Written beside the target and renamed over it, so a failure never leaves half a file.
Result<void> write_file(const std::filesystem::path& file, const std::vector<Entry>& entries);
Result<std::string> serialise(const std::vector<Entry>& entries);

// RESTORE FROM file ADDITIVE: adds the file's variables to the session's (a variable of the same
// name takes the file's value) and removes none. The path is a Windows path of the session. An
// entry that cannot be read is named in the error, after the others have been restored.
Result<void> restore(Session& session, std::string_view file);
// SAVE TO file [ALL LIKE pattern]: the visible variables and arrays (objects are not saved).
Result<void> save(Session& session, std::string_view file, std::string_view like_pattern = {});

}  // namespace keldora::platform::mem
