#pragma once
// Which front end shows the update window: the Qt window when a display is there (and the
// program was built with it), the terminal otherwise. A first argument "--janela" or
// "--terminal" chooses; it is taken out before the start parameters are read.
#include <memory>

#include "entry.h"
#include "terminal_front.h"

namespace keldora::frontends::qt {
class WindowFront;
}

namespace keldora::updater {

class FrontEnds {
 public:
  FrontEnds(int& argc, char** argv);
  ~FrontEnds();
  FrontEnds(const FrontEnds&) = delete;
  FrontEnds& operator=(const FrontEnds&) = delete;

  bool window() const;
  std::unique_ptr<platform::ui::Ui> make_ui();
  void attach(platform::Session& session);  // once the session has its UI port
  EventLoop& loop();
  void run_formconfigurar(platform::Session& session);

 private:
  class WindowLoop;
  TerminalFront terminal_;
  std::unique_ptr<frontends::qt::WindowFront> window_;
  std::unique_ptr<WindowLoop> window_loop_;
};

}  // namespace keldora::updater
