/*
 * Chooses between the Qt window and the terminal once, in the constructor, and sends later
 * requests to the chosen one. `window_` holds the choice: when it is null, each method falls back
 * to the terminal. The caller takes the UI from `make_ui` to build the session and only then calls
 * `attach` with it. Built without Qt, only the terminal paths remain.
 */
#include "front_ends.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/ui/terminal_ui.h"
#ifdef KELDORA_WITH_QT
#include "frontends/qt/window_front.h"
#else
namespace keldora::frontends::qt {
// The empty definition gives the `unique_ptr` member a complete type to delete.
class WindowFront {};  // built without the window: never made
}  // namespace keldora::frontends::qt
#endif

namespace keldora::updater {

namespace {

enum class Choice { automatic, window, terminal };

// Only the first argument is looked at. With "versao --terminal X", `argc` goes from 3 to 2 and X
// becomes `argv[1]`; otherwise nothing changes.
Choice take_option(int& argc, char** argv) {
  if (argc < 2) return Choice::automatic;
  Choice choice;
  if (std::strcmp(argv[1], "--janela") == 0)
    choice = Choice::window;
  else if (std::strcmp(argv[1], "--terminal") == 0)
    choice = Choice::terminal;
  else
    return Choice::automatic;
  for (int i = 1; i < argc; ++i) argv[i] = argv[i + 1];  // argv[argc] is the null pointer
  --argc;
  return choice;
}

}  // namespace

#ifdef KELDORA_WITH_QT
class FrontEnds::WindowLoop : public EventLoop {
 public:
  explicit WindowLoop(frontends::qt::WindowFront& front) : front_(front) {}
  // The window gets a callback rather than a value, so it can notice an `end()` called while it
  // runs.
  void run(FORMVERSAO& form) override { front_.run(form, [this] { return ended(); }); }
  std::string topmost_title() const override { return front_.topmost_title(); }

 private:
  frontends::qt::WindowFront& front_;
};
#else
class FrontEnds::WindowLoop {};
#endif

FrontEnds::FrontEnds(int& argc, char** argv) : terminal_(std::cin, stdout) {
  // Must come before the window is made, so that Qt and the caller's parameters both see the
  // shortened list.
  const Choice choice = take_option(argc, argv);
#ifdef KELDORA_WITH_QT
  const bool display = frontends::qt::display_available();
  if (choice == Choice::window && !display) std::fputs("versao: nenhuma tela para a janela; segue no terminal\n", stderr);
  if (choice != Choice::terminal && display) {
    window_ = std::make_unique<frontends::qt::WindowFront>(argc, argv);
    // Holds a reference to `*window_`. The header declares it after `window_`, so it is destroyed
    // first.
    window_loop_ = std::make_unique<WindowLoop>(*window_);
  }
#else
  if (choice == Choice::window) std::fputs("versao: sem janela nesta compilação; segue no terminal\n", stderr);
#endif
}

// Defined here because both pointed-to classes are complete only in this place.
FrontEnds::~FrontEnds() = default;

bool FrontEnds::window() const { return window_ != nullptr; }

std::unique_ptr<platform::ui::Ui> FrontEnds::make_ui() {
#ifdef KELDORA_WITH_QT
  if (window_) return window_->make_ui();
#endif
  return std::make_unique<platform::ui::TerminalUi>();
}

void FrontEnds::attach([[maybe_unused]] platform::Session& session) {
#ifdef KELDORA_WITH_QT
  if (window_) window_->attach(session);
#endif
}

EventLoop& FrontEnds::loop() {
#ifdef KELDORA_WITH_QT
  if (window_loop_) return *window_loop_;
#endif
  return terminal_;
}

void FrontEnds::run_formconfigurar(platform::Session& session) {
#ifdef KELDORA_WITH_QT
  if (window_) return window_->run_formconfigurar(session);
#endif
  // The qualifier is needed: the bare name would find this member function and not the free one.
  updater::run_formconfigurar(session, std::cin, stdout);
}

}  // namespace keldora::updater
