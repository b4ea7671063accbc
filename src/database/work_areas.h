#pragma once
// What the connection does to the session's work areas (the table engine's data session).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/result_set.h"
#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::database {

// The rows as the result set `alias` in the lowest free work area, which becomes selected; an
// area holding that alias is closed first. The values move into the cursor.
platform::Result<void> place_cursor(platform::Session& session, std::string_view alias, ResultSet&& rows);

int selected_area(platform::Session& session);
void select_area(platform::Session& session, int area);

// The tables open in the work areas, with their record pointers; result sets are left out, a
// result set cannot be opened again from a file.
struct OpenTable {
  int area = 0;
  std::string alias;
  std::string file;
  bool exclusive = false;
  std::uint32_t recno = 0;
  std::optional<std::string> order;  // the tag in use; none: record order
  std::string filter;                // the filter's text; empty: none
};
std::vector<OpenTable> open_tables(platform::Session& session);
// Opens again every remembered table that is no longer open in its area, and puts every order,
// filter and record pointer back; areas opened meanwhile stay open.
void reopen_tables(platform::Session& session, const std::vector<OpenTable>& tables);

}  // namespace keldora::database
