/*
 * Keeps Qt behind an interface free of its headers: it owns the application object, creates the UI
 * port and opens the two windows. Call make_ui() before attach() and run(), which both use the
 * pointer it leaves in ui_. A separate check tells whether a display can be used at all.
 */
#include "frontends/qt/window_front.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "frontends/qt/qt_text.h"
#include "frontends/qt/qt_ui.h"
#include "frontends/qt/settings_window.h"
#include "frontends/qt/update_window.h"
#include "platform/text/text.h"

namespace keldora::frontends::qt {

// QApplication keeps a reference to argc, so the caller's argc and argv must outlive this object.
struct WindowFront::Toolkit {
  Toolkit(int& argc, char** argv) : app(argc, argv) {}
  QApplication app;
};

WindowFront::WindowFront(int& argc, char** argv) : toolkit_(std::make_unique<Toolkit>(argc, argv)) {
  QApplication::setApplicationName(QStringLiteral("versao"));
}

// Defined here because destroying the unique_ptr needs the complete Toolkit.
WindowFront::~WindowFront() = default;

std::unique_ptr<platform::ui::Ui> WindowFront::make_ui() {
  auto ui = std::make_unique<QtUi>();
  // The caller owns the port; this bare pointer is good only while that object lives.
  ui_ = ui.get();
  return ui;
}

void WindowFront::attach(platform::Session& session) {
  if (ui_) ui_->set_paths(&session.paths());
}

void WindowFront::run(updater::FORMVERSAO& form, const std::function<bool()>& ended) {
  UpdateWindow window(form, ui_);
  window_open_ = true;
  window.run(ended);
  window_open_ = false;
}

std::string WindowFront::topmost_title() const {
  return window_open_ ? platform::text::lit(updater::kTitulo) : std::string();
}

void WindowFront::run_formconfigurar(platform::Session& session) {
  SettingsWindow window(session);
  window.run();
}

bool display_available() {
  auto env = [](const char* name) -> std::string_view {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
  };
  // With an error code, exists() answers false on failure instead of throwing.
  std::error_code ec;
  if (!env("QT_QPA_PLATFORM").empty()) return true;
  if (auto wayland = env("WAYLAND_DISPLAY"); !wayland.empty()) {
    std::filesystem::path socket(wayland);
    // "wayland-0" under a runtime directory of /run/user/1000 becomes /run/user/1000/wayland-0. If
    // no socket is there, the X display is still tried.
    if (socket.is_relative()) socket = std::filesystem::path(std::string(env("XDG_RUNTIME_DIR"))) / socket;
    if (std::filesystem::exists(socket, ec)) return true;
  }
  auto display = env("DISPLAY");
  if (display.empty()) return false;
  auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return false;
  auto host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;  // over the network: taken on trust
  // The screen number is cut off: ":0.1" has an empty host and number "0", so the socket looked
  // for is X0.
  auto number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty()) return false;
  return std::filesystem::exists("/tmp/.X11-unix/X" + std::string(number), ec);
}

}  // namespace keldora::frontends::qt
