/*
 * Pins down the behaviour of the value types: calendar dates and their day numbers, moments in
 * time, the emptiness rule, and objects and arrays. Each test builds its own values and shares no
 * state with the others. The date factories return a result that may hold no date, so impossible
 * input is tested as false.
 */
#include <gtest/gtest.h>

#include "platform/value/object.h"
#include "platform/value/value.h"

using namespace keldora::platform;

TEST(Date, JulianDaysAcrossLeapYears) {
  EXPECT_EQ(Date::from_ymd(2024, 3, 15)->julian(), 2460385);  // as the runtime's tables store it
  EXPECT_EQ(Date::from_ymd(1, 1, 1)->julian(), 1721426);
  struct Case { int y, m, d; };
  // Goes from parts to a date and back: 2000 divides by 400 and is a leap year, while 1900 is not.
  for (auto c : {Case{2000, 2, 29}, Case{2024, 2, 29}, Case{1900, 2, 28}, Case{2026, 12, 31}, Case{1600, 3, 1}}) {
    auto d = Date::from_ymd(c.y, c.m, c.d);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->ymd(), (Ymd{c.y, c.m, c.d}));
  }
  EXPECT_FALSE(Date::from_ymd(1900, 2, 29));
  EXPECT_FALSE(Date::from_ymd(2023, 2, 29));
  EXPECT_EQ(Date::from_ymd(2024, 3, 1)->julian() - Date::from_ymd(2024, 2, 28)->julian(), 2);
  EXPECT_EQ(Date::from_ymd(2023, 3, 1)->julian() - Date::from_ymd(2023, 2, 28)->julian(), 1);
  EXPECT_EQ(Date::from_ymd(2026, 12, 20)->day_of_week(), 1);  // a Sunday
  EXPECT_EQ(Date::from_ymd(2026, 12, 26)->day_of_week(), 7);
  // The day is held to the length of the target month, so 31 January becomes 29 February.
  EXPECT_EQ(Date::from_ymd(2024, 1, 31)->add_months(1), Date::from_ymd(2024, 2, 29));
}

TEST(Date, EmptyDateAndDayFirstText) {
  Date empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.to_text(), "  /  /    ");
  EXPECT_EQ(empty.to_dtos(), "        ");
  EXPECT_EQ(empty.day_of_week(), 0);
  EXPECT_EQ(empty.add_days(3), empty);
  EXPECT_EQ(Date::from_ymd(2026, 12, 21)->to_text(), "21/12/2026");
  EXPECT_EQ(Date::from_ymd(2026, 1, 2)->to_dtos(), "20260102");
  EXPECT_EQ(Date::parse_day_first("21/12/2026"), Date::from_ymd(2026, 12, 21));
  EXPECT_EQ(Date::parse_day_first("1/2/2026"), Date::from_ymd(2026, 2, 1));
  // The blank form is a valid empty date, unlike the impossible texts below, which give no date.
  EXPECT_EQ(Date::parse_day_first("  /  /    "), Date{});
  EXPECT_FALSE(Date::parse_day_first("31/02/2026"));
  EXPECT_FALSE(Date::parse_day_first("abc"));
}

TEST(DateTime, TextForms) {
  auto t = DateTime::from_parts(2026, 12, 21, 15, 15, 12);
  EXPECT_EQ(t->to_text(), "21/12/2026 03:15:12 PM");
  EXPECT_EQ(t->to_text_24h(), "21/12/2026 15:15:12");
  EXPECT_EQ(DateTime::from_parts(2026, 12, 21, 0, 5, 0)->to_text(), "21/12/2026 12:05:00 AM");
  // 15:15:12 plus nine hours is 00:15:12 of the next day.
  EXPECT_EQ(t->add_seconds(9 * 3600).date(), Date::from_ymd(2026, 12, 22));
  EXPECT_TRUE(DateTime{}.empty());
}

TEST(Value, EmptinessRule) {
  EXPECT_TRUE(Value(" \t\r\n").empty());
  EXPECT_FALSE(Value(" x").empty());
  EXPECT_TRUE(Value(0).empty());
  EXPECT_TRUE(Value(false).empty());
  EXPECT_TRUE(Value(Date{}).empty());
  EXPECT_TRUE(Value(DateTime{}).empty());
  // Null counts as filled, unlike zero, false and blanks.
  EXPECT_FALSE(Value::null().empty());
  EXPECT_FALSE(Value(*Date::from_ymd(2026, 1, 1)).empty());
  EXPECT_EQ(Value("x").type_letter(), 'C');
  EXPECT_EQ(Value::null().type_letter(), 'X');
}

TEST(Object, DynamicMembersIgnoreCase) {
  DynamicObject o;
  o.add("Nome", Value("a"));
  o.add("NOME", Value("b"));
  EXPECT_EQ(o.members().size(), 1u);
  EXPECT_EQ(o.get("nome")->text(), "b");
  EXPECT_FALSE(o.get("outro"));
  Array a(2, 3);
  a.at(2, 3) = Value(5);
  // Indices start at 1; growing to three rows keeps the old elements and fills the new ones with
  // false.
  a.resize(3, 3);
  EXPECT_EQ(a.at(2, 3).number(), 5);
  EXPECT_EQ(a.at(3, 1), Value(false));
}
