/*
 * Turns a report layout table into sorted bands, each holding its objects at positions relative to
 * the band. One pass over the records collects bands, objects and variables; a second stage sorts
 * the bands, works out where each starts, checks the reset codes and hands the objects to their
 * bands. The second stage waits for the whole table, so the code does not rely on bands coming
 * before their objects. Features that will not be drawn as designed gather in a set of messages
 * that ends up in the layout.
 */
#include "platform/report/layout.h"

#include <algorithm>
#include <set>

#include "platform/tables/table.h"
#include "platform/text/text.h"

namespace keldora::platform::report {

namespace {

using tables::Table;

// Fields of the layout table, read by name: a layout written by an older designer lacks some,
// which then take their defaults.
struct Record {
  // Held by reference, so one Record follows the table's cursor: each read takes the field of the
  // record the table stands on.
  const Table& table;
  Value get(const char* name) const {
    if (!table.field_index(name)) return Value();
    auto v = table.get(name);
    return v ? *v : Value();
  }
  double number(const char* name, double fallback = 0) const { return get(name).number_or(fallback); }
  bool logical(const char* name) const { return get(name).logical_or(false); }
  std::string text(const char* name) const { return std::string(text::trim(get(name).text_or())); }
};

// A label's text and a picture's file name are kept as the designer typed them, between quotes.
std::string unquoted(std::string s) {
  // Only a matching pair is removed: 'Total' loses its quotes, while a lone quote or two different
  // ones stay.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

Colour colour(const Record& r, const char* red, const char* green, const char* blue, Colour fallback) {
  // A missing field reads as -1, so one absent or negative component discards the whole colour.
  // Otherwise 255, 128, 0 becomes 1.0, about 0.502 and 0.
  double c[3] = {r.number(red, -1), r.number(green, -1), r.number(blue, -1)};
  if (c[0] < 0 || c[1] < 0 || c[2] < 0) return fallback;  // -1: the default colour
  return Colour{std::min(c[0], 255.0) / 255.0, std::min(c[1], 255.0) / 255.0, std::min(c[2], 255.0) / 255.0};
}

// TOTALTYPE 0..7; another number is listed and calculates nothing.
Calculation calculation(const Record& r, std::set<std::string>& unsupported) {
  const int type = static_cast<int>(r.number("TOTALTYPE"));
  if (type >= 0 && type <= 7) return static_cast<Calculation>(type);
  unsupported.insert(text::lit("cálculos do tipo ") + std::to_string(type) + text::lit(" (não calculados)"));
  return Calculation::none;
}

// A reset the layout's groups do not explain (0 from older designers, 4, a group that is not
// there) counts from the start of the report; all but 0 are listed.
int known_reset(int reset, std::size_t groups, std::set<std::string>& unsupported) {
  if (reset == kResetReport || reset == kResetPage || reset == kResetColumn) return reset;
  // With two groups, 6 and 7 are accepted; 8 would be a third group and falls through, as do 4 and
  // 5.
  if (reset > kResetGroup && static_cast<std::size_t>(reset - kResetGroup) <= groups) return reset;
  if (reset != 0)
    unsupported.insert(text::lit("reinícios de cálculo ") + std::to_string(reset) +
                       text::lit(" (contados desde o início do relatório)"));
  return kResetReport;
}

struct Read {
  Object object;
  // The position on the designer's page, kept beside the object until the band tops are known.
  double vpos = 0;
};

}  // namespace

// Trouble with the table ends the read with an error, while an unknown feature only adds a message
// and the layout is still returned.
Result<Layout> read_layout(const std::filesystem::path& frx) {
  const std::string shown = frx.string();
  std::error_code ec;
  if (!std::filesystem::exists(frx, ec))
    return make_error(text::lit("Relatório não encontrado: ") + shown, 1);
  tables::OpenOptions options;
  options.without_index = true;
  auto opened = Table::open(frx, options);
  if (!opened) {
    const auto& e = opened.error();
    if (e.code == 41)
      return make_error(text::lit("O arquivo de memorandos (.FRT) do relatório falta ou está danificado: ") + shown, 41);
    return make_error(text::lit("O relatório está danificado e não pode ser lido: ") + shown + " (" + e.message + ")",
                      e.code);
  }
  Table& t = **opened;
  // A table that opens need not be a layout, so the two fields that the rest depends on are
  // checked first.
  if (!t.field_index("OBJTYPE") || !t.field_index("VPOS"))
    return make_error(text::lit("O arquivo não é um relatório (faltam OBJTYPE e VPOS): ") + shown, 2091);

  Layout layout;
  // A set, so a feature found on many records is listed once, and the final list comes out sorted.
  std::set<std::string> unsupported;
  std::vector<Read> objects;
  Record r{t};
  if (auto moved = t.go_top(); !moved) return moved.error();
  for (; !t.eof(); ) {
    const std::string platform = text::upper(r.text("PLATFORM"));
    const int type = static_cast<int>(r.number("OBJTYPE"));
    const int code = static_cast<int>(r.number("OBJCODE"));
    // Records of another platform are passed over; a blank or absent PLATFORM is accepted like
    // WINDOWS.
    if (platform.empty() || platform == "WINDOWS") {
      if (type == 1) {
        layout.top_margin = r.number("TOPMARGIN");
        layout.bottom_margin = r.number("BOTMARGIN");
        if (r.number("VPOS") > 1) unsupported.insert(text::lit("colunas"));
      } else if (type == 9) {
        Band b;
        // The clamp keeps the cast within the enumeration: code 9 becomes 8, the summary band, and
        // is also listed below.
        b.type = static_cast<BandType>(std::clamp(code, 0, 8));
        b.height = r.number("HEIGHT");
        b.expr = r.text("EXPR");
        b.print_when = r.text("SUPEXPR");
        b.new_page = code == 3 && r.logical("PAGEBREAK");
        if (code != 3 && r.logical("PAGEBREAK")) unsupported.insert(text::lit("páginas próprias de título e resumo"));
        if (code == 3 && (r.logical("COLBREAK") || r.logical("RESETPAGE")))
          unsupported.insert(text::lit("quebras de coluna e numeração de página por grupo"));
        if (code < 0 || code > 8) unsupported.insert(text::lit("faixa de código ") + std::to_string(code));
        layout.bands.push_back(std::move(b));
      } else if (type == 5 || type == 6 || type == 7 || type == 8 || type == 17) {
        Read o;
        o.vpos = r.number("VPOS");
        Object& x = o.object;
        x.type = static_cast<ObjectType>(type);
        x.record = static_cast<int>(t.recno());
        x.left = r.number("HPOS");
        x.height = r.number("HEIGHT");
        x.width = r.number("WIDTH");
        x.expr = r.text("EXPR");
        x.picture = unquoted(r.text("PICTURE"));
        x.print_when = r.text("SUPEXPR");
        if (auto face = r.text("FONTFACE"); !face.empty()) x.font_face = face;
        if (double size = r.number("FONTSIZE"); size > 0) x.font_size = size;
        const int style = static_cast<int>(r.number("FONTSTYLE"));
        // FONTSTYLE is a set of bits: 3 gives bold and italic, 4 underline alone.
        x.bold = style & 1;
        x.italic = style & 2;
        x.underline = style & 4;
        x.transparent = r.number("MODE") != 0;
        x.pen = colour(r, "PENRED", "PENGREEN", "PENBLUE", Colour{});
        x.fill = colour(r, "FILLRED", "FILLGREEN", "FILLBLUE", Colour{1, 1, 1});
        const int fill_pattern = static_cast<int>(r.number("FILLPAT"));
        x.fill_set = fill_pattern != 0;
        x.pen_points = r.number("PENSIZE", 1);
        // A layout without PENPAT gets a solid line, since reading the absent field as 0 would
        // mean no line.
        x.pen_pattern = t.field_index("PENPAT") ? static_cast<int>(r.number("PENPAT")) : 8;
        x.stretch = r.logical("STRETCH");
        x.floating = r.logical("FLOAT");
        // OFFSET is read by type: alignment for labels and fields, the source for pictures, and
        // for boxes a value above 0 is listed as rounded corners.
        const int offset = static_cast<int>(r.number("OFFSET"));
        if (type == 5 || type == 8) x.alignment = std::clamp(offset, 0, 2);
        // The picture's functions @I and @J centre and right-align a field as well.
        if (type == 8 && !x.picture.empty() && x.picture.front() == '@') {
          // The function letters end at the first space, so "@I 999" gives "I"; without a space
          // substr takes the rest of the picture. J is tested last and wins when both letters are
          // present.
          const std::string functions = text::upper(x.picture.substr(1, x.picture.find(' ') - 1));
          if (functions.find('I') != std::string::npos) x.alignment = 2;
          if (functions.find('J') != std::string::npos) x.alignment = 1;
        }
        if (type == 17) x.picture_source = offset;
        if (type == 5) x.expr = unquoted(x.expr);
        if (type == 7 && offset > 0) unsupported.insert(text::lit("cantos arredondados de caixas (desenhados retos)"));
        if ((type == 7 || type == 5 || type == 8) && fill_pattern > 1)
          unsupported.insert(text::lit("padrões de preenchimento (desenhados sólidos)"));
        if (type == 8) {
          x.total = calculation(r, unsupported);
          // Stored as read and checked only after the loop, when the number of groups is known.
          if (x.total != Calculation::none) x.reset = static_cast<int>(r.number("RESETTOTAL", kResetReport));
        }
        if (type == 17 && offset != 0) unsupported.insert(text::lit("figuras de campos gerais ou expressões"));
        objects.push_back(std::move(o));
      } else if (type == 18) {
        ReportVariable v;
        v.name = r.text("NAME");
        v.expr = r.text("EXPR");
        v.initial = r.text("TAG");
        v.calculation = calculation(r, unsupported);
        v.reset = static_cast<int>(r.number("RESETTOTAL", kResetReport));
        // Expressions refer to a variable by its name, so a nameless one is listed and dropped.
        if (v.name.empty()) unsupported.insert(text::lit("variáveis do relatório sem nome"));
        else layout.variables.push_back(std::move(v));
      } else if (type == 26) {
        unsupported.insert(text::lit("cursores do ambiente de dados (o relatório usa a tabela atual)"));
      } else if (type != 23 && type != 25) {
        // 23: the fonts in use, 25: the data environment itself; neither draws anything.
        unsupported.insert(text::lit("objetos do tipo ") + std::to_string(type));
      }
    }
    if (auto moved = t.skip(); !moved) return moved.error();
  }

  // Stable, so bands of one type, such as nested group headers, keep the order of their records.
  std::stable_sort(layout.bands.begin(), layout.bands.end(),
                   [](const Band& a, const Band& b) { return a.type < b.type; });
  double top = 0;
  for (auto& b : layout.bands) {
    // Each band starts after the one before it and that band's bar: below a title 5000 high, the
    // next band starts at 5000 + 2083.33 = 7083.33.
    b.top = top;
    top += b.height + kBandBar;
    if ((b.type == BandType::column_header || b.type == BandType::column_footer) && b.height > 0)
      unsupported.insert(text::lit("faixas de cabeçalho e rodapé de coluna"));
  }
  const auto groups = static_cast<std::size_t>(std::count_if(
      layout.bands.begin(), layout.bands.end(), [](const Band& b) { return b.type == BandType::group_header; }));
  for (auto& v : layout.variables) v.reset = known_reset(v.reset, groups, unsupported);
  for (auto& o : objects)
    if (o.object.total != Calculation::none) o.object.reset = known_reset(o.object.reset, groups, unsupported);
  for (auto& o : objects) {
    Band* home = nullptr;
    // Tops never decrease while heights are not negative, so the last match is the nearest band.
    // The half unit absorbs rounding: an object saved at 7083 still belongs to a band that starts
    // at 7083.33. An object lying on a separator bar goes to the band above the bar.
    for (auto& b : layout.bands)
      if (b.top <= o.vpos + 0.5) home = &b;
    if (!home) {
      unsupported.insert(text::lit("objetos fora de qualquer faixa"));
      continue;
    }
    // The tolerance above can make this slightly negative, as in 7083 - 7083.33 = -0.33. The home
    // pointer stays valid because no band is added or moved after the sort.
    o.object.top = o.vpos - home->top;
    home->objects.push_back(std::move(o.object));
  }
  layout.unsupported.assign(unsupported.begin(), unsupported.end());
  return layout;
}

}  // namespace keldora::platform::report
