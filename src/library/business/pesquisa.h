#pragma once
// The suite's search picker (FORMPDPES1): a window over a result set whose columns are
// expressions over its rows. The lists are texts of items separated by ";", one item per column:
// captions; column definitions, each a type letter ("C" text, "I" whole number, "D" date, "V"
// value; either case), a blank and an expression; index tags, the order a column sorts by.
#include <optional>
#include <string>

#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::library {

struct Pesquisa {
  std::string cursor;       // the result set browsed
  std::string titulos;      // captions
  std::string campos;       // column definitions
  std::string indices;      // index tags
  std::string campo_chave;  // the field whose value is the answer; empty: the first column
  std::string filtro;       // a condition over the rows; empty: every row
  std::string titulo;       // the window's title
  bool fecha_cursor = true;  // fechaCursor: the result set is closed when the window closes
};

// Shows the picker. The key field's value of the row chosen, with the result set on that row when
// it stays open; nullopt when the user closed the window or there was no row to show. An error
// when the result set is not open or a column does not compile (nothing is shown).
platform::Result<std::optional<platform::Value>> FORMPDPES1(platform::Session& session, const Pesquisa& pesquisa);

}  // namespace keldora::library
