#pragma once
// The UI port on Qt Widgets: message boxes with the runtime's icons and buttons (Portuguese
// texts, the preselected button taken by Enter), the transient notice, waits that keep every
// window painted and its timers running, the busy pointer, the file, folder and printer
// choosers, the progress window, the message window, the password window and the period, option
// and item choosers, and the row picker. Boxes, notices and the progress window belong to the owner window when one
// is set.
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "frontends/qt/message_window.h"
#include "frontends/qt/progress_window.h"

#include "platform/files/path_view.h"
#include "platform/ui/ui.h"

namespace keldora::frontends::qt {

class QtUi : public platform::ui::Ui {
 public:
  QtUi();
  ~QtUi() override;
  QtUi(const QtUi&) = delete;
  QtUi& operator=(const QtUi&) = delete;

  void set_owner(QWidget* owner) { owner_ = owner; }
  // The path view that turns a chosen host file into the Windows path the program speaks, and
  // in whose current folder the choosers open.
  void set_paths(const platform::files::PathView* paths) { paths_ = paths; }

  platform::ui::Answer message_box(const platform::ui::MessageBox& box) override;
  void notice(std::string_view text, platform::ui::Milliseconds timeout) override;
  void clear_notice() override;
  bool wait(platform::ui::Clock& clock, platform::ui::Milliseconds duration, bool key_ends) override;
  void set_pointer(platform::ui::Pointer pointer) override;
  std::optional<std::string> choose_file(const platform::ui::FileChoice& choice) override;
  std::optional<std::string> choose_folder(std::string_view prompt) override;
  std::optional<std::string> choose_printer() override;
  void progress(std::string_view message, double filled) override;
  void progress_close() override;
  std::optional<std::string> ask_password(const platform::ui::PasswordBox& box) override;
  void message_window_show(std::string_view text, double bar_left) override;
  void message_window_bar(double bar_left) override;
  void message_window_hide() override;
  std::optional<platform::ui::Period> choose_period(std::string_view caption, bool with_printer) override;
  std::optional<int> choose_option(std::string_view caption, const std::vector<std::string>& options) override;
  std::optional<std::vector<std::string>> choose_items(std::string_view caption,
                                                       const std::vector<std::string>& items) override;
  std::optional<std::size_t> pick_row(const platform::ui::Picker& picker, platform::ui::PickerRows& rows) override;

  // What is on the screen now, for the window's tests.
  ProgressWindow* progress_window() const { return progress_; }
  QLabel* notice_window() const { return notice_; }
  MessageWindow* message_window() const { return message_; }

 private:
  class NoticeKeys;
  std::string windows_path(const QString& host) const;
  QPointer<QWidget> owner_;
  const platform::files::PathView* paths_ = nullptr;
  QPointer<ProgressWindow> progress_;
  QPointer<MessageWindow> message_;
  QPointer<QLabel> notice_;
  NoticeKeys* notice_keys_ = nullptr;
  unsigned notice_generation_ = 0;
  bool busy_ = false;
};

// The button texts of the message boxes, in the order the runtime places them.
QString button_text(platform::ui::Answer answer);

}  // namespace keldora::frontends::qt
