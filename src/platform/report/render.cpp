/*
 * Compiles a layout's expressions once, walks the rows of the current table and paints its bands
 * onto PDF pages through cairo. render_pdf owns the surface and the context and lends the context
 * to a Renderer, whose run() drives the rows. Bands of the page's body go through draw(), which
 * opens pages; title, page header and page footer go through place(), which does not. Both let
 * prepare() evaluate and measure the objects before paint() draws them at y_, the shared cursor.
 * Figures must be calculated before a band is prepared and reset only after the band that closes
 * them. A failing expression becomes a note, while a failing table movement ends the print.
 */
#include "platform/report/render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/expr/environment.h"
#include "platform/expr/expr.h"
#include "platform/expr/picture.h"
#include "platform/report/pictures.h"
#include "platform/report/totals.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::platform::report {

namespace {

namespace fs = std::filesystem;

// A layout unit is a ten-thousandth of an inch and a point a 72nd, so 5000 units come to 36
// points.
double points(double units) { return units * 72.0 / 10000.0; }

// What an object needs at each row: its expressions compiled once.
struct Compiled {
  // Points into the layout, which must neither change nor go away while the Renderer lives.
  const Object* object = nullptr;
  std::optional<expr::Expression> value;  // fields
  std::optional<expr::Expression> when;   // print-when
  // Shared by the object's print-when and its value, so at most one failure while drawing is
  // listed for an object.
  bool failed_once = false;
  int figure = -1;  // a field with a total: its running figure in Renderer::running_
};

// A report variable or a field's total: what it calculates and when it starts again.
struct Figure {
  std::string name;  // the variable's; empty for a field's total
  std::string expr_text;
  std::optional<expr::Expression> expr, initial;
  Calculation calculation = Calculation::none;
  // Values above kResetGroup stand for the groups, the outermost first.
  int reset = kResetReport;
  bool failed_once = false;
};

// Where a figure stands: the calculation so far and the value the layout sees.
struct Running {
  Total total;
  Value value;
};

// An object as it lands on the page for one row.
struct Placed {
  Compiled* compiled = nullptr;
  std::vector<std::string> lines;  // label and field text, UTF-8, one entry a line
  double shift = 0;                // moved down by the stretched fields above (floating objects)
  double height = 0;               // its height now (stretched)
};

class Renderer {
 public:
  Renderer(Session& session, const Layout& layout, const PageSize& page, cairo_t* cr)
      : session_(session), layout_(layout), page_(page), cr_(cr) {
    // The variables go in before any band is compiled: compile() appends the fields' totals to the
    // same vectors, and calculate() runs them in that order.
    for (const auto& v : layout.variables) add_figure(v.name, v.expr, v.initial, v.calculation, v.reset);
    for (const auto& band : layout.bands) {
      if (!band.print_when.empty()) {
        auto e = expr::compile(band.print_when);
        // A condition that does not compile leaves no entry, and band_prints() then prints the
        // band.
        if (e) band_when_.emplace(&band, *e);
        else note(text::lit("condições de impressão inválidas (") + band.print_when + ")");
      }
      auto& list = compiled_[&band];
      for (const auto& o : band.objects) list.push_back(compile(o));
      switch (band.type) {
        case BandType::title: title_ = &band; break;
        case BandType::page_header: page_header_ = &band; break;
        case BandType::detail: detail_ = &band; break;
        case BandType::page_footer: page_footer_ = &band; break;
        case BandType::summary: summary_ = &band; break;
        case BandType::group_header: group_headers_.push_back(&band); break;
        case BandType::group_footer: group_footers_.push_back(&band); break;
        default: break;
      }
    }
    // The designer stacks the group footers innermost first: header i pairs with footer n-1-i.
    std::reverse(group_footers_.begin(), group_footers_.end());
    // One key for each header, nullopt when its expression does not compile, so that a key's index
    // stays the group's level. Such a group has the same key at every row and ends only with a
    // group outside it.
    for (const Band* h : group_headers_) {
      auto e = expr::compile(h->expr);
      if (!e) note(text::lit("expressão de grupo com erro: ") + h->expr);
      group_keys_.push_back(e ? std::optional<expr::Expression>(*e) : std::nullopt);
    }
  }

