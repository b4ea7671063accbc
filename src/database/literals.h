#pragma once
// The date literal of the back end in use, for routines that write dates into commands.
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::database {

// From the local-table form ({^2026-12-21}, {} for no date): kept as it is when the suite works
// on local tables (pbManterPadrao true, where the local-table connection reads it), else in the
// server's form: braces become single quotes and the caret goes ('2026-12-21', '').
std::string back_end_date_literal(platform::Session& session, std::string_view local_table_literal);

// Local-table date literals of a command ({^2026-12-21}, {^2026-12-21 15:15:12}, {}) in SQLite's
// form ('2026-12-21', and '' for the empty date, which is how local tables show it); quoted texts
// and comments are left alone.
std::string sqlite_date_literals(std::string_view command);

}  // namespace keldora::database
