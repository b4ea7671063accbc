#pragma once
// What the connection does to the session's work areas (the table engine's data session).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/result_set.h"
#include "platform/tables/table.h"
#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::database {

// Fills a result set from the rows a driver reads, apart from the work areas, so that a query
// that fails half-way leaves no half-filled cursor and the older one of that alias in place.
// place() then puts it, as `alias`, in the lowest free work area, which becomes selected; an
// area holding that alias is closed first.
class CursorBuilder : public RowSink {
 public:
  CursorBuilder(platform::Session& session, std::string alias);
  ~CursorBuilder() override;

  void begin(const std::vector<Column>& columns, std::size_t expected_rows) override;
  void text(std::string_view utf8) override;
  void decimal(std::string_view digits) override;
  void date(std::string_view iso) override;
  void number(double number) override;
  void value(const platform::Value& value) override;
  bool end_row() override;

  bool has_rows() const { return cursor_ != nullptr || failure_.has_value(); }  // begin() came
  platform::Result<void> place();

 private:
  void stage(platform::Result<void> staged);

  platform::Session& session_;
  std::string alias_;
  std::unique_ptr<platform::tables::Table> cursor_;
  std::optional<platform::Error> failure_;
  int column_ = 0;
  std::string text_;  // a cell's text converted to the code page, its room kept from cell to cell
};

// The fields of the cursor that a result of these columns fills: names as the file format holds
// them, text widths within 1..254, numbers wider than twenty digits as doubles.
std::vector<platform::tables::FieldSpec> cursor_fields(const std::vector<Column>& columns);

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