  Result<int> run() {
    // The level is held in a local until the run ends, and the privates are declared before
    // reset_where() and start_page() first assign to them.
    auto level = session_.variables().enter();
    session_.variables().declare_private("_PAGENO");
    for (const auto& f : figures_)
      if (!f.name.empty()) session_.variables().declare_private(f.name);
    // Done before the first page opens, so that the title and the page header already see the
    // initial values.
    reset_where([](int) { return true; });
    auto& data = tables::data_session(session_);
    tables::Table* rows = data.current();
    start_page(true);
    if (rows) {
      if (auto top = rows->go_top(); !top) return top.error();
    }
    if (rows && !rows->eof()) {
      headers_from(0);
      auto keys = group_values();
      for (;;) {
        // Without a detail band the row still has to reach the figures.
        if (detail_) draw(*detail_, true);
        else calculate();
        // Only the next row tells that a group has ended. The record then goes back, so that the
        // footers are evaluated on the last row of the old group, and forward again for the new
        // headers.
        const auto here = rows->recno();
        if (auto next = rows->skip(); !next) return next.error();
        if (rows->eof()) {
          // The record stays on the last row, so that the summary and the last page footer can
          // still read its fields.
          if (auto back = rows->go(here); !back) return back.error();
          footers_from(0);
          break;
        }
        auto now = group_values();
        // Keys are compared from the outermost in, and a change ends the groups inside it too:
        // from {1, 5} to {2, 5} changed is 0 and both groups end, though the second key is the
        // same.
        std::size_t changed = 0;
        while (changed < now.size() && now[changed] == keys[changed]) ++changed;
        if (changed < now.size()) {
          const auto there = rows->recno();
          if (auto back = rows->go(here); !back) return back.error();
          // Footers, reset, headers, in this order: the footers show the totals of the group that
          // ended, the headers see them started again.
          footers_from(changed);
          reset_groups_from(changed);
          if (auto ahead = rows->go(there); !ahead) return ahead.error();
          headers_from(changed);
        }
        keys = std::move(now);
      }
    }
    if (summary_) draw(*summary_);
    end_page();
    return page_number_;
  }

  std::set<std::string>& notes() { return notes_; }

 private:
  void note(std::string what) { notes_.insert(std::move(what)); }

  Compiled compile(const Object& o) {
    Compiled c;
    c.object = &o;
    if (o.type == ObjectType::field) {
      auto e = expr::compile(o.expr);
      if (e) c.value = *e;
      else note(text::lit("campos com expressão inválida (") + o.expr + ")");
      // A total whose expression does not compile gets no figure, and prepare() leaves such a
      // field out.
      if (e && o.total != Calculation::none) {
        // Taken before add_figure() appends, so it is the index of the new figure.
        c.figure = static_cast<int>(figures_.size());
        add_figure({}, o.expr, {}, o.total, o.reset);
      }
    }
    if (!o.print_when.empty()) {
      auto e = expr::compile(o.print_when);
      if (e) c.when = *e;
      else note(text::lit("condições de impressão inválidas (") + o.print_when + ")");
    }
    return c;
  }

  void add_figure(const std::string& name, const std::string& value, const std::string& initial,
                  Calculation calculation, int reset) {
    Figure f;
    f.name = name;
    f.expr_text = value;
    f.calculation = calculation;
    f.reset = reset;
    if (!value.empty()) {
      auto e = expr::compile(value);
      if (e) f.expr = *e;
      else note(text::lit("variáveis do relatório com expressão inválida (") + name + ": " + value + ")");
    }
    if (!initial.empty()) {
      auto e = expr::compile(initial);
      if (e) f.initial = *e;
      else note(text::lit("valores iniciais inválidos (") + name + ": " + initial + ")");
    }
    figures_.push_back(std::move(f));
    // Pushed along with figures_: both vectors share their indexes.
    running_.push_back({Total(calculation), Value()});
  }

  void publish(std::size_t i) {
    // A field's total has no name to assign; prepare() reads it from running_.
    if (!figures_[i].name.empty()) session_.variables().assign(figures_[i].name, running_[i].value);
  }

