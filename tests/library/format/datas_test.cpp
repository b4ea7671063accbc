/*
 * Checks the date and time routines: clock texts to minutes or decimal hours and back, overtime
 * and lateness against a schedule, calendar words, and date literals for local tables or the
 * server. Most tests run a table of inputs through direct calls. Routines that depend on the clock
 * or on host variables such as pbManterPadrao take a session, and the tests assign those variables
 * before the call. The last test reaches a selection of the routines by name, which requires
 * registering them and loading their library first.
 */
#include "library/format/datas.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "library/format/register.h"

#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using namespace keldora::library;
using keldora::testing::TestSession;
using platform::Date;
using platform::DateTime;
using platform::Value;
using platform::text::lit;

namespace {
// Only for dates that exist: the result of from_ymd is dereferenced without a check.
Date d(int y, int m, int day) { return *Date::from_ymd(y, m, day); }
}  // namespace

TEST(ClockTimes, Conversions) {
  // 8 hours of 60 minutes plus 30 make 510, with or without the colon. Blank and null values count
  // as 0.
  EXPECT_EQ(CTOM(Value("0830")), 510);
  EXPECT_EQ(CTOM(Value("08:30")), 510);
  EXPECT_EQ(CTOM(Value("  ")), 0);
  EXPECT_EQ(CTOM(Value()), 0);
  struct Case { double minutes; bool seconds; const char* text; };
  // Hours do not wrap at 24, so 6000 minutes are 100:00. With seconds, 59.999 minutes is 3599.94
  // seconds, which rounds to 3600 and carries into 01:00:00. A negative amount keeps its sign in
  // front, and infinity gives 00:00.
  for (auto c : {Case{510, false, "08:30"}, Case{6000, false, "100:00"}, Case{90.5, true, "01:30:30"},
                 Case{0, false, "00:00"}, Case{59.999, true, "01:00:00"}, Case{-15, false, "-00:15"},
                 Case{std::numeric_limits<double>::infinity(), false, "00:00"}})
    EXPECT_EQ(MTOC(c.minutes, c.seconds), c.text) << c.minutes;
  // 20 minutes are 0.333 of an hour, and the result is rounded to two decimals.
  EXPECT_DOUBLE_EQ(CTOH("0820"), 8.33);
  EXPECT_DOUBLE_EQ(CTOH("17:45"), 17.75);
  EXPECT_DOUBLE_EQ(CTOH(""), 0);
  // 0.33 of an hour is 19.8 minutes, and the fraction is dropped, not rounded.
  EXPECT_EQ(HTOC(8.33), "08:19");  // through CTOH and back a minute can be lost
  EXPECT_EQ(HTOC(8.5), "08:30");
}

TEST(ClockTimes, OvertimeAndLateness) {
  struct Case {
    const char* e1; const char* s1; const char* e2; const char* s2;  // punches of the two periods
    const char* q[4];                                                // schedule e1 s1 e2 s2
    double tolerance;
    const char* extra;
    const char* atraso;
  };
  // Tolerance applies to each punch, and a punch beyond it counts in full. First row: 15 minutes
  // early and 20 late out count, the 5 at noon do not, giving 35. Second row: 11 + 11 count and
  // the 10 at 13:10 do not, giving 22. A schedule of 9999 makes the whole period overtime. A
  // period with a missing punch adds nothing to either result.
  const Case cases[] = {
      {"07:45", "12:05", "13:00", "18:20", {"0800", "1200", "1300", "1800"}, 10, "00:35", "00:00"},
      {"0811", "1149", "1310", "1800", {"0800", "1200", "1300", "1800"}, 10, "00:00", "00:22"},
      {"0810", "1150", "1300", "1800", {"0800", "1200", "1300", "1800"}, 10, "00:00", "00:00"},  // 10 is tolerated
      {"0800", "1200", "1300", "1700", {"0800", "1200", "9999", "9999"}, 0, "04:00", "00:00"},   // free period
      {"0745", "1205", "", "0000", {"0800", "1200", "1300", "1800"}, 10, "00:15", "00:00"},       // afternoon off
      {"", "1200", "1300", "", {"0800", "1200", "1300", "1800"}, 0, "00:00", "00:00"},           // no punches
  };
  for (const auto& c : cases) {
    // The routines take both entries before both exits, while the table lists each period's entry
    // and exit together; hence the order q[0], q[2], q[1], q[3].
    EXPECT_EQ(HORAEXTRA(c.e1, c.e2, c.s1, c.s2, c.q[0], c.q[2], c.q[1], c.q[3], c.tolerance), c.extra) << c.e1;
    EXPECT_EQ(ATRASO(c.e1, c.e2, c.s1, c.s2, c.q[0], c.q[2], c.q[1], c.q[3], c.tolerance), c.atraso) << c.e1;
  }
}

