#pragma once
// Table names as the suite writes them: "CADUSU", "MOVITE&" (a twin), "C:\DADOS\CADDES.DBF".
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::library::data_detail {

// The work-area name of a table: the file name without folder and extension, "&" made "_".
std::string alias_of(std::string_view table);
// The host file of a table name in the current folder, ".DBF" added when it has no extension.
platform::Result<std::filesystem::path> table_file(platform::Session& session, std::string_view table);
// Whether a program file is in the current folder or on the search path (names ignoring case).
bool program_found(platform::Session& session, std::string_view program);

}  // namespace keldora::library::data_detail