  // A figure that fails at one row fails at most of them: it is listed once.
  void note_once(Figure& f, std::string what) {
    if (!f.failed_once) note(std::move(what));
    f.failed_once = true;
  }

  // One row's turn: the variables in their order (each sees those before it), then the fields'
  // totals, which may use them.
  void calculate() {
    for (std::size_t i = 0; i < figures_.size(); ++i) {
      Figure& f = figures_[i];
      Running& r = running_[i];
      Value row;
      if (f.expr) {
        auto v = expr::evaluate(*f.expr, session_);
        if (!v) {
          note_once(f, text::lit("expressões que falharam (") + f.expr_text + ": " + v.error().message + ")");
          // The figure keeps the value it had, and the figures after it still take this row.
          continue;
        }
        row = std::move(*v);
      } else if (f.calculation != Calculation::count) {
        continue;  // nothing to take but rows
      }
      if (f.calculation == Calculation::none) {
        r.value = std::move(row);
      } else {
        // A refused value leaves the total unchanged, so the row is simply missing from it.
        if (auto why = r.total.add(row))
          note_once(f, text::lit("totais que não puderam ser calculados (") + f.expr_text + ": " + *why + ")");
        r.value = r.total.value();
      }
      publish(i);
    }
  }

  // Figures start again: the calculation from nothing, the value the initial one (without one, the
  // calculation's empty figure, and 0 for a variable that calculates nothing).
  template <typename Which>
  void reset_where(Which which) {
    for (std::size_t i = 0; i < figures_.size(); ++i) {
      Figure& f = figures_[i];
      if (!which(f.reset)) continue;
      Running& r = running_[i];
      r.total.clear();
      r.value = f.calculation == Calculation::none ? Value(0.0) : r.total.value();
      // The initial value shows until the next row is taken but does not enter the total: a sum
      // with initial 10 that then takes 5 shows 5.
      if (f.initial) {
        auto v = expr::evaluate(*f.initial, session_);
        if (v) r.value = std::move(*v);
        else note(text::lit("valores iniciais que falharam (") + f.name + ": " + v.error().message + ")");
      }
      // Published inside the loop, so that an initial expression can use the variables defined
      // before it.
      publish(i);
    }
  }
  // The groups from `level` (0 the outermost) have ended.
  void reset_groups_from(std::size_t level) {
    // With level 1, the resets from kResetGroup + 2 up start again and the outermost group's
    // figures run on.
    const int first = kResetGroup + 1 + static_cast<int>(level);
    reset_where([first](int reset) { return reset >= first; });
  }

  std::vector<std::string> group_values() {
    std::vector<std::string> keys;
    for (auto& k : group_keys_) {
      if (!k) { keys.emplace_back(); continue; }
      auto v = expr::evaluate(*k, session_);
      if (!v) note(text::lit("expressões que falharam (") + k->text() + ": " + v.error().message + ")");
      // Keys are compared as display text. A failing expression gives the empty key, which ends
      // the group if the row before had another.
      keys.push_back(v ? expr::display(*v) : std::string());
    }
    return keys;
  }

  void headers_from(std::size_t level) {
    for (std::size_t i = level; i < group_headers_.size(); ++i) draw(*group_headers_[i]);
  }
  void footers_from(std::size_t level) {
    // Innermost first: with three groups and level 1, footer 2 prints and then footer 1. The value
    // before the decrement is compared, so the loop also ends at level 0 although i is unsigned.
    for (std::size_t i = group_footers_.size(); i-- > level;) draw(*group_footers_[i]);
  }

  double body_bottom() {
    // The footer's designed height is kept free even when its print-when is false. With a footer
    // of 5000 units and no bottom margin, the body of an A4 page ends at 841.89 - 36 = 805.89
    // points.
    double footer = page_footer_ ? points(page_footer_->height) : 0;
    return page_.height - points(layout_.bottom_margin) - footer;
  }

  // The title comes first on the first page, above the page header.
  void start_page(bool with_title = false) {
    ++page_number_;
    session_.variables().assign("_PAGENO", Value(page_number_));
    y_ = points(layout_.top_margin);
    if (with_title && title_) place(*title_);
    if (page_header_) place(*page_header_);
    // Taken below the title and the header, so that at_page_top() tells whether the body is still
    // empty.
    page_top_ = y_;
  }

