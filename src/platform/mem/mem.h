#pragma once
// Saved-variables files (SAVE TO / RESTORE FROM) in the runtime's binary layout: a 32-byte header
// per variable (name, type letter, length, decimals), the value, and 0x1A at the end. Text (C),
// number (N, a double), date (D, a double holding the Julian day) and logical (L); names longer
// than ten characters carry a lower-case type letter and the full name after the header.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/variables.h"
#include "platform/value/result.h"

namespace keldora::platform {
class Session;
}

namespace keldora::platform::mem {

struct Entry {
  std::string name;
  Value value;
};

// The whole file is checked before anything is returned: a damaged or truncated file is an error
// and yields no variable.
Result<std::vector<Entry>> read_file(const std::filesystem::path& file);
Result<std::vector<Entry>> parse(std::string_view bytes);
// Written beside the target and renamed over it, so a failure never leaves half a file.
Result<void> write_file(const std::filesystem::path& file, const std::vector<Entry>& entries);
Result<std::string> serialise(const std::vector<Entry>& entries);

// RESTORE FROM file ADDITIVE: adds the file's variables to the session's (a variable of the same
// name takes the file's value) and removes none. The path is a Windows path of the session.
Result<void> restore(Session& session, std::string_view file);
// SAVE TO file [ALL LIKE pattern]: the visible variables (arrays and objects are not saved).
Result<void> save(Session& session, std::string_view file, std::string_view like_pattern = {});

}  // namespace keldora::platform::mem
