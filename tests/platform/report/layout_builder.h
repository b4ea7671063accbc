#pragma once
// Builds report layouts (.FRX tables with their .FRT memo file) through the table engine, the way
// the designer stacks them: bands one below the other in the order added, each followed by the
// designer's separator bar, and objects placed inside a band by their offset from its top.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/report/layout.h"
#include "platform/tables/table.h"
#include "platform/value/value.h"

namespace keldora::testing {

class LayoutBuilder {
 public:
  using Row = std::map<std::string, platform::Value>;

  LayoutBuilder() { add({{"OBJTYPE", 1}, {"OBJCODE", 53}, {"TOPMARGIN", 5000.0}, {"BOTMARGIN", 5000.0}}); }

  // A band of `code` (1 page header, 3 group header, 4 detail, 5 group footer, 7 page footer ...);
  // the top of its area on the designer's page.
  double band(int code, double height, std::string expr = {}) {
    const double top = next_top_;
    add({{"OBJTYPE", 9}, {"OBJCODE", code}, {"HEIGHT", height}, {"EXPR", std::move(expr)}, {"VPOS", top}});
    next_top_ += height + platform::report::kBandBar;
    return top;
  }

  // Objects: `top` counts from the top of the band whose area starts at `band`.
  Row& label(double band, double top, double left, double height, double width, const std::string& text) {
    return object(5, band, top, left, height, width, {{"EXPR", "\"" + text + "\""}});
  }
  Row& field(double band, double top, double left, double height, double width, const std::string& expr) {
    return object(8, band, top, left, height, width, {{"EXPR", expr}});
  }
  Row& line(double band, double top, double left, double height, double width) {
    return object(6, band, top, left, height, width, {{"PENSIZE", 2}});
  }
  Row& box(double band, double top, double left, double height, double width) {
    return object(7, band, top, left, height, width, {{"PENSIZE", 2}});
  }
  Row& picture(double band, double top, double left, double height, double width, const std::string& file) {
    return object(17, band, top, left, height, width, {{"PICTURE", "\"" + file + "\""}});
  }
  std::vector<Row>& rows() { return rows_; }
  Row& add(Row row) {
    rows_.push_back(std::move(row));
    return rows_.back();
  }

  // Writes the layout table; false with the reason in `why` when the table engine refuses.
  bool write(const std::filesystem::path& frx, std::string* why = nullptr) const {
    using platform::tables::FieldSpec;
    std::vector<FieldSpec> fields = {
        {"PLATFORM", 'C', 8},  {"UNIQUEID", 'C', 10}, {"OBJTYPE", 'N', 2},   {"OBJCODE", 'N', 3},
        {"NAME", 'M'},         {"EXPR", 'M'},         {"VPOS", 'N', 9, 3},   {"HPOS", 'N', 9, 3},
        {"HEIGHT", 'N', 9, 3}, {"WIDTH", 'N', 9, 3},  {"STYLE", 'M'},        {"PICTURE", 'M'},
        {"ORDER", 'M'},        {"PENRED", 'N', 5},    {"PENGREEN", 'N', 5},  {"PENBLUE", 'N', 5},
        {"FILLRED", 'N', 5},   {"FILLGREEN", 'N', 5}, {"FILLBLUE", 'N', 5},  {"PENSIZE", 'N', 5},
        {"PENPAT", 'N', 5},    {"FILLPAT", 'N', 5},   {"FONTFACE", 'M'},     {"FONTSTYLE", 'N', 3},
        {"FONTSIZE", 'N', 3},  {"MODE", 'N', 3},      {"FLOAT", 'L'},        {"STRETCH", 'L'},
        {"STRETCHTOP", 'L'},   {"TOP", 'L'},          {"BOTTOM", 'L'},       {"SUPEXPR", 'M'},
        {"OFFSET", 'N', 3},    {"TOTALTYPE", 'N', 2}, {"RESETTOTAL", 'N', 2}, {"TOPMARGIN", 'N', 9, 3},
        {"BOTMARGIN", 'N', 9, 3}, {"PAGEBREAK", 'L'},  {"TAG", 'M'},
        {"TAG2", 'M'}};
    auto t = platform::tables::Table::create(frx, fields, {});
    if (!t) {
      if (why) *why = t.error().message;
      return false;
    }
    for (const auto& row : rows_) {
      if (!(*t)->append_blank().ok()) return false;
      Row full = {{"PLATFORM", "WINDOWS"}, {"PENRED", -1},  {"PENGREEN", -1}, {"PENBLUE", -1}, {"FILLRED", -1},
                  {"FILLGREEN", -1},       {"FILLBLUE", -1}, {"PENPAT", 8},   {"MODE", 1},     {"FONTFACE", "Arial"},
                  {"FONTSIZE", 10}};
      for (const auto& [k, v] : row) full[k] = v;
      for (const auto& [k, v] : full) {
        auto done = (*t)->replace(k, v);
        if (!done) {
          if (why) *why = k + ": " + done.error().message;
          return false;
        }
      }
    }
    return true;
  }