  void end_page() {
    if (page_footer_) {
      // The footer has a fixed place, however little of the body is filled. It goes through
      // place(), since draw() could call end_page() again.
      y_ = body_bottom();
      place(*page_footer_);
    }
    cairo_show_page(cr_);
    // One column a page: the end of the page ends the column as well.
    reset_where([](int reset) { return reset == kResetPage || reset == kResetColumn; });
  }

  // A band's own print-when; one that fails counts as .T. (and is listed).
  bool band_prints(const Band& band) {
    auto when = band_when_.find(&band);
    if (when == band_when_.end()) return true;
    auto v = expr::evaluate(when->second, session_);
    if (!v) {
      note(text::lit("expressões que falharam (") + band.print_when + ": " + v.error().message + ")");
      return true;
    }
    return v->logical_or(false);
  }

  // The hundredth of a point absorbs rounding. A band too tall for an empty body is painted there
  // and runs past its bottom; moving it on would only leave an empty page behind.
  bool at_page_top() const { return y_ <= page_top_ + 0.01; }

  // A band in the flow of the page: on a new page when it does not fit in what is left. The
  // detail band is drawn for a `row`: the figures take the row first, and take it again on the
  // new page when the band moves there, so that it counts in that page's totals.
  void draw(const Band& band, bool row = false) {
    std::vector<Running> before;
    if (row) {
      // Kept so that the row can be taken back. With a page total of 30 and a row of 5 the figure
      // goes to 35; if the band does not fit, 30 is restored for the old page's footer, end_page()
      // clears it and the new page starts with 5. A report total goes 35, 30, 35 and counts the
      // row once.
      before = running_;
      calculate();
    }
    // Tested after calculate(): a row whose detail band does not print still counts.
    if (!band_prints(band)) return;
    if (band.new_page && !at_page_top()) {
      end_page();
      start_page();
    }
    auto placed = prepare(band);
    const double h = band_height(band, placed);
    if (y_ + h > body_bottom() + 0.01 && !at_page_top()) {
      if (row) {
        running_ = std::move(before);
        // The session's variables still hold the figures with this row in them, and the old page's
        // footer may read them.
        for (std::size_t i = 0; i < running_.size(); ++i) publish(i);
      }
      end_page();
      start_page();
      if (row) calculate();
      placed = prepare(band);  // _PAGENO changed
    }
    paint(band, placed);
    y_ += band_height(band, placed);
  }

  // Prints at y_ without looking for room, so it never opens a page; start_page() and end_page()
  // depend on that.
  void place(const Band& band) {
    if (!band_prints(band)) return;
    auto placed = prepare(band);
    paint(band, placed);
    y_ += band_height(band, placed);
  }

  // Sets the font on the context, where text_width() and the extents calls read it, so it has to
  // come before any measuring.
  void select_font(const Object& o) {
    const std::string face = text::to_utf8(o.font_face);
    cairo_select_font_face(cr_, face.c_str(), o.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           o.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, o.font_size);
  }

  double text_width(const std::string& utf8) {
    cairo_text_extents_t e;
    cairo_text_extents(cr_, utf8.c_str(), &e);
    return e.x_advance;
  }

