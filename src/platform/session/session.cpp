/*
 * Builds a session from its UI port, clock and settings, with the system clock when none is given,
 * and maps drive letters from the settings.
 */
#include "platform/session/session.h"

#include <atomic>

#include "platform/text/text.h"

namespace keldora::platform {

Session::Session(std::unique_ptr<ui::Ui> ui, std::unique_ptr<ui::Clock> clock, Settings settings)
    : ui_(std::move(ui)),
      clock_(clock ? std::move(clock) : std::make_unique<ui::SystemClock>()),
      settings_(std::move(settings)) {
  apply_settings();
}

// The counter is shared by all sessions, so a type has the same slot number in each.
std::size_t Session::next_extension_id() {
  static std::atomic<std::size_t> next{0};
  return next++;
}

void Session::apply_settings() {
  for (const auto& [letter, folder] : settings_.section("unidades")) {
    if (letter.size() != 1) continue;
    if (folder.empty()) paths_.unmap_drive(letter[0]);
    else paths_.map_drive(letter[0], folder);
  }
}

}  // namespace keldora::platform
