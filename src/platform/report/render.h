#pragma once
// Draws a report layout over the rows of the selected work area into a PDF file with cairo.
// Rows run from the table's first row to its end, in its order and filter; without rows the title,
// the page header and footer and the summary print once, and no group band. Expressions (fields, print-when, group
// expressions) are compiled once per object and evaluated per row by the expression language,
// with _PAGENO holding the page number.
//
// The layout's variables are privates of the print, set to their initial values at the start:
// at each row, before the detail band prints, they take the row in the order of definition, then
// the fields with a total take theirs; a group footer, page footer or summary shows the running
// figure. Figures start again after the band that closes them prints: a group's after its footer,
// a page's (and, in one column, a column's) after the page footer. A row whose detail band moves
// on to a new page is counted in that page.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/report/layout.h"
#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::platform::report {

struct PageSize {
  double width = 595.28, height = 841.89;  // points (A4 portrait)
};

// The paper of the settings ([relatorio] papel: A4, Carta or Oficio; A4 when absent or unknown).
PageSize page_size(const Settings& settings);

struct Rendered {
  int pages = 0;
  // The layout's own list and what turned up while drawing (pictures that cannot be loaded,
  // expressions that fail), one text per kind.
  std::vector<std::string> unsupported;
};

Result<Rendered> render_pdf(Session& session, const Layout& layout, const std::filesystem::path& pdf,
                            const PageSize& page = {});

}  // namespace keldora::platform::report
