#pragma once
// A report layout as the runtime's designer saves it: a table (.FRX, memo file .FRT) with one
// record per object. read_layout() turns it into bands in the order they stack on the designer's
// page, each with the objects that lie on it, and lists what the renderer will leave out.
//
// Positions are in 1/10,000 inch. An object's VPOS counts from the top of the designer's page,
// where the bands lie one below the other in OBJCODE order, each band's area followed by the
// designer's separator bar; so an object belongs to the last band that starts at or above it,
// and its place inside the band is VPOS less the band's start.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/value/result.h"

namespace keldora::platform::report {

// The separator bar below each band in the designer: 20 pixels at 96 pixels an inch.
inline constexpr double kBandBar = 10000.0 * 20.0 / 96.0;

enum class ObjectType { label = 5, line = 6, box = 7, field = 8, picture = 17 };

enum class BandType {
  title = 0, page_header = 1, column_header = 2, group_header = 3, detail = 4,
  group_footer = 5, column_footer = 6, page_footer = 7, summary = 8
};

// TOTALTYPE: what a report variable or a field's total works out over the rows.
enum class Calculation {
  none = 0, count = 1, sum = 2, average = 3, lowest = 4, highest = 5, std_deviation = 6, variance = 7
};

// RESETTOTAL: when a figure starts again. Group n (1 the outermost) is 5 + n; the end of a column
// is the end of the page while the report prints in one column.
inline constexpr int kResetReport = 1, kResetPage = 2, kResetColumn = 3, kResetGroup = 5;

struct Colour {
  double red = 0, green = 0, blue = 0;  // 0..1
};

struct Object {
  ObjectType type = ObjectType::label;
  int record = 0;         // the layout record it came from (for messages)
  double top = 0;         // from the top of its band
  double left = 0, height = 0, width = 0;
  std::string expr;       // label: its text; field: the expression; picture: the expression or field
  std::string picture;    // field: the TRANSFORM picture; picture object: the file name
  std::string print_when; // SUPEXPR: printed only when it gives .T.
  std::string font_face = "Arial";
  double font_size = 10;  // points
  bool bold = false, italic = false, underline = false;
  int alignment = 0;      // 0 left, 1 right, 2 centre
  bool transparent = true;
  Colour pen;             // text and line colour
  Colour fill{1, 1, 1};
  bool fill_set = false;  // FILLPAT not 0: the box is filled
  double pen_points = 1;  // 0: the thinnest line the device draws
  int pen_pattern = 8;    // 0 none, 1 dotted, 2 dashed, 3 dash-dot, 4 dash-dot-dot, 8 solid
  bool stretch = false;   // a field grows downwards to hold all its text; a line or box grows with the band
  bool floating = false;  // moves down with the fields above it that stretched
  int picture_source = 0; // OFFSET of a picture: 0 a file, 1 a general field, 2 an expression
  Calculation total = Calculation::none;  // a field that prints its running figure, not the row's value
  int reset = kResetReport;
};

// A report variable (OBJTYPE 18): named in the layout's expressions, worked out at every row in
// the order the layout defines them.
struct ReportVariable {
  std::string name;
  std::string expr;     // the value of each row (with `none`: the variable's new value)
  std::string initial;  // TAG: an expression, the value before the first row and after each reset
  Calculation calculation = Calculation::none;
  int reset = kResetReport;
};

struct Band {
  BandType type = BandType::detail;
  double top = 0;         // on the designer's page
  double height = 0;
  std::string expr;       // group header: the group expression
  std::string print_when; // SUPEXPR: the band prints only when it gives .T.
  bool new_page = false;  // group header: each group starts on a new page (PAGEBREAK)
  std::vector<Object> objects;
};

struct Layout {
  std::vector<Band> bands;        // in stacking order
  double top_margin = 0;          // the report record's TOPMARGIN and BOTMARGIN
  double bottom_margin = 0;
  std::vector<ReportVariable> variables;  // in the order of their records
  // What the layout holds that the renderer does not draw, one text per kind (Windows-1252).
  std::vector<std::string> unsupported;
};

// Reads a layout file (the .FRX path; its memo file beside it). Errors say which file and why:
// a missing file, a cut or damaged table, a missing memo file.
Result<Layout> read_layout(const std::filesystem::path& frx);

}  // namespace keldora::platform::report
