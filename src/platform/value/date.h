#pragma once
// Dates are Julian day numbers; 0 is the empty date. Datetimes add milliseconds since midnight.
// Text forms are day first with four-digit years (dd/mm/yyyy), as the suite runs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keldora::platform {

struct Ymd {
  int year = 0, month = 0, day = 0;
  bool operator==(const Ymd&) const = default;
};

class Date {
 public:
  constexpr Date() = default;
  static constexpr Date from_julian(std::int32_t jd) { Date d; d.jd_ = jd; return d; }
  // The days of the calendar dates are kept in: 0001-01-01 to 9999-12-31.
  static constexpr std::int32_t kFirstJulian = 1721426, kLastJulian = 5373484;
  // A Julian day read from a file: 0 is the empty date; a day outside the calendar (or no whole
  // number) is nullopt, never a wrapped number.
  static std::optional<Date> from_stored_julian(double jd);
  static std::optional<Date> from_ymd(int year, int month, int day);  // nullopt: no such day
  std::int32_t julian() const { return jd_; }
  bool empty() const { return jd_ == 0; }
  Ymd ymd() const;                       // {0,0,0} for the empty date
  int day_of_week() const;               // 1 Sunday ... 7 Saturday; 0 for the empty date
  std::string to_text() const;           // "21/12/2026"; the empty date is "  /  /    "
  std::string to_dtos() const;           // "20261221"; the empty date is eight blanks
  // "21/12/2026" (also d/m/yyyy); blanks and slashes only mean the empty date.
  static std::optional<Date> parse_day_first(std::string_view text);
  Date add_days(std::int32_t days) const { return empty() ? *this : from_julian(jd_ + days); }
  Date add_months(int months) const;     // GOMONTH: the day clamped to the month's last day
  auto operator<=>(const Date&) const = default;

 private:
  std::int32_t jd_ = 0;
};

bool is_leap_year(int year);
int days_in_month(int year, int month);

class DateTime {
 public:
  constexpr DateTime() = default;
  DateTime(Date date, std::int32_t ms) : date_(date), ms_(date.empty() ? 0 : ms) {}
  static std::optional<DateTime> from_parts(int y, int mo, int d, int h, int mi, int s, int ms = 0);
  Date date() const { return date_; }
  std::int32_t milliseconds() const { return ms_; }  // since midnight
  bool empty() const { return date_.empty(); }
  int hour() const { return ms_ / 3600000; }
  int minute() const { return ms_ / 60000 % 60; }
  int second() const { return ms_ / 1000 % 60; }
  // The runtime's text form, 12-hour clock: "21/12/2026 03:15:12 PM"; empty: "  /  /    " + blanks.
  std::string to_text() const;
  // 24-hour form "21/12/2026 15:15:12".
  std::string to_text_24h() const;
  double seconds_since_epoch_days() const;  // (julian + ms/86400000), for arithmetic
  DateTime add_seconds(double seconds) const;
  auto operator<=>(const DateTime&) const = default;

 private:
  Date date_;
  std::int32_t ms_ = 0;
};

}  // namespace keldora::platform
