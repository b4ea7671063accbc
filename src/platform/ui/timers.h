#pragma once
// Timers of a window (the runtime's timer controls) and the waits during which they fire, as
// the runtime fires timers while it waits.
#include <functional>
#include <vector>

#include "platform/ui/ui.h"

namespace keldora::platform::ui {

class Timers {
 public:
  using Id = std::size_t;
  Id add(Milliseconds interval, std::function<void()> tick);
  void start(Id id, Clock& clock);  // ticks from interval from now on
  void stop(Id id);
  bool running(Id id) const { return timers_.at(id).running; }
  // Waits `duration` through `ui`, firing due timers on the way; true when a key ended it.
  bool wait(Ui& ui, Clock& clock, Milliseconds duration, bool key_ends);

 private:
  struct Timer { Milliseconds interval; std::function<void()> tick; bool running = false; Milliseconds due{0}; };
  std::vector<Timer> timers_;
};

}  // namespace keldora::platform::ui