TEST(Calendar, MonthsWeekdaysAndWords) {
  TestSession t;  // the clock stands in 2026
  struct Case { int month, year, days; };
  // 1900 is not a leap year but 2000 is, by the century rule. Year 0 gives 28, as the clock's 2026
  // would, and a month outside 1 to 12 gives 31.
  for (auto c : {Case{2, 1900, 28}, Case{2, 2000, 29}, Case{2, 2024, 29}, Case{2, 0, 28}, Case{13, 2026, 31},
                 Case{4, 2026, 30}, Case{12, 2026, 31}})
    EXPECT_EQ(DIASMES(t.session, c.month, c.year), c.days) << c.month << "/" << c.year;
  // A Saturday or Sunday moves to the following Monday; the Friday stays as it is.
  EXPECT_EQ(SABDOM(d(2026, 12, 19)), d(2026, 12, 21));
  EXPECT_EQ(SABDOM(d(2026, 12, 20)), d(2026, 12, 21));
  EXPECT_EQ(SABDOM(d(2026, 12, 18)), d(2026, 12, 18));
  EXPECT_EQ(diaSemana(d(2026, 12, 21)), "Segunda-feira");
  // Day names are padded to 13 characters, the length of "Segunda-feira", and month names to 9. An
  // empty date gives blanks of the same width.
  EXPECT_EQ(diaSemana(d(2026, 12, 19)), lit("Sábado       "));
  EXPECT_EQ(diaSemana(Date{}), std::string(13, ' '));
  EXPECT_EQ(nomeMes(d(2026, 3, 1)), lit("Março    "));
  EXPECT_EQ(nomeMes(Date{}), std::string(9, ' '));
  // The padding of the month name stays inside the sentence, which explains the wide gap before
  // "de 2026".
  EXPECT_EQ(dataExtenso(Value(d(2026, 3, 21))), lit("21 de Março     de 2026"));
  EXPECT_EQ(dataExtenso(Value("05/09/2026")), "05 de Setembro  de 2026");
  EXPECT_EQ(dataExtenso(Value("31/02/2026")), "");
  EXPECT_EQ(dataExtenso(Value(Date{})), "");
  // The first day of the following month, so December moves into the next year.
  EXPECT_EQ(dataInicial(Value(d(2026, 12, 15))), "01/01/2027");
  EXPECT_EQ(dataInicial(Value("31/01/2026")), "01/02/2026");
  EXPECT_EQ(dataInicial(Value(3)), "");
  EXPECT_EQ(subtraiData(Value(d(2026, 12, 21)), Value(d(2026, 12, 1))), 20);
  // First date minus second, in whole days: the 23 hours of the first value do not change the
  // count.
  EXPECT_EQ(subtraiData(Value(*DateTime::from_parts(2026, 12, 1, 23, 0, 0)), Value(d(2026, 12, 21))), -20);
}

