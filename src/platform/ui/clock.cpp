/*
 * Supplies real time from the system and a clock for tests whose sleeps return at once, adding to
 * an elapsed count that `now` and `monotonic` are read from.
 */
#include "platform/ui/clock.h"

#include <ctime>
#include <thread>

namespace keldora::platform::ui {

DateTime SystemClock::now() {
  auto tp = std::chrono::system_clock::now();
  auto secs = std::chrono::system_clock::to_time_t(tp);
  auto ms = std::chrono::duration_cast<Milliseconds>(tp.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&secs, &local);
  // `tm` counts years from 1900 and months from 0. A leap second arrives as 60 and is held at 59.
  auto dt = DateTime::from_parts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                 local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                                 static_cast<int>(ms));
  return dt ? *dt : DateTime{};
}

Milliseconds SystemClock::monotonic() {
  return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::sleep_for(Milliseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

DateTime FakeClock::now() { return start_.add_seconds(static_cast<double>(elapsed_.count()) / 1000.0); }

void FakeClock::sleep_for(Milliseconds d) {
  // Recorded before the sign test, so zero and negative waits appear too.
  sleeps_.push_back(d);
  if (d.count() > 0) elapsed_ += d;
}

}  // namespace keldora::platform::ui
