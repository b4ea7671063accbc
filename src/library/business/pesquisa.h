#pragma once
// The suite's search picker (FORMPDPES1): a window over a result set whose columns are
// expressions over its rows. The lists are texts of items separated by ";", one item per column:
// captions; column definitions, each a type letter ("C" text, "I" whole number, "D" date
// dd/mm/yyyy, "V" value with 2 decimals, "P" a rate with 2 decimals; either case), a blank and an
// expression; index tags, the order a column sorts by. Rows are read as the window shows them, so
// a long result set opens at once.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  // A result set filled in part: the rest of its rows, put in it (under the same alias) when the
  // window first needs a row past those it holds. Empty: it holds them all.
  std::function<platform::Result<void>()> completa;
  // Tags the result set may lack, made (tag, key expression) when the user first sorts by them.
  std::vector<std::pair<std::string, std::string>> chaves;
};

// The items of one of the picker's lists, without surrounding blanks; a final ";" ends the list.
std::vector<std::string> itensDaLista(std::string_view lista);

// Shows the picker. The key field's value of the row chosen, with the result set on that row when
// it stays open; nullopt when the user closed the window or there was no row to show. An error
// when the result set is not open, a column or the filter does not compile, or the filter cannot
// be worked out on the first rows (nothing is shown). A column that cannot be worked out on a row
// shows why in its cell.
platform::Result<std::optional<platform::Value>> FORMPDPES1(platform::Session& session, const Pesquisa& pesquisa);

}  // namespace keldora::library
