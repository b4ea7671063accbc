// The row picker on Qt: rows read only as the table shows them, the search box finding in the
// sort column, a click on a caption sorting by it, Enter, a double click and Escape.
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include "frontends/qt/qt_ui.h"
#include "platform/text/text.h"
#include "qt_harness.h"

namespace keldora::testing {
namespace {

namespace ui = platform::ui;
using frontends::qt::QtUi;

// 100,000 rows "Item n" / code, of which the picker may read only what it shows; the second
// column sorts in reverse, the first has no order of its own.
class ManyRows : public ui::PickerRows {
 public:
  std::size_t count() override {
    counted = true;
    return kRows;
  }
  bool has_row(std::size_t i) override {
    // Keeps the highest index asked for, by either has_row or row, so that the test can bound how
    // far the picker reached.
    furthest = std::max(furthest, i);
    return i < kRows;
  }
  std::vector<std::string> row(std::size_t i) override {
    furthest = std::max(furthest, i);
    // Once reversed, row 0 is the last item: row 2 gives n = 99999 - 2 = 99997, whose code is
    // 199997.
    std::size_t n = reversed ? kRows - 1 - i : i;
    return {"Item " + std::to_string(n), std::to_string(100000 + n)};
  }
  std::optional<std::size_t> find(std::size_t column, std::string_view text, std::size_t from) override {
    // The search gives up at row 5000. It reads through row(), so it raises `furthest` too, but at
    // most to 4999, which stays under the limit of 6000 checked at the end.
    for (std::size_t i = from; i < std::min<std::size_t>(kRows, 5000); ++i) {
      auto cells = row(i);
      // A cell matches by its beginning, whatever the case: "item 12" passes over "Item 1" and
      // stops at "Item 12", long before "Item 120".
      if (platform::text::upper(cells[column]).starts_with(platform::text::upper(text))) return i;
    }
    return std::nullopt;
  }
  bool order_by(std::size_t column) override {
    if (column != 1) return false;
    reversed = true;
    return true;
  }
  static constexpr std::size_t kRows = 100000;
  std::size_t furthest = 0;
  bool counted = false;
  bool reversed = false;
};

void press(QWidget* modal, const std::vector<Qt::Key>& keys) {
  modal->activateWindow();
  // The result is dropped on purpose: the keys are sent even if the window has not become active
  // within the second.
  static_cast<void>(QTest::qWaitForWindowActive(modal, 1000));
  // The focus is looked up anew for each key, because a key may move it; without a focused widget
  // the window itself gets the key.
  for (Qt::Key key : keys) QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, key);
}

void type(QWidget* modal, const QString& text) {
  modal->activateWindow();
  static_cast<void>(QTest::qWaitForWindowActive(modal, 1000));
  QTest::keyClicks(modal->focusWidget() ? modal->focusWidget() : modal, text);
}

TEST(QtUi, TheRowPickerReadsRowsAsShownSearchesSortsAndChooses) {
  start_qt();
  const ui::Picker picker{"Pesquisa de Produtos", {"Nome", platform::text::lit("Código")}};
  struct Case {
    const char* what;
    std::function<void(QWidget*)> act;
    std::optional<std::size_t> answer;  // exactly; or, with `beyond`, any row past it
    bool reversed;
    std::size_t beyond = 0;
  };
  const std::vector<Case> cases = {
      {"Enter on the first row", [](QWidget* m) { press(m, {Qt::Key_Return}); }, 0, false},
      {"two rows down", [](QWidget* m) { press(m, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}); }, 2, false},
      {"a page down and back up one", [](QWidget* m) { press(m, {Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Enter}); },
       std::nullopt, false, 3},
      {"a search", [](QWidget* m) { type(m, QStringLiteral("item 12")); press(m, {Qt::Key_Return}); }, 12, false},
      {"Escape", [](QWidget* m) { press(m, {Qt::Key_Down, Qt::Key_Escape}); }, std::nullopt, false},
      {"a click on the code's caption sorts, then a search in it",
       [](QWidget* m) {
         auto* table = m->findChild<QTableView*>(QStringLiteral("linhas"));
         auto* header = table->horizontalHeader();
         // The click lands five pixels inside the second caption, at half its height; the position
         // is relative to the viewport, so it allows for a scrolled table.
         QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                           QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
         // This code sits at row 99997 in the first order and at row 2 in the reversed one, so the
         // answer 2 shows that the search ran after the sort.
         type(m, QStringLiteral("199997"));
         press(m, {Qt::Key_Return});
       },
       2, true},
      {"typed on the table after a click, the text goes to the search", [](QWidget* m) {
         auto* table = m->findChild<QTableView*>(QStringLiteral("linhas"));
         // The click goes to row 5, while the expected answer is 9: Enter must take the row found
         // by the text, not the one clicked.
         QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(5, 0)).center());
         type(m, QStringLiteral("item 9"));
         EXPECT_EQ(m->findChild<QLineEdit*>(QStringLiteral("pesquisa"))->text(), QStringLiteral("item 9"));
         press(m, {Qt::Key_Return});
       }, 9, false},
      {"a double click", [](QWidget* m) {
         auto* table = m->findChild<QTableView*>(QStringLiteral("linhas"));
         QRect cell = table->visualRect(table->model()->index(3, 0));
         QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
         // No key follows: the double click alone has to close the picker with row 3.
         QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
       }, 3, false},
  };
  for (const auto& c : cases) {
    QtUi port;
    ManyRows rows;
    QString title, first_cell, caption;
    // Queued before pick_row, which returns only when the picker closes. The script fills the
    // locals by reference while the picker is open, and they are compared afterwards.
    when_modal([&](QWidget* modal) {
      title = modal->windowTitle();
      auto* table = modal->findChild<QTableView*>(QStringLiteral("linhas"));
      ASSERT_TRUE(table);
      first_cell = table->model()->index(0, 0).data().toString();
      caption = table->model()->headerData(1, Qt::Horizontal).toString();
      // Only the first case is pictured, before its keys close the window.
      if (&c == &cases.front()) save_picture(*modal, nullptr, "pesquisa_linhas");
      c.act(modal);
    });
    auto answer = port.pick_row(picker, rows);
    if (c.beyond) {
      // How many rows a page holds depends on the table's height, so this case only asks for a row
      // beyond 3. Moving down by single rows could not get that far with these keys.
      ASSERT_TRUE(answer.has_value()) << c.what;
      EXPECT_GT(*answer, c.beyond) << c.what;
    } else {
      EXPECT_EQ(answer, c.answer) << c.what;
    }
    EXPECT_EQ(title, QStringLiteral("Pesquisa de Produtos")) << c.what;
    // Read before the case acts, so it is "Item 0" even where the order is reversed later.
    EXPECT_EQ(first_cell, QStringLiteral("Item 0")) << c.what;
    EXPECT_EQ(caption, QString::fromUtf8("Código")) << c.what;
    EXPECT_EQ(rows.reversed, c.reversed) << c.what;
    // The picker has to find the end of the list through has_row, without asking for the total.
    EXPECT_FALSE(rows.counted) << c.what;
    EXPECT_LT(rows.furthest, 6000u) << c.what;  // never the whole list
  }
}

}  // namespace
}  // namespace keldora::testing
