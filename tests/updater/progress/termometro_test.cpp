/*
 * Drives the progress bar through direct calls and through the routine table, and judges it by the
 * events the scripted UI recorded. A call with arguments opens or redraws the bar, and one without
 * arguments closes it. The fill level is kept in the session between calls, so each test starts a
 * session of its own.
 */
#include "updater/progress/termometro.h"

#include <gtest/gtest.h>

#include "support/test_session.h"

namespace keldora::updater {
namespace {

using platform::ui::UiEvent;

// Keeps the bar's events in the order they happened, so back() is the latest drawing or closing.
std::vector<UiEvent> drawn(testing::TestSession& t) {
  std::vector<UiEvent> out;
  for (const auto& e : t.ui().transcript())
    if (e.kind == UiEvent::Kind::Progress || e.kind == UiEvent::Kind::ProgressClose) out.push_back(e);
  return out;
}

TEST(Termometro, BarNeverShrinksWhileOpen) {
  testing::TestSession t;
  struct Step { double percent; double shown; };
  // After 40, a call with 20 still shows 40; 150 is held at 100, and -5 then leaves it there.
  const Step steps[] = {{0, 0}, {40, 40}, {20, 40}, {0, 40}, {100, 100}, {150, 100}, {-5, 100}};
  for (const auto& s : steps) {
    EXPECT_TRUE(termometro(t.session, true, s.percent, "Aguarde", 1));
    auto events = drawn(t);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, UiEvent::Kind::Progress);
    EXPECT_EQ(events.back().text, "Aguarde");
    EXPECT_DOUBLE_EQ(events.back().filled, s.shown) << "after " << s.percent;
  }
  EXPECT_TRUE(termometro(t.session));
  EXPECT_EQ(drawn(t).back().kind, UiEvent::Kind::ProgressClose);
  EXPECT_FALSE(termometro_aberto(t.session));

  // A window opened again starts with an empty groove.
  termometro(t.session, true, 10, "Aguarde", 1);
  EXPECT_DOUBLE_EQ(drawn(t).back().filled, 10);
}

TEST(Termometro, CloseWithoutWindowDoesNothing) {
  testing::TestSession t;
  EXPECT_TRUE(termometro(t.session));
  EXPECT_TRUE(drawn(t).empty());
}

TEST(Termometro, StepSkipsDrawingWhenRemainderAboveOne) {
  testing::TestSession t;
  struct Case { double percent, step; bool draws; };
  // The remainder of percent by step decides: 13 by 5 leaves 3 and is skipped, 11 by 5 leaves 1
  // and is drawn. A step of 0 draws too.
  const Case cases[] = {{13, 5, false}, {11, 5, true}, {10, 5, true}, {37, 1, true}, {37, 0, true}};
  for (const auto& c : cases) {
    // Drops the earlier drawings, so the count below belongs to this call alone.
    t.ui().clear();
    EXPECT_TRUE(termometro(t.session, true, c.percent, "x", c.step));
    EXPECT_EQ(drawn(t).size(), c.draws ? 1u : 0u) << c.percent << " step " << c.step;
  }
}

TEST(Termometro, CalledByNameOpensAndClosesByArgumentCount) {
  testing::TestSession t;
  register_termometro(t.session);
  t.session.routines().set_main_module("versao");
  auto shown = t.session.routines().call(t.session, "termometro", {true, 30, "Aguarde", 1});
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->logical());
  EXPECT_DOUBLE_EQ(termometro_preenchido(t.session), 30);
  // The capitals show that the routine is found whatever the case of its name.
  auto closed = t.session.routines().call(t.session, "TERMOMETRO", std::vector<platform::Value>{});
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->logical());
  EXPECT_FALSE(termometro_aberto(t.session));
  EXPECT_EQ(drawn(t).back().kind, UiEvent::Kind::ProgressClose);
}

}  // namespace
}  // namespace keldora::updater
