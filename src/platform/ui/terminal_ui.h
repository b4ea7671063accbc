#pragma once
// A UI on the terminal: boxes and notices on standard error (UTF-8), questions read from the
// terminal. Without a terminal a question takes its default button and a wait is not shortened.
// The progress bar is one line redrawn in place on a terminal; elsewhere each message is printed
// once, on a line of its own. The message window shares that line: its text and a bar sliding
// within brackets.
#include <cstdio>
#include <string>

#include "platform/ui/ui.h"

namespace keldora::platform::ui {

class TerminalUi : public Ui {
 public:
  TerminalUi();
  ~TerminalUi() override;
  Answer message_box(const MessageBox& box) override;
  void notice(std::string_view text, Milliseconds timeout) override;
  void clear_notice() override;
  bool wait(Clock& clock, Milliseconds duration, bool key_ends) override;
  void set_pointer(Pointer pointer) override;
  std::optional<std::string> choose_file(const FileChoice& choice) override;
  std::optional<std::string> choose_folder(std::string_view prompt) override;
  std::optional<std::string> choose_printer() override;
  std::optional<Period> choose_period(std::string_view caption, bool with_printer) override;
  std::optional<int> choose_option(std::string_view caption, const std::vector<std::string>& options) override;
  std::optional<std::vector<std::string>> choose_items(std::string_view caption,
                                                       const std::vector<std::string>& items) override;
  // A screen of rows under the captions: arrows, Page Up/Down, Home and End move; typing searches
  // the sort column; Left/Right or Tab sort by another column; Enter chooses, Escape closes.
  // Without a terminal the first rows are listed and a line of standard input chooses: a row
  // number or the beginning of a first-column text; an empty line closes.
  std::optional<std::size_t> pick_row(const Picker& picker, PickerRows& rows) override;
  void progress(std::string_view message, double filled) override;
  void progress_close() override;
  // Read from the terminal with its echo off: a "*" for each character, Backspace takes the last
  // one back, Enter is OK, Escape or Ctrl+C closes the window. Without a terminal: closed.
  std::optional<std::string> ask_password(const PasswordBox& box) override;
  void message_window_show(std::string_view text, double bar_left) override;
  void message_window_bar(double bar_left) override;
  void message_window_hide() override;
  bool interactive() const { return tty_ >= 0; }

 private:
  std::optional<std::string> read_line(std::string_view prompt);
  std::optional<std::size_t> pick_row_by_line(const Picker& picker, PickerRows& rows);
  void end_progress_line();
  void draw_line(std::string line);  // over the line drawn before, on a terminal
  // Once, on a line of its own, when standard error is not a terminal; false when it is.
  bool print_once(std::string_view message);
  int tty_ = -1;  // the controlling terminal, opened for reading; -1 when there is none
  bool progress_redrawn_;  // standard error is a terminal: the bar is one line drawn over itself
  bool progress_open_ = false;
  std::size_t progress_width_ = 0;  // of the longest line drawn since the bar opened
  std::string progress_message_;    // the message printed last, when the bar is not redrawn
  bool message_shown_ = false;
  std::string message_text_;  // of the message window while it is shown
};

}  // namespace keldora::platform::ui
