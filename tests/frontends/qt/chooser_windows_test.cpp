// The chooser windows on Qt: the period with and without the fiscal printer, the options and the
// item picker, each chosen by keys, cancelled by Escape, and the period that ends before it starts.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "frontends/qt/qt_ui.h"
#include "platform/text/text.h"
#include "window_fixture.h"

namespace keldora::testing {
namespace {

namespace ui = platform::ui;
using frontends::qt::QtUi;
using platform::Date;

// The windows hold QString while the port takes texts in the program's own encoding, so expected
// captions go through this and arguments through lit.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
// The day must exist, since the result is taken without a check; 29 February works for 2024, a
// leap year.
Date day(int y, int m, int d) { return *Date::from_ymd(y, m, d); }

// The keys go to the window's own focus widget: on a slow run the window may not be the active
// one yet, and then the application has no focus widget at all.
void press(QWidget* modal, const std::vector<Qt::Key>& keys) {
  modal->activateWindow();
  static_cast<void>(QTest::qWaitForWindowActive(modal, 1000));  // the focus widget serves without it too
  for (Qt::Key key : keys) {
    // Looked up again for each key, because a key may move the focus. Without a focus widget the
    // window itself gets the key.
    QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
    QTest::keyClick(target, key);
  }
}

// Each case sets both days, presses one key and compares the answer. A start after the end must
// bring up a message and leave the window open.
TEST(QtUi, ThePeriodWindowGivesTwoDaysAndThePrinterWhenAskedAndRefusesAStartAfterTheEnd) {
  start_qt();
  struct Case {
    const char* what;
    bool with_printer;
    QDate first, last;
    QString printer;                   // typed into the printer box
    Qt::Key key;
    std::optional<ui::Period> answer;  // after the key
    bool refused;                      // the key met the message and the window stayed
  };
  // The printer typed as " 2 " comes back as "2", and a box left alone gives an empty printer.
  // Both Enter keys must accept, hence Return and the keypad's Enter. The last case expects no
  // answer because its window is closed by Escape after the refusal.
  const std::vector<Case> cases = {
      {"chosen", false, {2026, 2, 1}, {2026, 2, 28}, {}, Qt::Key_Return,
       ui::Period{day(2026, 2, 1), day(2026, 2, 28), {}}, false},
      {"one day, by the keypad's Enter", false, {2024, 2, 29}, {2024, 2, 29}, {}, Qt::Key_Enter,
       ui::Period{day(2024, 2, 29), day(2024, 2, 29), {}}, false},
      {"with a printer", true, {2025, 12, 1}, {2026, 1, 31}, u(" 2 "), Qt::Key_Return,
       ui::Period{day(2025, 12, 1), day(2026, 1, 31), "2"}, false},
      {"this computer's printer", true, {2026, 3, 1}, {2026, 3, 2}, {}, Qt::Key_Return,
       ui::Period{day(2026, 3, 1), day(2026, 3, 2), {}}, false},
      {"cancelled", true, {2026, 2, 1}, {2026, 2, 28}, u("3"), Qt::Key_Escape, std::nullopt, false},
      {"start after the end, then cancelled", false, {2026, 3, 2}, {2026, 3, 1}, {}, Qt::Key_Return,
       std::nullopt, true},
  };
  for (const auto& c : cases) {
    QtUi port;
    BoxAnswerer boxes;
    QString title, format;
    bool has_printer = false, stayed = false;
    // Handed over before choose_period is called, because that call returns only once the window
    // has closed; the keys have to come from inside it.
    when_modal([&](QWidget* modal) {
      title = modal->windowTitle();
      auto* first = modal->findChild<QDateEdit*>(QStringLiteral("txtDtIni"));
      auto* last = modal->findChild<QDateEdit*>(QStringLiteral("txtDtFim"));
      ASSERT_TRUE(first && last);
      format = first->displayFormat();
      first->setDate(c.first);
      last->setDate(c.last);
      auto* printer = modal->findChild<QComboBox*>(QStringLiteral("cboImpressoraFiscal"));
      // Kept as a flag, since the widget cannot be relied on after the window has closed.
      has_printer = printer != nullptr;
      if (printer && !c.printer.isEmpty()) QTest::keyClicks(printer->lineEdit(), c.printer);
      if (c.with_printer && c.printer == u(" 2 ")) save_picture(*modal, nullptr, "periodo");
      // The key is pressed from the first date, not from the printer box, where the typing above
      // may have left the focus.
      first->setFocus();
      press(modal, {c.key});
      // Still visible after the key means the window refused it. Escape then closes it, or
      // choose_period would not return.
      stayed = modal->isVisible();
      if (stayed) press(modal, {Qt::Key_Escape});
    });
    const auto answer = port.choose_period(platform::text::lit("Período"), c.with_printer);
    // Must stop the test on a mismatch: the checks below read c.answer whenever there is an
    // answer.
    ASSERT_EQ(answer.has_value(), c.answer.has_value()) << c.what;
    if (answer) {
      EXPECT_EQ(answer->first, c.answer->first) << c.what;
      EXPECT_EQ(answer->last, c.answer->last) << c.what;
      EXPECT_EQ(answer->printer, c.answer->printer) << c.what;
    }
    EXPECT_EQ(title, u("Período")) << c.what;
    EXPECT_EQ(format, u("dd/MM/yyyy")) << c.what;
    EXPECT_EQ(has_printer, c.with_printer) << c.what;
    EXPECT_EQ(stayed, c.refused) << c.what;
    // Exactly one message for the refused period and none for the others, so cancelling must be
    // silent too.
    ASSERT_EQ(boxes.seen.size(), c.refused ? 1u : 0u) << c.what;
    if (c.refused) {
      EXPECT_EQ(boxes.seen[0].text, u("A data inicial não pode ser maior que a data final."));
    }
  }
}

TEST(QtUi, TheOptionWindowOffersEachEntryAsARadioButtonAndCountsTheChosenOneFromOne) {
  start_qt();
  const std::vector<std::string> options = {"Todos os produtos", "Produtos selecionados",
                                            platform::text::lit("Só os de estoque negativo")};
  struct Case {
    std::vector<Qt::Key> keys;
    std::optional<int> answer;
  };
  // Return alone gives 1, so the first entry is chosen when the window opens. Each Down moves the
  // choice on by one, and Escape gives no answer even after a move.
  const std::vector<Case> cases = {
      {{Qt::Key_Return}, 1},
      {{Qt::Key_Down, Qt::Key_Return}, 2},
      {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}, 3},
      {{Qt::Key_Down, Qt::Key_Escape}, std::nullopt},
  };
  for (const auto& c : cases) {
    QtUi port;
    QString title;
    std::vector<QString> shown;
    when_modal([&](QWidget* modal) {
      title = modal->windowTitle();
      for (auto* radio : modal->findChildren<QRadioButton*>()) shown.push_back(radio->text());
      // Compares addresses, so the picture is taken only for the first case; this works because
      // the loop holds its cases by reference.
      if (&c == &cases.front()) save_picture(*modal, nullptr, "tipo_estoque");
      press(modal, c.keys);
    });
    EXPECT_EQ(port.choose_option("Tipo de estoque", options), c.answer) << c.keys.size();
    EXPECT_EQ(title, u("Tipo de estoque"));
    // Also fixes the order of the buttons, on which the number in the answer depends.
    EXPECT_EQ(shown, (std::vector<QString>{u("Todos os produtos"), u("Produtos selecionados"),
                                           u("Só os de estoque negativo")}));
  }
}

TEST(QtUi, TheItemPickerGivesTheCheckedItemsInTheirOrderAsTheCallerWroteThem) {
  start_qt();
  const std::vector<std::string> items = {platform::text::lit("A1 - Café"), "B2 - Leite",
                                          platform::text::lit("C3 - Pão")};
  using V = std::vector<std::string>;
  struct Case {
    std::vector<Qt::Key> keys;
    std::optional<V> answer;
  };
  // The second case checks the third row before the first and still gets the list's order. Space
  // pressed twice clears the check again: accepting then gives an empty list, which differs from
  // the missing answer after Escape.
  const std::vector<Case> cases = {
      {{Qt::Key_Space, Qt::Key_Down, Qt::Key_Down, Qt::Key_Space, Qt::Key_Return}, V{items[0], items[2]}},
      {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Space, Qt::Key_Up, Qt::Key_Up, Qt::Key_Space, Qt::Key_Enter},
       V{items[0], items[2]}},
      {{Qt::Key_Space, Qt::Key_Space, Qt::Key_Return}, V{}},
      {{Qt::Key_Space, Qt::Key_Escape}, std::nullopt},
  };
  for (const auto& c : cases) {
    QtUi port;
    QString title;
    int rows = 0;
    when_modal([&](QWidget* modal) {
      title = modal->windowTitle();
      auto* list = modal->findChild<QListWidget*>(QStringLiteral("itens"));
      // Ends only this callback, not the whole test, but keeps the null list from being read
      // below.
      ASSERT_NE(list, nullptr);
      rows = list->count();
      if (&c == &cases.front()) save_picture(*modal, nullptr, "referencias");
      press(modal, c.keys);
    });
    // The answer must equal the caller's own strings, accents included, although the window shows
    // them converted.
    EXPECT_EQ(port.choose_items(platform::text::lit("Referência"), items), c.answer) << c.keys.size();
    EXPECT_EQ(title, u("Referência"));
    EXPECT_EQ(rows, 3);
  }
}

}  // namespace
}  // namespace keldora::testing