TEST(DateLiterals, LocalTablesAndServer) {
  TestSession t;
  const Value dia(d(2026, 12, 21));
  const Value momento(*DateTime::from_parts(2026, 12, 21, 15, 15, 12));
  struct Case { Value in; Value local; Value server; };
  // Empty dates and texts that are no date become the empty literal of each form, while a number
  // passes through unchanged.
  const Case cases[] = {
      {dia, Value("{^2026-12-21}"), Value("'2026-12-21'")},
      {momento, Value("{^2026-12-21 15:15:12}"), Value("'2026-12-21 15:15:12'")},
      {Value(Date{}), Value("{}"), Value("''")},
      {Value("21/12/2026"), Value("{^2026-12-21}"), Value("'2026-12-21'")},
      {Value("{21/12/2026}"), Value("{^2026-12-21}"), Value("'2026-12-21'")},
      {Value(""), Value("{}"), Value("''")},
      {Value(5), Value(5), Value(5)},
      // A text that is no date cannot carry anything into the command.
      {Value("21/12/2026'; DROP TABLE cadcli; --"), Value("{}"), Value("''")},
      {Value("99/99/9999"), Value("{}"), Value("''")},
      {Value("21/12/2 \v'1"), Value("{}"), Value("''")},  // a short year that the date reader takes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dataCLTB(c.in), c.local) << c.in.type_letter();
    // dataC follows this variable: true gives the local form, the same as dataCLTB, and false the
    // server's quoted form.
    t.session.variables().assign("pbManterPadrao", Value(true));
    EXPECT_EQ(dataC(t.session, c.in), c.local);
    t.session.variables().assign("pbManterPadrao", Value(false));
    EXPECT_EQ(dataC(t.session, c.in), c.server);
  }
  // dt drops the time of day and returns a value that is no date unchanged.
  EXPECT_EQ(dt(t.session, momento), dia);
  EXPECT_EQ(dt(t.session, Value("x")), Value("x"));
  // A value equal to pdDataVazia stands for "no date" and becomes an empty date.
  t.session.variables().assign("pdDataVazia", Value(*DateTime::from_parts(1900, 1, 1, 0, 0, 0)));
  EXPECT_EQ(dt(t.session, Value(*DateTime::from_parts(1900, 1, 1, 0, 0, 0))), Value(Date{}));
}

TEST(WorkingDate, WarnsWhenItIsNotTheComputersDate) {
  TestSession t;
  t.session.variables().assign("pDataAtual", Value(d(2026, 12, 21)));
  EXPECT_TRUE(validaDataAtual(t.session));
  EXPECT_TRUE(t.ui().boxes().empty());
  t.session.variables().assign("pDataAtual", Value(d(2026, 12, 20)));
  EXPECT_FALSE(validaDataAtual(t.session));
  // The matching date above raised no box, so this one belongs to the second call.
  ASSERT_EQ(t.ui().boxes().size(), 1u);
  const auto box = t.ui().boxes()[0];
  EXPECT_EQ(box.text, "A Data do Sistema, diverge da Data do Computador.\r\nData Sistema: 20/12/2026- Data "
                      "Computador: 21/12/2026. \r\nSaia do Sistema e entre novamente.");
  EXPECT_EQ(box.icon, platform::ui::Icon::Information);
  EXPECT_EQ(box.title, "");
}

TEST(ByName, ArgumentsReachTheRoutines) {
  TestSession t;
  library::register_format(t.session);
  // The routines are called by name only after their library is loaded.
  t.session.routines().load_library("funcoesprincipal");
  struct Case { const char* name; std::vector<Value> args; Value result; };
  // Arguments are positional, with both entries before both exits. The second DIASMES row passes
  // an empty text as the year and gets 28, as with year 0.
  const Case cases[] = {
      {"CTOM", {Value("08:30")}, Value(510)},
      {"MTOC", {Value(90.5), Value(true)}, Value("01:30:30")},
      {"HORAEXTRA",
       {Value("0745"), Value("1300"), Value("1205"), Value("1820"), Value("0800"), Value("1300"), Value("1200"),
        Value("1800"), Value(10)},
       Value("00:35")},
      {"ATRASO",
       {Value("0811"), Value("1310"), Value("1149"), Value("1800"), Value("0800"), Value("1300"), Value("1200"),
        Value("1800"), Value(10)},
       Value("00:22")},
      {"DIASMES", {Value(2), Value(2024)}, Value(29)},
      {"DIASMES", {Value(2), Value("")}, Value(28)},
      {"diaSemana", {Value(d(2026, 12, 21))}, Value("Segunda-feira")},
      {"dataCLTB", {Value(d(2026, 12, 21))}, Value("{^2026-12-21}")},
      {"subtraiData", {Value(d(2026, 12, 21)), Value(d(2026, 12, 1))}, Value(20)},
  };
  for (const auto& c : cases) {
    auto r = t.session.routines().call(t.session, c.name, c.args);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(*r, c.result) << c.name;
  }
}
