#pragma once
// The update window on a terminal: the title, the folder, the program detected, the last update,
// the status line as it changes and the countdown on standard output; actions read one per line
// from standard input: "A" (Alt+A) presses "Atualizar", "..." chooses a package, "C <folder>"
// types the folder, "ESC" or "Q" (or the end of the input) returns. Message boxes are the UI
// port's. Automatic mode reads nothing: the window presses "Atualizar" itself and the front end
// closes it after the run.
#include <cstdio>
#include <istream>
#include <string>

#include "entry.h"

namespace keldora::updater {

class TerminalFront : public EventLoop, public FormVersaoView {
 public:
  TerminalFront(std::istream& actions, std::FILE* out) : actions_(actions), out_(out) {}
  void run(FORMVERSAO& form) override;
  std::string topmost_title() const override;
  void changed(const FORMVERSAO& form, FormVersaoControl control) override;

 private:
  void draw(const FORMVERSAO& form);
  void put(std::string_view cp1252);
  std::istream& actions_;
  std::FILE* out_;
  const FORMVERSAO* open_ = nullptr;
};

// The Internet settings window on a terminal: each box with its caption and value (the password
// as stars); a line typed replaces the value, an empty line keeps it, and characters beyond a
// box's limit are not taken. The password is read without echo from a terminal. Closing saves.
void run_formconfigurar(platform::Session& session, std::istream& input, std::FILE* out);

}  // namespace keldora::updater
