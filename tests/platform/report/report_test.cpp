/*
 * Tests report printing from end to end: layouts are built in memory, written as .frx files with
 * their .frt memo, read back, and printed over small tables to a PDF. The PDF is then examined
 * through its text, the positions of its words and the greys of its rendered pages, so the checks
 * rest on what the page shows. Tests that print share the Printing fixture, which brings a
 * session, a scratch folder and an open table; tests of reading and of damaged files need just a
 * folder. What a layout asks for and cannot get is expected in one warning box while the rest
 * still prints.
 */
#include "platform/report/output.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <regex>

#include "platform/report/layout.h"
#include "platform/report/render.h"
#include "platform/tables/data_session.h"
#include "platform/tables/language/language.h"
#include "platform/text/text.h"
#include "platform/report/layout_builder.h"
#include "platform/report/pdf_check.h"
#include "support/test_session.h"

namespace keldora::testing {
namespace {

namespace report = platform::report;
namespace tables = platform::tables;
using platform::text::lit;

// Layout positions are in ten-thousandths of an inch and PDF positions in points of 1/72 inch, so
// 5000 units are 36 points. The expected places below are worked out with this factor from the
// numbers given to the layout builder.
constexpr double kPoint = 72.0 / 10000.0;  // points per layout unit
constexpr double kTopMargin = 5000 * kPoint;

// A session whose selected work area holds the sample items, filtered to those with a value and
// left on its last row (printing starts from the first).
struct Printing : TestSession {
  Printing() {
    tables::install_table_language(session);
    EXPECT_TRUE(write_items(folder / "itens.dbf", sample_items()));
    auto& data = tables::data_session(session);
    auto used = data.use(folder / "itens.dbf");
    EXPECT_TRUE(used.ok());
    auto filter = data.compiler().predicate("valor > 0");
    EXPECT_TRUE(filter.ok());
    (*used)->set_filter(*filter, "valor > 0");
    // Leaves the table on Lápis, the last row that passes the filter. A printer that began at the
    // current row would lose Caneta and Caderno, so the tests that look for them also prove the
    // rewind.
    EXPECT_TRUE((*used)->go_bottom().ok());
  }
  // Writes the layout, opens it again from disk and prints it in mode "A". A layout that does not
  // open gives an empty path, after a recorded failure. The output name is the same for every
  // call, so a test that prints twice must finish with the first PDF before the second print.
  std::filesystem::path print(const LayoutBuilder& layout, const std::string& name = "rel.frx") {
    std::string why;
    EXPECT_TRUE(layout.write(folder / name, &why)) << why;
    auto r = report::Report::open(folder / name);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    if (!r) return {};
    auto printed = r->print(session, "A", "saida.pdf");
    EXPECT_TRUE(printed.ok()) << (printed.ok() ? "" : printed.error().message);
    return folder / "saida.pdf";
  }
  // Prints from a table of `count` items of group "A", "Item 1" valued 1 to "Item n" valued n.
  bool use_many_items(int count) {
    std::vector<Item> items;
    for (int i = 1; i <= count; ++i) items.push_back({"A", "Item " + std::to_string(i), static_cast<double>(i), ""});
    auto& data = tables::data_session(session);
    // Closing the tables drops the filtered sample table, so the new one is the current table and
    // prints with no filter. The items share one group and have an empty note, which keeps a
    // detail row from stretching and the page breaks predictable.
    data.close_all();
    return write_items(folder / "muitos.dbf", items) && data.use(folder / "muitos.dbf").ok();
  }
  // Copies of the message boxes with the exclamation icon, in the order they were shown. Boxes
  // with another icon are left out, so an empty result does not mean that nothing was shown.
  std::vector<platform::ui::MessageBox> warnings() {
    std::vector<platform::ui::MessageBox> w;
    for (const auto& b : ui().boxes())
      if (b.icon == platform::ui::Icon::Exclamation) w.push_back(b);
    return w;
  }
};

// In the file a band starts below the bands before it plus one separator bar for each of them: the
// detail band is third, so its top is 6000 + 3000 + 2 bars. The tops of objects come back relative
// to their band, which is why the value field reads 300 and not its position in the whole layout.
TEST(ReportLayout, BandsStackWithTheirSeparatorBarsAndObjectsLandInTheirBand) {
  ScratchFolder f;
  ASSERT_TRUE(sample_layout().write(f / "rel.frx"));
  EXPECT_TRUE(std::filesystem::exists(f / "rel.frt"));  // the memo file of a layout ends in T
  auto layout = report::read_layout(f / "rel.frx");
  ASSERT_TRUE(layout.ok()) << layout.error().message;
  struct Case {
    report::BandType type;
    double top;
    std::size_t objects;
  };
  const double bar = report::kBandBar;
  // The tops also give the heights of the sample bands that later tests count on: 6000 for the
  // page header, 3000 for the group header and 2500 for the detail and the group footer.
  const std::vector<Case> cases = {{report::BandType::page_header, 0, 3},
                                   {report::BandType::group_header, 6000 + bar, 1},
                                   {report::BandType::detail, 9000 + 2 * bar, 4},
                                   {report::BandType::group_footer, 11500 + 3 * bar, 1},
                                   {report::BandType::page_footer, 14000 + 4 * bar, 1}};
  ASSERT_EQ(layout->bands.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& band = layout->bands[i];
    EXPECT_EQ(band.type, cases[i].type) << i;
    EXPECT_NEAR(band.top, cases[i].top, 0.01) << i;
    EXPECT_EQ(band.objects.size(), cases[i].objects) << i;
  }
  EXPECT_EQ(layout->bands[1].expr, "grupo");
  const auto& valor = layout->bands[2].objects[1];
  EXPECT_EQ(valor.type, report::ObjectType::field);
  EXPECT_NEAR(valor.top, 300, 0.01);
  EXPECT_EQ(valor.picture, "999,999.99");
  EXPECT_EQ(valor.alignment, 1);
  EXPECT_EQ(layout->bands[2].objects[2].expr, "CARO");  // a label's quotes are the designer's
  EXPECT_TRUE(layout->bands[2].objects[3].stretch);
  EXPECT_TRUE(layout->bands[0].objects[0].bold);
  EXPECT_TRUE(layout->unsupported.empty());
}

// A reset of 1 counts from the start of the report, 2 from the page, 3 from the column and 6 from
// the first group, with the following groups after it. The sample layout has one group, so 7
// points at a group that does not exist and is read as 1.
TEST(ReportLayout, VariablesAndFieldTotalsAreReadWithTheirCalculationAndWhenTheyStartAgain) {
  ScratchFolder f;
  LayoutBuilder b = sample_layout();  // one group
  struct Case {
    int type, reset;
    report::Calculation calculation;
    int read_reset;  // a reset the layout cannot mean counts from the start of the report
  };
  const std::vector<Case> cases = {{1, 1, report::Calculation::count, 1},
                                   {2, 2, report::Calculation::sum, 2},
                                   {3, 3, report::Calculation::average, 3},
                                   {4, 6, report::Calculation::lowest, 6},
                                   {5, 0, report::Calculation::highest, 1},
                                   {6, 4, report::Calculation::std_deviation, 1},
                                   {7, 7, report::Calculation::variance, 1},
                                   {0, 1, report::Calculation::none, 1}};
  for (std::size_t i = 0; i < cases.size(); ++i)
    b.add({{"OBJTYPE", 18}, {"NAME", "v" + std::to_string(i)}, {"EXPR", "valor"}, {"TAG", "0"},
           {"TOTALTYPE", cases[i].type}, {"RESETTOTAL", cases[i].reset}});
  // A field belongs to the band whose range holds its position, so the top passed here must
  // include the three bars above the group footer. Without them the field would lie higher than
  // that band's start and could not be its second object, as checked below.
  auto& total = b.field(11500 + 3 * report::kBandBar, 300, 50000, 2000, 15000, "valor");  // the group footer
  total["TOTALTYPE"] = 2;
  total["RESETTOTAL"] = 6;
  ASSERT_TRUE(b.write(f / "rel.frx"));
  auto layout = report::read_layout(f / "rel.frx");
  ASSERT_TRUE(layout.ok()) << layout.error().message;
  ASSERT_EQ(layout->variables.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& v = layout->variables[i];
    EXPECT_EQ(v.name, "v" + std::to_string(i));
    EXPECT_EQ(v.expr, "valor");
    EXPECT_EQ(v.initial, "0");
    EXPECT_EQ(v.calculation, cases[i].calculation) << i;
    EXPECT_EQ(v.reset, cases[i].read_reset) << i;
  }
  const auto& footer = layout->bands[3];
  ASSERT_EQ(footer.objects.size(), 2u);
  EXPECT_EQ(footer.objects[1].total, report::Calculation::sum);
  EXPECT_EQ(footer.objects[1].reset, 6);
  // 0 is an older designer's "from the start"; 4 and a second group that is not there are listed.
  using Texts = std::vector<std::string>;
  EXPECT_EQ(layout->unsupported, (Texts{lit("reinícios de cálculo 4 (contados desde o início do relatório)"),
                                        lit("reinícios de cálculo 7 (contados desde o início do relatório)")}));
}

// Reads the PDF as plain text, so it proves which texts are printed and in what order but not
// where they stand.
TEST(ReportPdf, PrintsTheRowsOfTheCurrentTableInItsBandsWithTheirTexts) {
  Printing p;
  const auto pdf = p.print(sample_layout());
  const std::string text = pdf_text(pdf);
  for (const char* expected : {"RELATÓRIO DE ITENS", "Grupo: A", "Caneta", "2.50", "Caderno", "150.00", "CARO",
                               "Fim do grupo A", "Grupo: B", "Lápis", "1.20", "HB", "Fim do grupo B", "Página 1"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("Borracha"), std::string::npos) << "the filter hides it";
  // The first and the last match are the same place, so the text occurs once. The list above has
  // already shown that it is there; without that, two failed searches would also compare equal.
  EXPECT_EQ(text.find("CARO"), text.rfind("CARO")) << "printed only when the value is over 100";
  // The rows in the table's order, the group footer before the next group's header.
  std::vector<std::string> order = {"Grupo: A", "Caneta", "Caderno", "Fim do grupo A", "Grupo: B", "Lápis",
                                    "Fim do grupo B"};
  // Each search starts where the previous text was found, so a text that appears too early in the
  // page is not seen and the assertion stops the test.
  std::size_t at = 0;
  for (const auto& o : order) {
    auto found = text.find(o, at);
    ASSERT_NE(found, std::string::npos) << o;
    at = found;
  }
  EXPECT_TRUE(p.warnings().empty());
}

// Descending by UPPER(nome) the rows come as Lápis, Caneta, Caderno, since "CAN" sorts after
// "CAD". That is the reverse of the order in which the table prints without an index, so a printer
// that ignored the order would fail here.
TEST(ReportPdf, RowsFollowTheTablesOrder) {
  Printing p;
  auto& data = tables::data_session(p.session);
  tables::OpenOptions exclusive;
  exclusive.mode = tables::OpenMode::Exclusive;
  auto* items = *data.use(p.folder / "itens.dbf", exclusive);
  auto indexed = items->index_on("UPPER(nome)", "nome");
  ASSERT_TRUE(indexed.ok()) << indexed.error().message;
  ASSERT_TRUE(items->set_order("nome", true).ok());  // descending
  const std::string text = pdf_text(p.print(sample_layout()));
  const auto lapis = text.find("Lápis"), caneta = text.find("Caneta"), caderno = text.find("Caderno");
  // A name that is not found gives the largest position. For the other two names that breaks one
  // of the comparisons below, but a missing Caderno would satisfy the last one, so it is checked
  // by itself.
  ASSERT_NE(caderno, std::string::npos);
  EXPECT_LT(lapis, caneta);
  EXPECT_LT(caneta, caderno);
}

TEST(ReportPdf, PlacesObjectsWhereTheLayoutSays) {
  Printing p;
  const auto words = pdf_words(p.print(sample_layout()));
  ASSERT_FALSE(words.empty());
  const double header = kTopMargin, group = header + 6000 * kPoint, detail = group + 3000 * kPoint;
  auto title = find_word(words, "RELATÓRIO");
  ASSERT_TRUE(title);
  EXPECT_NEAR(title->x_min, 5000 * kPoint, 1.0);
  EXPECT_NEAR(title->y_min, header + 1000 * kPoint, 2.0);
  EXPECT_GT(title->y_max - title->y_min, 12.0) << "14-point type";
  auto grupo = find_word(words, "Grupo:");
  ASSERT_TRUE(grupo);
  EXPECT_NEAR(grupo->y_min, group + 500 * kPoint, 1.5);
  auto caneta = find_word(words, "Caneta");
  ASSERT_TRUE(caneta);
  EXPECT_NEAR(caneta->x_min, 1000 * kPoint, 1.0);
  EXPECT_NEAR(caneta->y_min, detail + 300 * kPoint, 1.5);
  // Right-aligned: the number ends at the field's right side.
  auto valor = find_word(words, "150.00");
  ASSERT_TRUE(valor);
  EXPECT_NEAR(valor->x_max, 50000 * kPoint, 1.0);
  // The first row's note stretched over several lines, so the second row starts lower than one
  // detail band below the first; without stretch rows lie one band apart.
  auto caderno = find_word(words, "Caderno");
  auto fim = find_word(words, "Fim");
  ASSERT_TRUE(caderno && fim);
  // A detail band is 18 points high, so rows with no stretched note would lie 18 apart and this
  // asks for more than 28. The next check finds the group footer's text 18 points below Caderno,
  // which shows that the stretch of the first row does not carry over to the second.
  EXPECT_GT(caderno->y_min - caneta->y_min, 2500 * kPoint + 10);
  EXPECT_NEAR(fim->y_min - caderno->y_min, 2500 * kPoint, 1.0);
  auto papel = find_word(words, "papel");
  ASSERT_TRUE(papel);
  EXPECT_LT(papel->x_max, (61000 + 15000) * kPoint + 1) << "wrapped inside the field's width";
  EXPECT_GT(papel->y_min, caneta->y_min + 20);
  // The page footer sits at the bottom of the page, above the bottom margin.
  auto pagina = find_word(words, "Página");
  ASSERT_TRUE(pagina);
  // The page footer is placed from the bottom of the page: 841.89 points of height, less 36 of
  // margin and 21.6 of band, plus the text's 3.6 inside it, gives 787.89. It stays there however
  // few rows were printed.
  EXPECT_NEAR(pagina->y_min, 841.89 - kTopMargin - 3000 * kPoint + 500 * kPoint, 1.5);
}

// Renders the first page and samples its grey at points on the strokes and close beside them. The
// box runs from 360 to 504 points across and from 43.2 to 72 down, and the line lies at 75.6, so
// the samples 4 above and 3 below the line fall outside both shapes.
TEST(ReportPdf, TheBoxAndTheLineAreDrawnWhereTheLayoutPutsThem) {
  Printing p;
  const auto pdf = p.print(sample_layout());
  constexpr int dpi = 100;
  auto page = pdf_page_picture(pdf, 1, dpi);
  ASSERT_TRUE(page);
  const double box_left = 50000 * kPoint, box_top = kTopMargin + 1000 * kPoint;
  const double box_right = 70000 * kPoint, box_bottom = box_top + 4000 * kPoint;
  const double line_y = kTopMargin + 5500 * kPoint;
  struct Case {
    const char* where;
    double x, y;
    bool dark;
  };
  const std::vector<Case> cases = {
      {"box, left side", box_left, (box_top + box_bottom) / 2, true},
      {"box, right side", box_right, (box_top + box_bottom) / 2, true},
      {"box, top side", (box_left + box_right) / 2, box_top, true},
      {"box, bottom side", (box_left + box_right) / 2, box_bottom, true},
      {"inside the box", (box_left + box_right) / 2, (box_top + box_bottom) / 2, false},
      {"right of the box", box_right + 20, (box_top + box_bottom) / 2, false},
      {"line, left end", 1000 * kPoint + 5, line_y, true},
      {"line, middle", 36000 * kPoint, line_y, true},
      {"line, right end", 71000 * kPoint - 5, line_y, true},
      {"above the line", 36000 * kPoint, line_y - 4, false},
      {"below the line", 36000 * kPoint, line_y + 3, false},
      {"past the line's end", 71000 * kPoint + 10, line_y, false},
  };
  for (const auto& c : cases) {
    const int grey = page->at(c.x, c.y, dpi);
    // A negative result is not a grey, yet it would pass the test for dark as being under 128, so
    // it is ruled out first. The dark limit is loose because a thin stroke may cover just part of
    // a pixel, while blank paper must be nearly white.
    ASSERT_GE(grey, 0) << c.where;
    if (c.dark) EXPECT_LT(grey, 128) << c.where;
    else EXPECT_GT(grey, 240) << c.where;
  }
}

// A row takes 18 points, and 769.89 points between the margins less 64.8 for the page header and
// footer leave 705.09, or at most 39 rows. Two pages therefore hold no more than 78 of the 90
// rows, and the rest need a third.
TEST(ReportPdf, ManyRowsGoOnToNewPagesEachWithItsHeaderAndFooter) {
  Printing p;
  ASSERT_TRUE(p.use_many_items(90));
  const std::string text = pdf_text(p.print(sample_layout()));
  // pdftotext ends every page with a form feed, the last one included, so the form feeds count the
  // pages.
  const auto pages = std::count(text.begin(), text.end(), '\f');
  EXPECT_EQ(pages, 3);
  // The line end after "Item 1" keeps the search from being satisfied by "Item 10" and the items
  // after it.
  for (const char* expected : {"Página 1", "Página 2", "Página 3", "Item 1\n", "Item 90"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  std::size_t titles = 0;
  for (auto at = text.find("RELATÓRIO"); at != std::string::npos; at = text.find("RELATÓRIO", at + 1)) ++titles;
  EXPECT_EQ(titles, 3u);
}

// A picture file written by cairo: a black square.
void write_png(const std::filesystem::path& file) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 20, 20);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

// A Windows bitmap, 24 bits a pixel, all black: rows bottom up, each padded to 4 bytes.
std::string bitmap(int width, int height) {
  // Rounds the row up to a multiple of 4 bytes, as the format requires: a width of 8 needs 24
  // bytes and stays at 24, a width of 5 needs 15 and becomes 16.
  const int row = (width * 3 + 3) & ~3;
  std::string b = "BM";
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&](std::uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  };
  // The two headers take 14 + 40 = 54 bytes, so the pixels start at 54. For 8 by 8 pixels the rows
  // add 24 x 8 = 192 bytes and the file size field holds 246. The fields are little-endian, and
  // the zero bytes appended below are black pixels.
  u32(54 + row * height), u32(0), u32(54), u32(40), u32(width), u32(height), u16(1), u16(24), u32(0),
      u32(row * height), u32(2835), u32(2835), u32(0), u32(0);
  b.append(static_cast<std::size_t>(row * height), '\0');
  return b;
}

TEST(ReportPdf, PicturesInPngJpegAndBmpAreDrawnAndWhatCannotBeIsListedInOneWarning) {
  Printing p;
  write_png(p.folder / "logo.png");
  // A JPEG made by poppler from a page that the PNG covers.
  {
    LayoutBuilder only;
    // With no margins, a picture of 117000 by 83000 units is about 842 by 598 points and covers an
    // A4 page, so the JPEG comes out black without a white border.
    only.add({{"OBJTYPE", 1}, {"TOPMARGIN", 0.0}, {"BOTMARGIN", 0.0}});
    only.picture(only.band(1, 117000), 0, 0, 117000, 83000, "logo.png");
    const auto pdf = p.print(only, "png.frx");
    // With -singlefile pdftoppm adds no page number, so the result is logo.jpg. This has to run
    // before the second print, which writes to the same PDF name.
    ASSERT_EQ(run_program({"pdftoppm", "-jpeg", "-r", "10", "-singlefile", pdf.string(), (p.folder / "logo").string()}),
              0);
    ASSERT_TRUE(std::filesystem::exists(p.folder / "logo.jpg"));
  }
  write_file(p.folder / "logo.bmp", bitmap(8, 8));
  write_file(p.folder / "logo.xyz", "not a picture of any kind");
  // Forgets the boxes of the helper print above, so that the count of warnings below belongs to
  // the second report.
  p.ui().clear();
  auto b = sample_layout();
  const double band = 0;  // the page header
  b.picture(band, 500, 1000, 5000, 5000, "logo.png");
  b.picture(band, 500, 20000, 5000, 5000, "LOGO.JPG");  // names resolve ignoring case
  b.picture(band, 500, 30000, 5000, 5000, "logo.bmp");
  b.picture(band, 500, 40000, 5000, 5000, "logo.xyz");
  b.add({{"OBJTYPE", 26}, {"NAME", "cursor1"}});
  const auto pdf = p.print(b);
  constexpr int dpi = 100;
  auto page = pdf_page_picture(pdf, 1, dpi);
  ASSERT_TRUE(page);
  // The pictures start 500 units down in the page header and are 5000 high, so their middle is at
  // 3000. Across, the middle is the left side plus 2500: 3500 for the PNG at 1000, 22500 for the
  // JPEG at 20000.
  const double y = kTopMargin + 3000 * kPoint;
  EXPECT_LT(page->at(3500 * kPoint, y, dpi), 64) << "the PNG";
  EXPECT_LT(page->at(22500 * kPoint, y, dpi), 128) << "the JPEG";
  EXPECT_LT(page->at(32500 * kPoint, y, dpi), 64) << "the bitmap";
  EXPECT_GT(page->at(42500 * kPoint, y, dpi), 240) << "what no library reads is not drawn";
  auto warnings = p.warnings();
  // The unreadable picture and the unsupported cursor record have to share this one box, and the
  // bitmap must not be named in it. The name LOGO.JPG is found although the file on disk is
  // logo.jpg.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text.find("logo.bmp"), std::string::npos) << warnings[0].text;
  for (const char* listed : {"cursores do ambiente de dados", "logo.xyz", "não puderam ser lidas"})
    EXPECT_NE(warnings[0].text.find(lit(listed)), std::string::npos) << listed << ": " << warnings[0].text;
}

TEST(ReportPdf, FontsColoursAndPrintWhenAsTheLayoutSays) {
  Printing p;
  LayoutBuilder b;
  const double band = b.band(1, 10000);
  auto& red = b.label(band, 0, 1000, 3000, 40000, "VERMELHO");
  red["PENRED"] = 255;
  red["PENGREEN"] = 0;
  red["PENBLUE"] = 0;
  red["FONTSIZE"] = 20;
  auto& box = b.box(band, 4000, 1000, 3000, 10000);
  box["FILLPAT"] = 1;
  box["FILLRED"] = 0;
  box["FILLGREEN"] = 0;
  box["FILLBLUE"] = 0;
  // Both labels lie on the same spot and differ in their condition alone: .F. is false, so the
  // first is left out, and RECNO() > 0 holds on a row of the table, so the second is printed.
  b.label(band, 8000, 1000, 2000, 40000, "ESCONDIDO")["SUPEXPR"] = ".F.";
  b.label(band, 8000, 1000, 2000, 40000, "MOSTRADO")["SUPEXPR"] = "RECNO() > 0";
  // The field spans 50000 to 70000 units, so centred text has its middle at 60000, or 432 points,
  // and right-aligned text ends at 70000, or 504. The picture is stored with its own quotation
  // marks around it, hence the escaped quotes.
  auto& centred = b.field(band, 0, 50000, 2000, 20000, "'MEIO'");
  centred["PICTURE"] = "\"@I\"";
  auto& right = b.field(band, 3000, 50000, 2000, 20000, "'DIREITA'");
  right["PICTURE"] = "\"@J!\"";
  auto& big = b.label(band, 8000, 30000, 2000, 40000, "NEGRITO");
  big["FONTSTYLE"] = 1 | 2 | 4;
  const auto pdf = p.print(b);
  const std::string text = pdf_text(pdf);
  EXPECT_EQ(text.find("ESCONDIDO"), std::string::npos);
  EXPECT_NE(text.find("MOSTRADO"), std::string::npos);
  EXPECT_NE(text.find("NEGRITO"), std::string::npos);
  auto words = pdf_words(pdf);
  auto vermelho = find_word(words, "VERMELHO");
  ASSERT_TRUE(vermelho);
  EXPECT_GT(vermelho->y_max - vermelho->y_min, 17.0) << "20-point type";
  auto meio = find_word(words, "MEIO"), direita = find_word(words, "DIREITA");
  ASSERT_TRUE(meio && direita);
  EXPECT_NEAR((meio->x_min + meio->x_max) / 2, 60000 * kPoint, 1.0) << "@I centres";
  EXPECT_NEAR(direita->x_max, 70000 * kPoint, 1.0) << "@J aligns right";
  constexpr int dpi = 100;
  auto page = pdf_page_picture(pdf, 1, dpi);
  ASSERT_TRUE(page);
  // The box is 3000 high from 4000 and 10000 wide from 1000, so 5500 down and 6000 across is its
  // centre. A box with just an outline would be white there.
  const double fill_y = kTopMargin + 5500 * kPoint;
  EXPECT_LT(page->at(6000 * kPoint, fill_y, dpi), 30) << "a filled box is black inside";
  // The underline of the third label runs below its baseline across its text.
  const auto negrito = find_word(words, "NEGRITO");
  ASSERT_TRUE(negrito);
  // The exact height of an underline depends on the font, so the test walks from 3 points above
  // the bottom of the word to 2 below it in half-point steps and asks for one dark sample at the
  // middle of the word.
  int dark = 0;
  for (double y = negrito->y_max - 3; y <= negrito->y_max + 2; y += 0.5)
    if (page->at((negrito->x_min + negrito->x_max) / 2, y, dpi) < 128) ++dark;
  EXPECT_GT(dark, 0) << "underlined";
}

// The lines of each page's text (the last page's form feed ends the list).
std::vector<std::vector<std::string>> pages_of(const std::string& text) {
  // Starts with one page open, and each form feed opens the next. The text "a", blank line, "b",
  // form feed gives one page holding a and b, because the empty page opened by the last form feed
  // is dropped at the end. A line is stored at its line end, so the last line of a page has to end
  // before the form feed. An empty text gives no pages.
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  for (char c : text) {
    if (c == '\f') {
      pages.emplace_back();
    } else if (c == '\n') {
      if (!line.empty()) pages.back().push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (pages.back().empty()) pages.pop_back();
  return pages;
}

// The numbers passed to band() are the types of the file: 0 title, 1 page header, 3 group header,
// 4 detail, 5 group footer, 7 page footer, 8 summary. Headers go from the outer group to the inner
// one and footers back from the inner to the outer, so the first band of type 5 closes the group
// on the first letter.
TEST(ReportPdf, TitleSummaryNestedGroupsBandPrintWhenAndAGroupOnANewPage) {
  Printing p;
  LayoutBuilder b;
  b.label(b.band(0, 3000), 300, 1000, 2000, 20000, "TITULO");
  b.label(b.band(1, 3000), 300, 1000, 2000, 20000, "CABECALHO");
  const double outer = b.band(3, 3000, "grupo");
  // The last row of the builder is the band just added, so its properties must be set before an
  // object is added to it; afterwards the last row would be that object.
  b.rows().back()["PAGEBREAK"] = true;
  b.field(outer, 300, 1000, 2000, 20000, "\"G: \" + grupo");
  b.field(b.band(3, 3000, "LEFT(nome, 1)"), 300, 1000, 2000, 20000, "\"I: \" + LEFT(nome, 1)");
  b.field(b.band(4, 3000), 300, 1000, 2000, 20000, "nome");
  const double inner_footer = b.band(5, 3000);
  b.rows().back()["SUPEXPR"] = "LEFT(nome, 1) = 'C'";
  b.field(inner_footer, 300, 1000, 2000, 20000, "\"FI: \" + LEFT(nome, 1)");
  b.field(b.band(5, 3000), 300, 1000, 2000, 20000, "\"FG: \" + grupo");
  b.field(b.band(7, 3000), 300, 1000, 2000, 20000, "\"P\" + ALLTRIM(STR(_PAGENO))");
  b.label(b.band(8, 3000), 300, 1000, 2000, 20000, "RESUMO");
  const auto pages = pages_of(pdf_text(p.print(b)));
  using Lines = std::vector<std::string>;
  ASSERT_EQ(pages.size(), 2u);
  // The page break applies between groups: the first group stays below the title. The footers
  // print "FI: C" and "FG: A" from the group that has ended, although the next row already belongs
  // to B. On the second page the title is not repeated and the inner footer is missing, as its
  // condition asks for names in C.
  EXPECT_EQ(pages[0], (Lines{"TITULO", "CABECALHO", "G: A", "I: C", "Caneta", "Caderno", "FI: C", "FG: A", "P1"}));
  EXPECT_EQ(pages[1], (Lines{"CABECALHO", "G: B", "I: L", "Lápis", "FG: B", "RESUMO", "P2"}));
  EXPECT_TRUE(p.warnings().empty());
}

// Both labels start at 2500 units, so any difference in height between them is the push of the
// stretched note. The note of the first row runs over several lines and that of the second does
// not. The index 1 picks the second match of a word, here the second row.
TEST(ReportPdf, AStretchedFieldPushesFloatingObjectsDownAndAFailingExpressionIsListedOnce) {
  Printing p;
  LayoutBuilder b;
  const double detail = b.band(4, 5000);
  b.field(detail, 300, 61000, 2000, 15000, "obs")["STRETCH"] = true;
  b.label(detail, 2500, 61000, 2000, 15000, "ABAIXO")["FLOAT"] = true;
  b.label(detail, 2500, 1000, 2000, 15000, "FIXO");
  b.field(detail, 300, 1000, 2000, 15000, "m.naoexiste");
  const auto words = pdf_words(p.print(b));
  auto abaixo1 = find_word(words, "ABAIXO"), fixo1 = find_word(words, "FIXO");
  auto abaixo2 = find_word(words, "ABAIXO", 1), fixo2 = find_word(words, "FIXO", 1);
  ASSERT_TRUE(abaixo1 && fixo1 && abaixo2 && fixo2);
  EXPECT_GT(abaixo1->y_min - fixo1->y_min, 15) << "moved down by the note's extra lines";
  EXPECT_NEAR(abaixo2->y_min, fixo2->y_min, 0.5) << "a short note moves nothing";
  auto warnings = p.warnings();
  // The bad expression is evaluated for each of the three detail rows, yet one box is expected,
  // and the rows still print their labels.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].text.find("m.naoexiste"), std::string::npos) << warnings[0].text;
}

// Four ways for a file to be unusable: cut to half its length, without its memo file, not there,
// and empty. Opening must fail with a message that tells the cause and the file, so the error
// appears before any printing starts. The cut and the empty file share the same cause text.
TEST(ReportErrors, ADamagedLayoutIsAClearErrorAndPrintsNothing) {
  ScratchFolder f;
  ASSERT_TRUE(sample_layout().write(f / "cortado.frx"));
  std::filesystem::resize_file(f / "cortado.frx", std::filesystem::file_size(f / "cortado.frx") / 2);
  ASSERT_TRUE(sample_layout().write(f / "semmemo.frx"));
  std::filesystem::remove(f / "semmemo.frt");
  write_file(f / "tabela.frx", "");
  struct Case {
    const char* file;
    const char* says;
  };
  for (const Case& c : std::vector<Case>{{"cortado.frx", "danificado"},
                                         {"semmemo.frx", "memorandos (.FRT)"},
                                         {"naoexiste.frx", "não encontrado"},
                                         {"tabela.frx", "danificado"}}) {
    auto r = report::Report::open(f / c.file);
    ASSERT_FALSE(r.ok()) << c.file;
    EXPECT_NE(r.error().message.find(lit(c.says)), std::string::npos) << c.file << ": " << r.error().message;
    EXPECT_NE(r.error().message.find(c.file), std::string::npos) << "names the file";
  }
}

// Mode "D" succeeds as a call: it shows a message box and creates no file. The scratch folder is
// new for this test, so a PDF found there could come from this print alone.
TEST(ReportModes, TheDesignerModeSaysItIsMissingAndPrintsNothing) {
  Printing p;
  ASSERT_TRUE(sample_layout().write(p.folder / "rel.frx"));
  auto r = report::Report::open(p.folder / "rel.frx");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->print(p.session, "D", "saida.pdf").ok());
  EXPECT_FALSE(std::filesystem::exists(p.folder / "saida.pdf"));
  ASSERT_EQ(p.ui().boxes().size(), 1u);
  EXPECT_NE(p.ui().boxes()[0].text.find("editor"), std::string::npos);
}


// Accounts with three decimals: three of 0.145 add up to 0.435, which a binary sum makes
// 0.43499999999999994 and prints as 0.43 at two places; the exact sum prints 0.44.
struct Account {
  const char* grupo;
  const char* nome;
  double valor;
};

bool write_accounts(const std::filesystem::path& dbf, const std::vector<Account>& accounts) {
  // The third decimal of VALOR is needed to hold 0.145 as it stands. The values are appended in
  // the order of these columns, and the first row that cannot be written ends the work with false.
  auto t = tables::Table::create(dbf, {{"GRUPO", 'C', 10}, {"NOME", 'C', 20}, {"VALOR", 'N', 10, 3}}, {});
  if (!t) return false;
  for (const auto& a : accounts)
    if (!(*t)->append({platform::Value(a.grupo), platform::Value(a.nome), platform::Value(a.valor)}).ok()) return false;
  return true;
}

// A report variable: `type` the calculation (TOTALTYPE), `reset` when it starts again.
void variable(LayoutBuilder& b, const std::string& name, const std::string& expr, int type, int reset,
              const std::string& initial = {}) {
  // TAG carries the value the variable holds before the first row. An expression may be empty for
  // a plain count, which needs no value from the row.
  b.add({{"OBJTYPE", 18}, {"NAME", name}, {"EXPR", expr}, {"TOTALTYPE", type}, {"RESETTOTAL", reset},
         {"TAG", initial}});
}

// A line of a band: a label and, to its right, a field with its picture and total.
void figure_line(LayoutBuilder& b, double band, double top, const std::string& label, const std::string& expr,
                 const std::string& picture, int type = 0, int reset = 1) {
  b.label(band, top, 1000, 2000, 20000, label);
  // Type 0 is no calculation, so the field prints the expression's value at that moment, as for a
  // report variable. Otherwise the field gathers the expression over the rows and starts again at
  // `reset`.
  auto& f = b.field(band, top, 22000, 2000, 20000, expr);
  f["PICTURE"] = "\"" + picture + "\"";
  f["TOTALTYPE"] = type;
  f["RESETTOTAL"] = reset;
}

// The lines as one text, blanks and line ends as single blanks: pdftotext may put a label and
// its field on one line or on two.
std::string words_of(const std::vector<std::string>& lines) {
  // A blank is added after every line and dropped again where one already stands: "Soma" and "
  // 0.44" become "Soma 0.44". Leading and trailing blanks go too, so two lists that divide the
  // same words differently compare equal.
  std::string out;
  for (const auto& line : lines)
    for (char c : line + " ")
      if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Puts the same figures through variables and through totals on fields, at group and at report
// level. Fields with reset 6 begin again for group B, while those with reset 1 and the variable
// nTotal run on over both groups.
TEST(ReportTotals, VariablesAndFieldTotalsGiveTheRunningFiguresOfTheGroupsAndTheReport) {
  Printing p;
  auto& data = tables::data_session(p.session);
  data.close_all();
  ASSERT_TRUE(write_accounts(p.folder / "contas.dbf", {{"A", "Caneta", 0.145},
                                                       {"A", "Lapis", 0.145},
                                                       {"A", "Borracha", 0.145},
                                                       {"B", "Caderno", 1.1},
                                                       {"B", "Regua", 2.2},
                                                       {"B", "Cola", 3.3}}));
  ASSERT_TRUE(data.use(p.folder / "contas.dbf").ok());
  LayoutBuilder b;
  // Defined in this order: nMedia uses the two before it, nAnterior its own previous value.
  variable(b, "nLinha", "", 1, 1);             // count of the report: the running number
  variable(b, "nNoGrupo", "nome", 1, 6);       // count, starting again with each group
  variable(b, "nTotal", "valor", 2, 1);        // sum of the report
  // Calculated anew for every row after the two variables it uses: the first row gives 0.145 / 1
  // and the last 7.035 / 6 = 1.1725, which equals the report's own average. Placed before them it
  // would work with the figures of the previous row.
  variable(b, "nMedia", "nTotal / nLinha", 0, 1);
  // Without a calculation the variable takes the value of its expression, which may use its own
  // last value: it starts at 100 and is 101 on the first row and 106 on the sixth.
  variable(b, "nAnterior", "nAnterior + 1", 0, 1, "100");
  b.field(b.band(3, 2500, "grupo"), 300, 1000, 2000, 20000, "\"Grupo \" + grupo");
  const double detail = b.band(4, 2500);
  b.field(detail, 300, 1000, 2000, 30000,
          "ALLTRIM(STR(nLinha)) + '/' + ALLTRIM(STR(nNoGrupo)) + '/' + ALLTRIM(STR(nAnterior)) + ' ' + nome");
  b.field(detail, 300, 32000, 2000, 10000, "valor")["PICTURE"] = "\"9.999\"";
  const double footer = b.band(5, 10000);
  figure_line(b, footer, 0, "Soma", "valor", "999.99", 2, 6);
  figure_line(b, footer, 2500, "Itens", "valor", "999", 1, 6);
  figure_line(b, footer, 5000, "Media", "valor", "9.9999", 3, 6);
  // In the footer of group A this must print 0.44. The printer has by then met the first row of B,
  // whose 1.1 may not be added to the total before the footer is out, or it would show 1.54.
  figure_line(b, footer, 7500, "Acumulado", "nTotal", "999.99");
  const double summary = b.band(8, 22500);
  figure_line(b, summary, 0, "Total", "valor", "999.99", 2, 1);
  figure_line(b, summary, 2500, "Itens", "valor", "999", 1, 1);
  figure_line(b, summary, 5000, "Media", "valor", "9.9999", 3, 1);
  figure_line(b, summary, 7500, "Menor", "valor", "9.999", 4, 1);
  figure_line(b, summary, 10000, "Maior", "valor", "9.999", 5, 1);
  figure_line(b, summary, 12500, "Desvio", "valor", "9.9999", 6, 1);
  figure_line(b, summary, 15000, "Variancia", "valor", "9.9999", 7, 1);
  figure_line(b, summary, 17500, "Variavel", "nTotal", "999.99");
  figure_line(b, summary, 20000, "Media variavel", "nMedia", "9.9999");
  const auto pages = pages_of(pdf_text(p.print(b)));
  ASSERT_EQ(pages.size(), 1u);
  // By hand: group A 3 x 0.145 = 0.435 (0.44), average 0.145; group B 1.1 + 2.2 + 3.3 = 6.6,
  // average 2.2; the report 7.035 (7.04) over 6 rows, average 1.1725, population deviation
  // 1.20793 and variance 1.45909.
  const std::vector<std::string> expected = {
      "Grupo A", "1/1/101 Caneta 0.145", "2/2/102 Lapis 0.145", "3/3/103 Borracha 0.145",
      "Soma 0.44", "Itens 3", "Media 0.1450", "Acumulado 0.44",
      "Grupo B", "4/1/104 Caderno 1.100", "5/2/105 Regua 2.200", "6/3/106 Cola 3.300",
      "Soma 6.60", "Itens 3", "Media 2.2000", "Acumulado 7.04",
      "Total 7.04", "Itens 6", "Media 1.1725", "Menor 0.145", "Maior 3.300", "Desvio 1.2079",
      "Variancia 1.4591", "Variavel 7.04", "Media variavel 1.1725"};
  EXPECT_EQ(words_of(pages[0]), words_of(expected));
  EXPECT_TRUE(p.warnings().empty()) << (p.warnings().empty() ? "" : p.warnings()[0].text);
}


// The expected figures are taken from the item lines that each page really shows, so the test does
// not depend on how many rows fit. A row that no longer fits must be left out of the footer of the
// page it did not reach and be counted on the next one.
TEST(ReportTotals, PageFiguresCountTheRowsOfTheirPageAndARowMovedOnCountsOnTheNextPage) {
  Printing p;
  ASSERT_TRUE(p.use_many_items(90));
  LayoutBuilder b;
  b.label(b.band(1, 3000), 300, 1000, 2000, 20000, "CABECALHO");
  b.field(b.band(4, 2500), 300, 1000, 2000, 20000, "nome");
  const double footer = b.band(7, 5000);
  figure_line(b, footer, 0, "Soma da pagina", "valor", "9999", 2, 2);
  // Reset 3 starts again with each column. The layout asks for no columns, so a page is one column
  // and this count has to match the rows of the page.
  figure_line(b, footer, 2500, "Linhas da coluna", "valor", "9999", 1, 3);
  figure_line(b, b.band(8, 2500), 0, "Total", "valor", "9999", 2, 1);
  const auto pages = pages_of(pdf_text(p.print(b)));
  // On a single page the page totals would equal the report's and prove nothing about starting
  // again.
  ASSERT_GE(pages.size(), 2u);
  static const std::regex item("Item ([0-9]+)");
  static const std::regex figures("Soma da pagina ([0-9]+) Linhas da coluna ([0-9]+)");
  int rows = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    int sum = 0, count = 0;
    for (const auto& line : pages[i]) {
      std::smatch m;
      // The whole line has to match, so labels and totals are not mistaken for items. The items
      // are valued by their number, which lets the sum be rebuilt from the names.
      if (std::regex_match(line, m, item)) sum += std::stoi(m[1]), ++count;
    }
    rows += count;
    const std::string text = words_of(pages[i]);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, figures)) << i << ": " << text;
    EXPECT_EQ(std::stoi(m[1]), sum) << "page " << i + 1;
    EXPECT_EQ(std::stoi(m[2]), count) << "page " << i + 1;
  }
  // The checks per page would still agree if a row were lost or printed twice, since they count
  // what is printed. This one makes sure that the 90 rows are there.
  EXPECT_EQ(rows, 90);
  EXPECT_NE(words_of(pages.back()).find("Total 4095"), std::string::npos) << "1 + 2 + ... + 90";
}

// Four faults in one layout: a sum of texts, an unknown calculation, a reset for a group that does
// not exist, and a variable whose expression fails. The sum of texts stays 0, the sum with reset
// 12 counts from the start, and the variable keeps its initial 7.
TEST(ReportTotals, WhatCannotBeCalculatedIsListedInOneWarningAndTheRestPrints) {
  Printing p;
  LayoutBuilder b;
  const double detail = b.band(4, 2500);
  b.field(detail, 300, 1000, 2000, 20000, "nome");
  const double summary = b.band(8, 10000);
  figure_line(b, summary, 0, "Soma dos nomes", "nome", "9999", 2, 1);
  figure_line(b, summary, 2500, "Tipo novo", "valor", "9999", 9, 1);
  figure_line(b, summary, 5000, "Grupo ausente", "valor", "9999.99", 2, 12);
  figure_line(b, summary, 7500, "Variavel", "nFalha", "9999");
  variable(b, "nFalha", "m.naoexiste", 2, 1, "7");
  const std::string text = words_of(pages_of(pdf_text(p.print(b)))[0]);
  // The filter leaves Caneta 2.5, Caderno 150 and Lápis 1.2: 153.70 counted from the start.
  for (const char* printed : {"Caneta", "Soma dos nomes 0", "Grupo ausente 153.70", "Variavel 7"})
    EXPECT_NE(text.find(lit(printed)), std::string::npos) << printed << ": " << text;
  auto warnings = p.warnings();
  ASSERT_EQ(warnings.size(), 1u);
  for (const char* listed : {"totais que não puderam ser calculados (nome: valor não numérico)",
                             "cálculos do tipo 9", "reinícios de cálculo 12", "m.naoexiste"})
    EXPECT_NE(warnings[0].text.find(lit(listed)), std::string::npos) << listed << ": " << warnings[0].text;
}

}  // namespace
}  // namespace keldora::testing
