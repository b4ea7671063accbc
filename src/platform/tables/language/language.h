#pragma once
// The table engine in the suite's command language: expressions reach fields and the data
// functions (EOF(), RECNO(), alias.field, ...), keys, FOR and filters are compiled by the
// expression language, and the statement runner learns USE, SELECT, GO, SKIP, SEEK, LOCATE,
// CONTINUE, REPLACE ... WITH, APPEND BLANK, DELETE, RECALL, INDEX ON, SET ORDER, SET FILTER,
// SET RELATION, SET DELETED, SCAN ... ENDSCAN, COPY TO, ZAP, PACK and CLOSE TABLES.
#include "platform/session/session.h"

namespace keldora::platform::tables {

void install_table_language(Session& session);

}  // namespace keldora::platform::tables
