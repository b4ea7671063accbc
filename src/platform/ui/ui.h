#pragma once
// The UI port: message boxes, transient notices, waits a key may end, the mouse pointer, file,
// folder and printer choice, and the progress window. Texts are Windows-1252.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/clock.h"
#include "platform/value/date.h"

namespace keldora::platform::ui {

enum class Icon { None, Stop, Question, Exclamation, Information };
enum class Buttons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
// The numbers are those that the runtime's message box returns.
enum class Answer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
enum class Pointer { Default, Busy };

struct MessageBox {
  std::string text;
  std::string title;
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  int default_button = 1;  // 1, 2 or 3: which button a plain Enter (or no terminal) chooses
};

// The answer of default_button for the given buttons.
Answer default_answer(const MessageBox& box);

// The common boxes of the suite: information with OK, and a Yes/No question with No preselected.
MessageBox information(std::string text, std::string title = {});
MessageBox question(std::string text, std::string title = {});

// The message window's bar: `kMessageBarWidth` units wide, its left edge at a position from
// -kMessageBarWidth (just out on the left) to kMessageTrackWidth (just out on the right) of a
// track kMessageTrackWidth units wide; a port shows only the part of it inside the track.
inline constexpr double kMessageBarWidth = 90;
inline constexpr double kMessageTrackWidth = 240;

// A password window: one text box that shows "*" for every character, takes at most
// `max_length` characters (0: no limit) and turns letters into upper case when asked; OK closes
// it. What is typed is never shown, kept or logged by a front end.
struct PasswordBox {
  std::string title;  // "Senha"
  std::string label;  // the line above the box; may be empty
  std::size_t max_length = 0;
  bool upper_case = false;
};

// What the box holds after `typed` was typed into it: cut to its length, in upper case when asked.
std::string fit_password(const PasswordBox& box, std::string_view typed);

struct FileChoice {
  std::string prompt;       // "Procurar Atualização:"
  std::string open_button;  // "Procurar"
  std::string extension;    // "zip"; empty: any file
};

// A period window's answer: first and last day, and the fiscal printer chosen when the window
// offers one (empty: the one attached to this computer).
struct Period {
  Date first;
  Date last;
  std::string printer;
};

// The rows of a picker window, read only as the window shows them, so that a long list opens at
// once. Rows are counted from 0 in the order shown.
class PickerRows {
 public:
  virtual ~PickerRows() = default;
  // How many rows there are; this may read them all, so a window asks has_row() while it only
  // needs to know whether a row is there.
  virtual std::size_t count() = 0;
  virtual bool has_row(std::size_t index) { return index < count(); }
  // The cell texts of a row, one per column.
  virtual std::vector<std::string> row(std::size_t index) = 0;
  // The first row from `from` on whose cell in `column` begins with `text`, ignoring case.
  virtual std::optional<std::size_t> find(std::size_t column, std::string_view text, std::size_t from) = 0;
  // Shows the rows in that column's order; false when the column has no order of its own.
  virtual bool order_by(std::size_t column) = 0;
};

struct Picker {
  std::string title;
  std::vector<std::string> captions;  // one per column
};

class Ui {
 public:
  virtual ~Ui() = default;
  virtual Answer message_box(const MessageBox& box) = 0;
  // A notice that goes away after `timeout` (zero: until cleared) or at a key press; never blocks.
  virtual void notice(std::string_view text, Milliseconds timeout) = 0;
  virtual void clear_notice() = 0;
  // Waits `duration` on `clock`; true when a key press ended the wait early (only if key_ends).
  virtual bool wait(Clock& clock, Milliseconds duration, bool key_ends) = 0;
  virtual void set_pointer(Pointer pointer) = 0;
  virtual std::optional<std::string> choose_file(const FileChoice& choice) = 0;
  virtual std::optional<std::string> choose_folder(std::string_view prompt) = 0;
  virtual std::optional<std::string> choose_printer() = 0;
  // A modal period window with its caption; `with_printer` adds the choice of a fiscal printer.
  // nullopt when the user cancelled. A port without the window cancels.
  virtual std::optional<Period> choose_period(std::string_view caption, bool with_printer);
  // A modal window with one list of options: the entry chosen, counted from 1; nullopt when the
  // user cancelled.
  virtual std::optional<int> choose_option(std::string_view caption, const std::vector<std::string>& options);
  // A picker over a list of items: the items chosen (none is an answer); nullopt when cancelled.
  virtual std::optional<std::vector<std::string>> choose_items(std::string_view caption,
                                                               const std::vector<std::string>& items);
  // A modal picker over rows: the row chosen (Enter), nullopt when the user closed it (Escape).
  // A port without the window cancels.
  virtual std::optional<std::size_t> pick_row(const Picker& picker, PickerRows& rows);
  // The progress window: a message line above a bar filled to `filled` percent (0-100), and its
  // closing. The caller decides what is filled; the port only draws.
  virtual void progress(std::string_view message, double filled) = 0;
  virtual void progress_close() = 0;
  // The message window: a modeless window with a text above a bar that slides along while the
  // caller works, shown, its bar moved to `bar_left` (see kMessageBarWidth) and hidden. Showing it
  // again while shown changes its text. A port without the window shows nothing.
  virtual void message_window_show(std::string_view text, double bar_left) {
    (void)text;
    (void)bar_left;
  }
  virtual void message_window_bar(double bar_left) { (void)bar_left; }
  virtual void message_window_hide() {}
  // A modal password window: the text in the box when OK closed it, nullopt when it was closed
  // another way (Escape). A front end without such a window has it closed at once.
  virtual std::optional<std::string> ask_password(const PasswordBox& box) {
    (void)box;
    return std::nullopt;
  }
};

}  // namespace keldora::platform::ui