 private:
  Row& object(int type, double band, double top, double left, double height, double width, Row extra) {
    Row row{{"OBJTYPE", type}, {"VPOS", band + top}, {"HPOS", left}, {"HEIGHT", height}, {"WIDTH", width}};
    for (auto& [k, v] : extra) row[k] = v;
    return add(std::move(row));
  }
  std::vector<Row> rows_;
  double next_top_ = 0;
};

}  // namespace keldora::testing

#include "platform/text/text.h"

namespace keldora::testing {

// The layout the report tests print: a page header with a title, a box and a line; a group on
// `grupo`; detail fields (a right-aligned number with a picture, a label printed only for
// expensive items, a stretching memo); a group footer; a page footer with the page number.
// Positions in 1/10,000 inch, the page's top margin 0.5 inch.
inline LayoutBuilder sample_layout() {
  using platform::text::lit;
  LayoutBuilder b;
  const double header = b.band(1, 6000);
  auto& title = b.label(header, 1000, 5000, 2000, 40000, lit("RELATÓRIO DE ITENS"));
  title["FONTSIZE"] = 14;
  title["FONTSTYLE"] = 1;
  b.box(header, 1000, 50000, 4000, 20000);
  b.line(header, 5500, 1000, 0, 70000);
  const double group = b.band(3, 3000, "grupo");
  b.field(group, 500, 1000, 2000, 40000, "\"Grupo: \" + grupo")["FONTSTYLE"] = 1;
  const double detail = b.band(4, 2500);
  b.field(detail, 300, 1000, 2000, 30000, "nome");
  auto& valor = b.field(detail, 300, 35000, 2000, 15000, "valor");
  valor["PICTURE"] = "\"999,999.99\"";
  valor["OFFSET"] = 1;
  b.label(detail, 300, 52000, 2000, 8000, "CARO")["SUPEXPR"] = "valor > 100";
  b.field(detail, 300, 61000, 2000, 15000, "obs")["STRETCH"] = true;
  const double footer = b.band(5, 2500);
  b.field(footer, 300, 1000, 2000, 40000, "\"Fim do grupo \" + ALLTRIM(grupo)");
  const double page_footer = b.band(7, 3000);
  b.field(page_footer, 500, 60000, 2000, 15000, lit("\"Página \" + ALLTRIM(STR(_PAGENO))"))["OFFSET"] = 1;
  return b;
}

struct Item {
  std::string grupo, nome;
  double valor;
  std::string obs;
};

// The items the sample layout prints (Windows-1252 texts); the one of value 0 is the one a
// filter "valor > 0" hides.
inline std::vector<Item> sample_items() {
  using platform::text::lit;
  return {{"A", "Caneta", 2.5, lit("azul de ponta fina, com tinta que seca depressa e não borra o papel")},
          {"A", "Caderno", 150, ""},
          {"A", "Borracha", 0, ""},
          {"B", lit("Lápis"), 1.2, "HB"}};
}

inline bool write_items(const std::filesystem::path& dbf, const std::vector<Item>& items) {
  using platform::tables::FieldSpec;
  auto t = platform::tables::Table::create(
      dbf, {{"GRUPO", 'C', 10}, {"NOME", 'C', 20}, {"VALOR", 'N', 10, 2}, {"OBS", 'M'}}, {});
  if (!t) return false;
  for (const auto& i : items)
    if (!(*t)->append({platform::Value(i.grupo), platform::Value(i.nome), platform::Value(i.valor),
                       platform::Value(i.obs)}).ok())
      return false;
  return true;
}

}  // namespace keldora::testing
