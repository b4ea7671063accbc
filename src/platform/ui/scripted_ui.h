#pragma once
// A UI for tests: answers are given in advance, and everything shown is kept in a transcript.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace keldora::platform::ui {

struct UiEvent {
  enum class Kind { MessageBox, Notice, ClearNotice, Wait, Pointer, FileChoice, FolderChoice,
                    PrinterChoice, Progress, ProgressClose, Password,
                    PeriodChoice, OptionChoice, ItemsChoice, RowPick,
                    MessageWindowShow, MessageWindowBar, MessageWindowHide };
  Kind kind{};
  MessageBox box;            // MessageBox
  Answer answer{};           // MessageBox: what was answered
  std::string text;          // Notice, Progress, MessageWindowShow: the text; FileChoice: the prompt
  double filled = 0;         // Progress
  double bar_left = 0;       // MessageWindowShow, MessageWindowBar
  Milliseconds duration{0};  // Notice timeout, Wait duration
  bool key_pressed = false;  // Wait: ended by a scripted key press
  Pointer pointer{};         // Pointer
  PasswordBox password;      // Password: the window (what was typed is not kept); answer Ok or Cancel
  std::vector<std::string> captions;           // RowPick: the column captions
  std::vector<std::vector<std::string>> rows;  // RowPick: the first rows shown (at most a screen)
  bool sorted = false;                         // RowPick: the sort asked by pick_row_sort took
};

class ScriptedUi : public Ui {
 public:
  // Answers for the coming message boxes, in order; a box with no answer left takes its default.
  void answer(Answer a) { answers_.push_back(a); }
  // The wait that starts `after_waits` waits from now is ended by a key press after `at` of it.
  void press_key_during_wait(std::size_t after_waits, Milliseconds at);
  void choose(std::optional<std::string> choice) { choices_.push_back(std::move(choice)); }
  // Called as each message box is shown, before it is answered: what the person in front of the
  // screen does meanwhile (inserts the next disk).
  std::function<void(const MessageBox&)> on_box;
  // What the person types into the coming password windows, in order, each closed by OK;
  // nullopt: that window is closed by Escape. A window with nothing left is closed by Escape.
  void type_password(std::optional<std::string> typed) { passwords_.push_back(std::move(typed)); }
  // Answers of the coming period, option and picker windows, in order; none left: cancelled.
  void choose_period_answer(std::optional<Period> p) { periods_.push_back(std::move(p)); }
  void choose_option_answer(std::optional<int> o) { options_.push_back(o); }
  void choose_items_answer(std::optional<std::vector<std::string>> i) { items_.push_back(std::move(i)); }
  // Answers of the coming row pickers: the row chosen, or nullopt (Escape); none left: Escape.
  void pick_row_answer(std::optional<std::size_t> row) { picks_.push_back(row); }
  // The coming row picker is first sorted by that column (a click on its caption), as if the
  // person did so before looking; `sorted` in its event tells whether the column had an order.
  void pick_row_sort(std::size_t column) { sort_column_ = column; }
  static constexpr std::size_t kScreenRows = 20;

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
  std::optional<std::size_t> pick_row(const Picker& picker, PickerRows& rows) override;
  void progress(std::string_view message, double filled) override;
  void progress_close() override;
  std::optional<std::string> ask_password(const PasswordBox& box) override;
  void message_window_show(std::string_view text, double bar_left) override;
  void message_window_bar(double bar_left) override;
  void message_window_hide() override;

  const std::vector<UiEvent>& transcript() const { return transcript_; }
  std::vector<MessageBox> boxes() const;  // the message boxes shown, in order
  void clear() { transcript_.clear(); }

 private:
  std::optional<std::string> next_choice();
  std::deque<Answer> answers_;
  std::deque<std::optional<std::string>> choices_;
  std::deque<std::optional<std::string>> passwords_;
  std::deque<std::optional<Period>> periods_;
  std::deque<std::optional<int>> options_;
  std::deque<std::optional<std::vector<std::string>>> items_;
  std::deque<std::optional<std::size_t>> picks_;
  std::optional<std::size_t> sort_column_;
  struct KeyPress { std::size_t wait_index; Milliseconds at; };
  std::vector<KeyPress> key_presses_;
  std::size_t waits_ = 0;
  std::vector<UiEvent> transcript_;
};

}  // namespace keldora::platform::ui
