#pragma once
// The clock port: every wait of the system goes through it, so that tests run the 65-second
// waits of the closing protocol at once and see that they were asked for.
#include <chrono>
#include <vector>

#include "platform/value/date.h"

namespace keldora::platform::ui {

using Milliseconds = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;                 // local wall time
  virtual Milliseconds monotonic() = 0;       // for measuring intervals
  virtual void sleep_for(Milliseconds d) = 0;
  Date today() { return now().date(); }
};

class SystemClock : public Clock {
 public:
  DateTime now() override;
  Milliseconds monotonic() override;
  void sleep_for(Milliseconds d) override;
};

// Time stands still until a wait moves it on; every wait is recorded.
class FakeClock : public Clock {
 public:
  explicit FakeClock(DateTime start) : start_(start) {}
  DateTime now() override;
  Milliseconds monotonic() override { return elapsed_; }
  void sleep_for(Milliseconds d) override;
  void advance(Milliseconds d) { elapsed_ += d; }
  const std::vector<Milliseconds>& sleeps() const { return sleeps_; }
  Milliseconds elapsed() const { return elapsed_; }

 private:
  DateTime start_;
  Milliseconds elapsed_{0};
  std::vector<Milliseconds> sleeps_;
};

}  // namespace keldora::platform::ui
