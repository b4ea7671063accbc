#pragma once
// The two entries of the updater and their run environment: `versao` (five parameters: kills
// the program that started it, loads the library and the framework, creates the global objects)
// and `versaotmp` (three parameters, nothing loaded). Both open FORMVERSAO and run the event loop
// until the window is destroyed. Also `sairdosistema` and the module `erro`.
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"
#include "updater/window/formversao.h"

namespace keldora::updater {

// The event loop of a front end: shows the window and dispatches its events until the window
// is destroyed or the loop is ended.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  virtual void run(FORMVERSAO& form) = 0;
  // CLEAR EVENTS: the loop returns as soon as it can.
  void end() { ended_ = true; }
  bool ended() const { return ended_; }
  // The title of the topmost window, empty when none is open.
  virtual std::string topmost_title() const = 0;

 private:
  bool ended_ = false;
};

struct EntryServices {
  Installer& installer;
  ArchiveService& archive;
  EventLoop& loop;
};

// The start parameters as the program received them; a missing one is logical false.
std::vector<platform::Value> start_parameters(int argc, char** argv);

void versao(platform::Session& session, const std::vector<platform::Value>& parameters, EntryServices services);
void versaotmp(platform::Session& session, const std::vector<platform::Value>& parameters, EntryServices services);

// Which entry a program name starts: "versaotmp" (any case, ".exe" optional) the reduced one.
bool is_reduced_entry(std::string_view program_name);
// Whether a program name opens the Internet settings window: "formconfigurar".
bool is_settings_window(std::string_view program_name);

// Registers `sairdosistema` (module of its own) and the nine empty procedures of module `erro`.
void register_entry_modules(platform::Session& session, EventLoop& loop);

}  // namespace keldora::updater
