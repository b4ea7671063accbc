/*
 * Converts between calendar days and Julian day numbers in integer arithmetic, and builds parsing,
 * text forms and month steps on that pair. Parts given as year, month and day go through from_ymd,
 * which refuses days that do not exist. The text forms and the month and second steps test for the
 * empty date first, since day 0 would otherwise be computed as a real day.
 */
#include "platform/value/date.h"

#include <cmath>
#include <cstdio>

namespace keldora::platform {

bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

std::optional<Date> Date::from_ymd(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return std::nullopt;
  // Proleptic Gregorian calendar to Julian day number (Fliegel and Van Flandern).
  int a = (14 - m) / 12;
  // Years are counted from March, so the leap day comes last and month lengths follow one formula:
  // January is month 10 of the year before. 21/12/2026 has yy 6826 and mm 9, giving 2461396.
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return from_julian(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

std::optional<Date> Date::from_stored_julian(double jd) {
  if (jd == 0) return Date();
  // The negated range test also rejects NaN, and it must precede the cast.
  if (!(jd >= kFirstJulian && jd <= kLastJulian) || jd != std::floor(jd)) return std::nullopt;
  return from_julian(static_cast<std::int32_t>(jd));
}

Ymd Date::ymd() const {
  if (empty()) return {};
  // Undoes from_ymd: b is centuries, d years within the century, e days since 1 March. Day 2461396
  // gives b 68, d 26, e 295 and m 9: 21/12/2026.
  int a = jd_ + 32044;
  int b = (4 * a + 3) / 146097;
  int c = a - 146097 * b / 4;
  int d = (4 * c + 3) / 1461;
  int e = c - 1461 * d / 4;
  int m = (5 * e + 2) / 153;
  // Months 10 and 11 are January and February, so m / 10 moves them into the next year.
  return {100 * b + d - 4800 + m / 10, m + 3 - 12 * (m / 10), e - (153 * m + 2) / 5 + 1};
}

// 2461396 + 1 leaves 1 when divided by 7, so the result is 2, a Monday.
int Date::day_of_week() const { return empty() ? 0 : (jd_ + 1) % 7 + 1; }

std::string Date::to_text() const {
  if (empty()) return "  /  /    ";
  auto [y, m, d] = ymd();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, m, y);
  return buf;
}

std::string Date::to_dtos() const {
  if (empty()) return std::string(8, ' ');
  auto [y, m, d] = ymd();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

std::optional<Date> Date::parse_day_first(std::string_view t) {
  if (t.find_first_not_of(" /") == std::string_view::npos) return Date{};
  int part[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int idx = 0;
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      if (++digits[idx] > 4) return std::nullopt;
      part[idx] = part[idx] * 10 + (c - '0');
    } else if ((c == '/' || c == '-' || c == '.') && idx < 2 && digits[idx] > 0) {
      ++idx;
    } else if (c == ' ') {
      // The first blank after the date ends the parse, so a time that follows is ignored.
      break;
    } else {
      return std::nullopt;
    }
  }
  if (idx != 2 || digits[2] == 0) return std::nullopt;
  int year = part[2];
  // 49 becomes 2049 and 50 becomes 1950; three or four digits are taken as written.
  if (digits[2] <= 2) year += year < 50 ? 2000 : 1900;  // two-digit years, as the runtime's rollover
  return from_ymd(year, part[1], part[0]);
}

Date Date::add_months(int months) const {
  if (empty()) return *this;
  auto [y, m, d] = ymd();
  // Months are counted through from year 0: 31/01/2026 plus 1 is 24313, February 2026, and the day
  // is cut to 28.
  int total = y * 12 + (m - 1) + months;
  int ny = total / 12, nm = total % 12 + 1;
  int nd = d > days_in_month(ny, nm) ? days_in_month(ny, nm) : d;
  auto r = from_ymd(ny, nm, nd);
  return r ? *r : Date{};
}

std::optional<DateTime> DateTime::from_parts(int y, int mo, int d, int h, int mi, int s, int ms) {
  auto date = Date::from_ymd(y, mo, d);
  if (!date || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
    return std::nullopt;
  return DateTime(*date, ((h * 60 + mi) * 60 + s) * 1000 + ms);
}

std::string DateTime::to_text() const {
  if (empty()) return "  /  /       :  :   ";
  int h = hour();
  const char* half = h < 12 ? "AM" : "PM";
  // Hours 0 and 12 both show as 12.
  int h12 = h % 12 == 0 ? 12 : h % 12;
  char buf[32];
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d %s", h12, minute(), second(), half);
  return date_.to_text() + buf;
}

std::string DateTime::to_text_24h() const {
  if (empty()) return "  /  /       :  :  ";
  char buf[32];
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", hour(), minute(), second());
  return date_.to_text() + buf;
}

double DateTime::seconds_since_epoch_days() const {
  return date_.julian() + ms_ / 86400000.0;
}

DateTime DateTime::add_seconds(double seconds) const {
  if (empty()) return *this;
  double total_ms = static_cast<double>(date_.julian()) * 86400000.0 + ms_ + std::round(seconds * 1000);
  // One second before midnight's start falls on the previous day, with 86399000 ms.
  auto days = static_cast<std::int32_t>(std::floor(total_ms / 86400000.0));
  auto ms = static_cast<std::int32_t>(total_ms - static_cast<double>(days) * 86400000.0);
  return DateTime(Date::from_julian(days), ms);
}

}  // namespace keldora::platform
