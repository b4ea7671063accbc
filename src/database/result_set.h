#pragma once
// The rows of a query as the drivers hand them over, before they become a cursor in a work area:
// typed columns and row-major cells (text already in Windows-1252).
#include <cstddef>
#include <string>
#include <vector>

#include "platform/value/value.h"

namespace keldora::database {

struct Column {
  std::string name;
  // The runtime's field types: C text, M memo, N number, B double, I integer, L logical, D date,
  // T datetime.
  char type = 'C';
  int width = 0;
  int decimals = 0;
};

struct ResultSet {
  std::vector<Column> columns;
  std::vector<platform::Value> cells;  // row after row, columns.size() values each

  std::size_t row_count() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
  const platform::Value& at(std::size_t row, std::size_t column) const {
    return cells[row * columns.size() + column];
  }
  // The column of that name (ignoring case), or npos.
  std::size_t column(std::string_view name) const;
};

// Widths of the columns whose type the driver left open (text of an expression, numbers of
// an unconstrained type), taken from the values: text up to 254 characters stays C, longer
// becomes M.
void settle_widths(ResultSet& rows, const std::vector<bool>& open_width);

}  // namespace keldora::database
