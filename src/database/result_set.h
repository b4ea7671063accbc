#pragma once
// The rows of a query as the drivers hand them over: typed columns, then cell after cell, row
// after row, into a RowSink (a cursor being filled), or kept whole in a ResultSet.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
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
  bool open = false;  // an expression's: its kind and width come from the values it holds
};

// Where a driver puts the rows it reads. begin() comes before the rows of each statement that
// returns any (a later one replaces what an earlier one gave); each row is its cells in column
// order, then end_row(). A driver whose columns need the values to settle their widths keeps the
// rows whole first and passes them on afterwards.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // `expected_rows`: how many rows follow, when the driver knows; 0 otherwise.
  virtual void begin(const std::vector<Column>& columns, std::size_t expected_rows) = 0;
  virtual void text(std::string_view utf8) = 0;  // the next cell: the driver's text
  virtual void decimal(std::string_view digits) = 0;  // the next cell: a number as the server writes it
  virtual void date(std::string_view iso) = 0;  // the next cell: a date as the server writes it
  virtual void number(double number) = 0;        // the next cell
  virtual void value(const platform::Value& value) = 0;  // the next cell
  virtual bool end_row() = 0;  // false: read no further (the sink says why)
  // True when the sink takes the rows as they come, expressions' columns (Column::open) too, so
  // that the driver need not keep every row to settle those columns first.
  virtual bool takes_open_columns() const { return false; }

 protected:
  RowSink() = default;
  RowSink(const RowSink&) = default;
  RowSink& operator=(const RowSink&) = default;
};

class ResultSet : public RowSink {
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

  void begin(const std::vector<Column>& columns, std::size_t expected_rows) override;
  void text(std::string_view utf8) override;
  void decimal(std::string_view digits) override;
  void date(std::string_view iso) override;
  void number(double number) override { add(platform::Value(number)); }
  void value(const platform::Value& value) override { add(value); }
  bool end_row() override { return true; }

 private:
  std::size_t chunk_cells() const { return 2048 * std::max<std::size_t>(columns.size(), 1); }
  void new_chunk();
  void release_chunks();  // to the thread's pool, for the next result set
  std::vector<std::vector<platform::Value>> chunks_;
  std::size_t cells_ = 0;
};

// Widths of the columns whose type the driver left open (text of an expression, numbers of
// an unconstrained type), taken from the values: text up to 254 characters stays C, longer
// becomes M.
void settle_widths(ResultSet& rows, const std::vector<bool>& open_width);

// Hands rows kept whole to a sink: moved into it when it is a ResultSet itself.
void deliver(ResultSet&& rows, RowSink& sink);

}  // namespace keldora::database