  // Breaks a text into lines that fit the width, at blanks where it can.
  std::vector<std::string> wrap(const std::string& utf8, double width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With <=, an empty text gives one empty line, and a text that ends in a line break gives an
    // empty last one.
    while (start <= utf8.size()) {
      std::size_t end = utf8.find('\n', start);
      std::string paragraph = utf8.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
      std::string line;
      std::size_t i = 0;
      while (i < paragraph.size()) {
        std::size_t blank = paragraph.find(' ', i);
        // The word keeps its blank, and the trim leaves it out of the measure. When "ab cd" fits
        // and "ab cd ef" does not, the lines are "ab cd" and "ef".
        std::string word = paragraph.substr(i, blank == std::string::npos ? std::string::npos : blank - i + 1);
        i = blank == std::string::npos ? paragraph.size() : blank + 1;
        std::string attempt = line + word;
        // An empty line takes a word of any width: words are not broken, and paint_text() cuts
        // what sticks out.
        if (line.empty() || text_width(std::string(text::rtrim(attempt))) <= width) {
          line = attempt;
        } else {
          lines.push_back(std::string(text::rtrim(line)));
          line = word;
        }
      }
      lines.push_back(std::string(text::rtrim(line)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  // Evaluates and measures without painting, so that draw() knows the height before it chooses the
  // page and can prepare again on a new one. Objects that do not print are left out of the result.
  std::vector<Placed> prepare(const Band& band) {
    std::vector<Placed> placed;
    auto& list = compiled_[&band];
    for (auto& c : list) {
      const Object& o = *c.object;
      if (c.when) {
        auto v = expr::evaluate(*c.when, session_);
        if (!v) {
          failed(c, o.print_when, v.error());
          continue;
        }
        if (!v->logical_or(false)) continue;
      }
      Placed p;
      p.compiled = &c;
      p.height = points(o.height);
      if (o.type == ObjectType::label || o.type == ObjectType::field) {
        std::string shown = o.expr;
        if (o.type == ObjectType::field) {
          if (!c.value) continue;
          // A field with a total shows its running figure; its expression would give the current
          // row's value alone.
          auto v = c.figure >= 0 ? Result<Value>(running_[static_cast<std::size_t>(c.figure)].value)
                                 : expr::evaluate(*c.value, session_);
          if (!v) {
            failed(c, o.expr, v.error());
            continue;
          }
          const auto& marks = expr::number_marks(session_);
          shown = o.picture.empty() ? expr::plain_text(*v, marks) : expr::transform(*v, o.picture, marks);
        }
        // Trailing blanks would count in the advance and push right-aligned and centred text to
        // the left.
        shown = std::string(text::rtrim(shown));
        select_font(o);
        const std::string utf8 = text::to_utf8(shown);
        if (o.type == ObjectType::field && o.stretch) {
          p.lines = wrap(utf8, points(o.width));
          cairo_font_extents_t fe;
          cairo_font_extents(cr_, &fe);
          // Never below the designed height: in a field of 20 points, three lines of 12 make 36
          // and one line leaves 20.
          p.height = std::max(p.height, fe.height * static_cast<double>(p.lines.size()));
        } else {
          p.lines.push_back(utf8);
        }
      }
      placed.push_back(std::move(p));
    }
    // Floating objects move down by the growth of the stretched fields that end above them.
    for (auto& p : placed) {
      const Object& o = *p.compiled->object;
      if (!o.floating) continue;
      for (const auto& q : placed) {
        const Object& s = *q.compiled->object;
        if (&q == &p || !s.stretch || s.type != ObjectType::field) continue;
        // The greatest growth counts, not the sum: two fields side by side that grew by 12 and 24
        // points move the object by 24. Positions are compared in layout units, the shift is in
        // points.
        if (s.top + s.height <= o.top + 0.5) p.shift = std::max(p.shift, q.height - points(s.height));
      }
    }
    return placed;
  }

  void failed(Compiled& c, const std::string& what, const Error& e) {
    if (c.failed_once) return;
    c.failed_once = true;
    note(text::lit("expressões que falharam (") + what + ": " + e.message + ")");
  }

  double band_height(const Band& band, const std::vector<Placed>& placed) {
    double h = points(band.height);
    for (const auto& p : placed) {
      const Object& o = *p.compiled->object;
      // A field 10 points down that has grown to 36 makes a band of 30 points 46 high.
      if (o.type == ObjectType::field && o.stretch) h = std::max(h, points(o.top) + p.shift + p.height);
    }
    return h;
  }

  void colour(const Colour& c) { cairo_set_source_rgb(cr_, c.red, c.green, c.blue); }

  void pen(const Object& o) {
    colour(o.pen);
    // cairo strokes nothing at width 0, so a pen without a width gets a quarter of a point.
    cairo_set_line_width(cr_, o.pen_points > 0 ? o.pen_points : 0.25);
    static const double dot[] = {1, 2}, dash[] = {4, 2}, dash_dot[] = {4, 2, 1, 2}, dash_dot_dot[] = {4, 2, 1, 2, 1, 2};
    switch (o.pen_pattern) {
      case 1: cairo_set_dash(cr_, dot, 2, 0); break;
      case 2: cairo_set_dash(cr_, dash, 2, 0); break;
      case 3: cairo_set_dash(cr_, dash_dot, 4, 0); break;
      case 4: cairo_set_dash(cr_, dash_dot_dot, 6, 0); break;
      default: cairo_set_dash(cr_, nullptr, 0, 0); break;
    }
  }

  void paint(const Band& band, const std::vector<Placed>& placed) {
    // What the stretched fields added to the band. Lines and boxes with stretch take it on, so
    // that a frame grows with its text; a field's own growth is already in p.height.
    const double grown = band_height(band, placed) - points(band.height);
    for (const auto& p : placed) {
      const Object& o = *p.compiled->object;
      const double x = points(o.left), w = points(o.width);
      const double top = y_ + points(o.top) + p.shift;
      double h = p.height;
      if ((o.type == ObjectType::line || o.type == ObjectType::box) && o.stretch) h += grown;
      // Clip, scale, dash and font of one object end at the restore. The path is not part of the
      // saved state, hence the cairo_new_path() after a box.
      cairo_save(cr_);
      switch (o.type) {
        case ObjectType::label:
        case ObjectType::field: paint_text(o, p, x, top, w, h); break;
        case ObjectType::line:
          if (o.pen_pattern == 0) break;
          pen(o);
          // The longer side gives the direction, and the line runs through the middle of the
          // shorter one.
          if (w >= h) {
            cairo_move_to(cr_, x, top + h / 2);
            cairo_line_to(cr_, x + w, top + h / 2);
          } else {
            cairo_move_to(cr_, x + w / 2, top);
            cairo_line_to(cr_, x + w / 2, top + h);
          }
          cairo_stroke(cr_);
          break;
        case ObjectType::box:
          cairo_rectangle(cr_, x, top, w, h);
          if (o.fill_set) {
            colour(o.fill);
            cairo_fill_preserve(cr_);
          }
          if (o.pen_pattern != 0) {
            pen(o);
            cairo_stroke(cr_);
          }
          cairo_new_path(cr_);
          break;
        case ObjectType::picture: paint_picture(o, x, top, w, h); break;
      }
      cairo_restore(cr_);
    }
  }

  void paint_text(const Object& o, const Placed& p, double x, double top, double w, double h) {
    if (!o.transparent) {
      colour(o.fill);
      cairo_rectangle(cr_, x, top, w, h);
      cairo_fill(cr_);
    }
    // Text wider than its object is cut at the object's sides, as the designer shows it.
    cairo_rectangle(cr_, x, top - h, w, 3 * h + 1000);
    // Set after the background is filled, and in force until paint() restores the context. The
    // rectangle reaches above and below the object, so that lines are not cut at its height.
    cairo_clip(cr_);
    select_font(o);
    colour(o.pen);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    double baseline = top + fe.ascent;
    for (const auto& line : p.lines) {
      const double advance = text_width(line);
      double tx = x;
      // Text wider than its object starts left of x and loses its beginning to the clip: with w 50
      // and an advance of 70, it starts at x - 20.
      if (o.alignment == 1) tx = x + w - advance;
      else if (o.alignment == 2) tx = x + (w - advance) / 2;
      cairo_move_to(cr_, tx, baseline);
      cairo_show_text(cr_, line.c_str());
      if (o.underline && !line.empty()) {
        // A sixteenth of the font size but at least half a point: 0.75 at 12 points, 0.5 at 8.
        cairo_set_line_width(cr_, std::max(0.5, o.font_size / 16));
        cairo_move_to(cr_, tx, baseline + fe.descent / 2);
        cairo_line_to(cr_, tx + advance, baseline + fe.descent / 2);
        cairo_stroke(cr_);
      }
      baseline += fe.height;
    }
  }

  void paint_picture(const Object& o, double x, double top, double w, double h) {
    if (o.picture_source != 0 || o.picture.empty()) return;  // listed with the layout
    // The surface stays with pictures_, which destroys it, so it must not be released here.
    cairo_surface_t* s = pictures_.get(session_, o.picture, notes_);
    if (!s) return;
    const int iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
    // Keeps the divisions below from a zero, and cairo from a scale of zero, which would put the
    // context into an error state.
    if (iw <= 0 || ih <= 0 || w <= 0 || h <= 0) return;
    cairo_translate(cr_, x, top);
    // Each axis has its own factor, so the picture fills the object and its proportions may
    // change: 200 by 100 pixels in 100 by 100 points scale by 0.5 and 1.
    cairo_scale(cr_, w / iw, h / ih);
    cairo_set_source_surface(cr_, s, 0, 0);
    cairo_paint(cr_);
  }

  Session& session_;
  const Layout& layout_;
  PageSize page_;
  cairo_t* cr_;
  // Keyed by the band's address in layout_; Placed points into these lists, which do not grow
  // after the constructor.
  std::map<const Band*, std::vector<Compiled>> compiled_;
  std::map<const Band*, expr::Expression> band_when_;
  const Band *title_ = nullptr, *page_header_ = nullptr, *detail_ = nullptr, *page_footer_ = nullptr,
             *summary_ = nullptr;
  std::vector<const Band*> group_headers_, group_footers_;
  std::vector<std::optional<expr::Expression>> group_keys_;
  std::vector<Figure> figures_;    // the variables in their order, then the fields' totals
  std::vector<Running> running_;   // one for each figure
  Pictures pictures_;
  std::set<std::string> notes_;
  // Where the next band begins, in points from the top of the page.
  double y_ = 0;
  double page_top_ = 0;  // where the bands of the page's body begin
  int page_number_ = 0;
};

// cairo and fontconfig keep the fonts they found for the life of the process; they are let go
// at exit, so that a leak checker sees only what the program itself leaks.
void release_font_caches_at_exit() {
  // Each print comes through here; the flag keeps the exit handler from being registered twice.
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] {
      // cairo goes first, as its cached fonts hold fontconfig objects that FcFini() expects to be
      // released.
      cairo_debug_reset_static_data();
      FcFini();
    });
  });
}

}  // namespace

