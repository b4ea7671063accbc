#pragma once
// The window front end as the program sees it, without a Qt header: starting the toolkit, the
// UI port for the session, the update window's event loop and the Internet settings window.
#include <functional>
#include <memory>
#include <string>

#include "platform/session/session.h"
#include "updater/window/formversao.h"

namespace keldora::frontends::qt {

class QtUi;

class WindowFront {
 public:
  // Starts the toolkit on the display (one per process). argc and argv are the program's; the
  // toolkit takes its own options out of them.
  WindowFront(int& argc, char** argv);
  ~WindowFront();
  WindowFront(const WindowFront&) = delete;
  WindowFront& operator=(const WindowFront&) = delete;

  // The UI port to hand the session; the front end keeps a reference to it.
  std::unique_ptr<platform::ui::Ui> make_ui();
  // The session whose path view turns chosen files into Windows paths.
  void attach(platform::Session& session);
  // Shows the update window and dispatches its events until the form is destroyed or `ended`
  // answers true.
  void run(updater::FORMVERSAO& form, const std::function<bool()>& ended);
  // The title of the update window while it is open, else empty.
  std::string topmost_title() const;
  // The Internet settings window, modal; saves CONF_INTERNET.MEM when it closes.
  void run_formconfigurar(platform::Session& session);

 private:
  struct Toolkit;
  std::unique_ptr<Toolkit> toolkit_;
  QtUi* ui_ = nullptr;
  bool window_open_ = false;
};

// Whether a display is there to show windows on: Qt's platform named in QT_QPA_PLATFORM, a
// Wayland socket, or an X display whose local socket exists (a remote one is taken on trust).
bool display_available();

}  // namespace keldora::frontends::qt
