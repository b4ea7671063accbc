#pragma once
// The rows of a query as the drivers hand them over, before they become a cursor in a work area:
// typed columns and their values row after row (text already in Windows-1252).
#include <algorithm>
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

class ResultSet {
 public:
  ResultSet() = default;
  ResultSet(ResultSet&&) = default;
  ResultSet& operator=(ResultSet&&) = default;
  ~ResultSet();

  std::vector<Column> columns;

  std::size_t row_count() const { return columns.empty() ? 0 : cells_ / columns.size(); }
  const platform::Value& at(std::size_t row, std::size_t column) const {
    std::size_t i = row * columns.size() + column;
    return chunks_[i / chunk_cells()][i % chunk_cells()];
  }
  platform::Value& at(std::size_t row, std::size_t column) {
    std::size_t i = row * columns.size() + column;
    return chunks_[i / chunk_cells()][i % chunk_cells()];
  }
  // The next value, row after row (the columns are set first). Rows are kept in chunks, so a
  // large result never moves what it already holds.
  void add(platform::Value value) {
    if (cells_ % chunk_cells() == 0) new_chunk();
    chunks_.back().push_back(std::move(value));
    ++cells_;
  }
  // The column of that name (ignoring case), or npos.
  std::size_t column(std::string_view name) const;

 private:
  std::size_t chunk_cells() const { return 2048 * std::max<std::size_t>(columns.size(), 1); }
  void new_chunk();
  std::vector<std::vector<platform::Value>> chunks_;
  std::size_t cells_ = 0;
};

// Widths of the columns whose type the driver left open (text of an expression, numbers of
// an unconstrained type), taken from the values: text up to 254 characters stays C, longer
// becomes M.
void settle_widths(ResultSet& rows, const std::vector<bool>& open_width);

}  // namespace keldora::database