PageSize page_size(const Settings& settings) {
  auto paper = settings.get("relatorio", "papel");
  if (!paper) return {};
  const std::string p = text::upper(text::trim(*paper));
  // In points, 612 by 792 is 8.5 by 11 inches and 612 by 1008 is 8.5 by 14.
  if (p == "CARTA" || p == "LETTER") return {612, 792};
  if (p == "OFICIO" || p == "LEGAL") return {612, 1008};
  return {};
}

Result<Rendered> render_pdf(Session& session, const Layout& layout, const fs::path& pdf, const PageSize& page) {
  release_font_caches_at_exit();
  cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), page.width, page.height);
  // cairo returns a surface even on failure, with the error in its status, so it is destroyed on
  // this path too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    const std::string why = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return make_error(text::lit("Não foi possível criar o arquivo ") + pdf.string() + ": " + why, 1104);
  }
  cairo_t* cr = cairo_create(surface);
  Rendered out;
  Result<int> pages = 0;
  {
    // The inner block ends the Renderer, and with it the pictures it holds, before the context and
    // the surface are released.
    Renderer renderer(session, layout, page, cr);
    pages = renderer.run();
    out.unsupported.assign(layout.unsupported.begin(), layout.unsupported.end());
    for (auto& n : renderer.notes())
      if (std::find(out.unsupported.begin(), out.unsupported.end(), n) == out.unsupported.end())
        out.unsupported.push_back(n);
  }
  cairo_destroy(cr);
  // Finishing writes out the rest of the file, so a write error may show only now; the status is
  // read after it and before the surface is released.
  cairo_surface_finish(surface);
  const auto status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // Returned only once cairo's objects are released; an error from the run goes before one from
  // the file.
  if (!pages) return pages.error();
  if (status != CAIRO_STATUS_SUCCESS)
    return make_error(text::lit("Não foi possível gravar o arquivo ") + pdf.string() + ": " +
                          cairo_status_to_string(status), 1104);
  out.pages = *pages;
  return out;
}

}  // namespace keldora::platform::report
