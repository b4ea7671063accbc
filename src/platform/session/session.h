#pragma once
// The Session that every routine receives (no process globals): variables, the UI port and its
// timers, the clock, the settings, the path view, the routine and class registries, and the
// per-session state of higher layers (extension<T>(): work areas, connections, ...).
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/files/path_view.h"
#include "platform/session/routines.h"
#include "platform/session/variables.h"
#include "platform/settings/settings.h"
#include "platform/ui/clock.h"
#include "platform/ui/timers.h"
#include "platform/ui/ui.h"

namespace keldora::platform {

class Session {
 public:
  explicit Session(std::unique_ptr<ui::Ui> ui, std::unique_ptr<ui::Clock> clock = nullptr,
                   Settings settings = {});
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Variables& variables() { return variables_; }
  ui::Ui& ui() { return *ui_; }
  template <class T> T& ui_as() { return dynamic_cast<T&>(*ui_); }
  ui::Clock& clock() { return *clock_; }
  template <class T> T& clock_as() { return dynamic_cast<T&>(*clock_); }
  ui::Timers& timers() { return timers_; }
  Settings& settings() { return settings_; }
  files::PathView& paths() { return paths_; }
  Routines& routines() { return routines_; }
  Classes& classes() { return classes_; }

  // Applies the settings that shape the session itself: the drive map of [unidades].
  void apply_settings();

  // Runs as an in-process component loaded by another program: no window may be shown.
  bool in_process_component() const { return in_process_; }
  void set_in_process_component(bool on) { in_process_ = on; }

  // Shorthands through the ports.
  ui::Answer message(const ui::MessageBox& box) { return ui_->message_box(box); }
  bool wait(ui::Milliseconds d, bool key_ends) { return timers_.wait(*ui_, *clock_, d, key_ends); }

  // Per-session state of a higher layer, created on first use. Each type has its own slot
  // number, so that asking for one (every evaluation does) costs an index, not a hash.
  template <class T>
  T& extension() {
    static const std::size_t id = next_extension_id();
    if (id >= extensions_.size()) extensions_.resize(id + 1);
    auto& slot = extensions_[id];
    if (!slot) slot = std::shared_ptr<void>(std::make_shared<T>());
    return *static_cast<T*>(slot.get());
  }

 private:
  Variables variables_;
  std::unique_ptr<ui::Ui> ui_;
  std::unique_ptr<ui::Clock> clock_;
  ui::Timers timers_;
  Settings settings_;
  files::PathView paths_;
  Routines routines_;
  Classes classes_;
  static std::size_t next_extension_id();
  bool in_process_ = false;
  std::vector<std::shared_ptr<void>> extensions_;
};

}  // namespace keldora::platform
