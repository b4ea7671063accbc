#include "platform/ui/timers.h"

#include <algorithm>

namespace keldora::platform::ui {

Timers::Id Timers::add(Milliseconds interval, std::function<void()> tick) {
  timers_.push_back({interval, std::move(tick)});
  return timers_.size() - 1;
}

void Timers::start(Id id, Clock& clock) {
  auto& t = timers_.at(id);
  t.running = true;
  t.due = clock.monotonic() + t.interval;
}

void Timers::stop(Id id) { timers_.at(id).running = false; }

bool Timers::wait(Ui& ui, Clock& clock, Milliseconds duration, bool key_ends) {
  // One reading starts the wait: a process descheduled between two readings must not shorten it.
  auto now = clock.monotonic();
  auto end = now + duration;
  while (true) {
    bool fired = false;
    for (auto& t : timers_)
      while (t.running && t.due <= now) {
        t.due += t.interval;
        t.tick();  // may stop this or another timer
        fired = true;
      }
    if (fired) now = clock.monotonic();  // the ticks took their own time
    if (now >= end) return false;
    auto next = end;
    for (const auto& t : timers_)
      if (t.running) next = std::min(next, t.due);
    if (next <= now) continue;  // a timer fell due while the others ticked
    if (ui.wait(clock, next - now, key_ends)) return true;
    now = clock.monotonic();
  }
}

}  // namespace keldora::platform::ui
