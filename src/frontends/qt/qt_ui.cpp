/*
 * Carries out the program's user interface calls with Qt widgets on the caller's own thread.
 * Questions and choosers run a modal dialog and return its answer, with nullopt from a chooser
 * that was cancelled. The notice, progress and message windows are modeless: they are made on
 * first use, held in guarded pointers, and painted because each call ends by processing events.
 * Those events can run other handlers before the call returns, so state is brought up to date
 * first. Text crosses between the code page and Qt's strings at this border.
 */
#include "frontends/qt/qt_ui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "frontends/qt/chooser_windows.h"
#include "frontends/qt/row_picker.h"
#include "frontends/qt/password_window.h"
#include "frontends/qt/progress_window.h"
#include "frontends/qt/qt_text.h"
#include "platform/text/text.h"

namespace keldora::frontends::qt {

namespace ui = platform::ui;
using ui::Answer;

namespace {

// The order matters: message_box counts its default button along this list. The list is never
// empty, as a value outside the enumeration falls through to a single OK, and message_box relies
// on that when it picks a button.
std::vector<std::pair<Answer, QMessageBox::StandardButton>> buttons_of(ui::Buttons buttons) {
  using B = QMessageBox;
  switch (buttons) {
    case ui::Buttons::Ok: return {{Answer::Ok, B::Ok}};
    case ui::Buttons::OkCancel: return {{Answer::Ok, B::Ok}, {Answer::Cancel, B::Cancel}};
    case ui::Buttons::AbortRetryIgnore:
      return {{Answer::Abort, B::Abort}, {Answer::Retry, B::Retry}, {Answer::Ignore, B::Ignore}};
    case ui::Buttons::YesNoCancel: return {{Answer::Yes, B::Yes}, {Answer::No, B::No}, {Answer::Cancel, B::Cancel}};
    case ui::Buttons::YesNo: return {{Answer::Yes, B::Yes}, {Answer::No, B::No}};
    case ui::Buttons::RetryCancel: return {{Answer::Retry, B::Retry}, {Answer::Cancel, B::Cancel}};
  }
  return {{Answer::Ok, B::Ok}};
}

QMessageBox::Icon icon_of(ui::Icon icon) {
  switch (icon) {
    case ui::Icon::Stop: return QMessageBox::Critical;
    case ui::Icon::Question: return QMessageBox::Question;
    case ui::Icon::Exclamation: return QMessageBox::Warning;
    case ui::Icon::Information: return QMessageBox::Information;
    case ui::Icon::None: return QMessageBox::NoIcon;
  }
  return QMessageBox::NoIcon;
}

// Ends a wait at the first key press anywhere and keeps that key from the windows.
class KeyCatcher : public QObject {
 public:
  // A filter on the application object sees the events of every window, so the key is caught
  // wherever the focus is.
  KeyCatcher() { qApp->installEventFilter(this); }
  ~KeyCatcher() override { qApp->removeEventFilter(this); }
  bool pressed = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      // Releases are swallowed too, but only a press counts: letting go of a key that was already
      // down when the wait began does not end it.
      if (event->type() == QEvent::KeyPress) pressed = true;
      return true;
    }
    return false;
  }
};

}  // namespace

// A key press takes the notice away, as it does the runtime's WAIT WINDOW; the key goes on.
class QtUi::NoticeKeys : public QObject {
 public:
  // Installed with the first notice and kept until the QtUi goes, which is why the filter checks
  // that a notice is visible.
  explicit NoticeKeys(QtUi& ui) : ui_(ui) { qApp->installEventFilter(this); }
  ~NoticeKeys() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Qt asks the filter installed last first. A KeyCatcher set up after this one therefore keeps
    // its key, and the notice stays through that wait.
    if (event->type() == QEvent::KeyPress && ui_.notice_ && ui_.notice_->isVisible()) ui_.clear_notice();
    return false;
  }

 private:
  QtUi& ui_;
};

// The ampersand marks the letter that works as the keyboard shortcut. A value outside the
// enumeration gives an empty text.
QString button_text(Answer answer) {
  switch (answer) {
    case Answer::Ok: return QStringLiteral("OK");
    case Answer::Cancel: return QStringLiteral("Cancelar");
    case Answer::Abort: return QStringLiteral("&Anular");
    case Answer::Retry: return QStringLiteral("&Repetir");
    case Answer::Ignore: return QStringLiteral("&Ignorar");
    case Answer::Yes: return QStringLiteral("&Sim");
    case Answer::No: return lit_qt("&Não");
  }
  return {};
}

QtUi::QtUi() = default;

QtUi::~QtUi() {
  // The key filter goes first because it reads this object's notice. The windows may already have
  // been deleted along with their owner; their guarded pointers are then null and the deletes do
  // nothing.
  delete notice_keys_;
  delete notice_;
  delete progress_;
  delete message_;
  // The override cursor belongs to the whole application and would outlive this object.
  if (busy_) QApplication::restoreOverrideCursor();
}

Answer QtUi::message_box(const ui::MessageBox& wanted) {
  QMessageBox box(owner_);
  box.setWindowTitle(to_qt(wanted.title));
  box.setText(to_qt(wanted.text));
  box.setIcon(icon_of(wanted.icon));
  const auto list = buttons_of(wanted.buttons);
  std::vector<std::pair<QAbstractButton*, Answer>> made;
  for (const auto& [answer, standard] : list) {
    QPushButton* button = box.addButton(standard);
    // Replaces Qt's own caption for the standard button with the Portuguese one.
    button->setText(button_text(answer));
    made.emplace_back(button, answer);
  }
  // default_button counts from 1 and is held to the buttons present. With YesNo, 2 selects No; 0
  // selects the first button and 5 the last.
  const auto preselected = static_cast<std::size_t>(std::clamp(wanted.default_button, 1, static_cast<int>(made.size())) - 1);
  box.setDefaultButton(static_cast<QPushButton*>(made[preselected].first));
  // Escape (and the window's close button) is Cancel where there is one, else the preselected
  // button: never a choice nobody made, such as Abort.
  box.setEscapeButton(made[preselected].first);
  for (const auto& [button, answer] : made)
    if (answer == Answer::Cancel) box.setEscapeButton(button);
  box.exec();
  for (const auto& [button, answer] : made)
    if (box.clickedButton() == button) return answer;
  // Reached only when the box ended without one of its buttons being recorded as clicked.
  return ui::default_answer(wanted);
}

void QtUi::notice(std::string_view text, ui::Milliseconds timeout) {
  // The label and its key filter are made once and reused by later notices. The label has no
  // parent, so the destructor has to delete it.
  if (!notice_) {
    notice_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    notice_->setObjectName(QStringLiteral("aviso"));
    notice_->setMargin(12);
    notice_->setFrameStyle(QFrame::Box | QFrame::Plain);
    notice_->setAutoFillBackground(true);
    notice_keys_ = new NoticeKeys(*this);
  }
  notice_->setText(to_qt(text));
  notice_->adjustSize();
  QRect area;
  if (owner_ && owner_->isVisible())
    area = owner_->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  notice_->move(area.center() - notice_->rect().center());
  notice_->show();
  notice_->raise();
  // Each notice gets its own number, which its timer remembers. If notice 1 is to last two seconds
  // and notice 2 replaces it after one, the first timer finds 2 instead of 1 and leaves the new
  // notice up.
  const unsigned generation = ++notice_generation_;
  // A timeout of zero or less starts no timer: the notice stays until a key press or clear_notice.
  // The label is the timer's context, so deleting it also drops the pending call.
  if (timeout.count() > 0)
    QTimer::singleShot(static_cast<int>(timeout.count()), notice_, [this, generation] {
      if (generation == notice_generation_) clear_notice();
    });
  QCoreApplication::processEvents();
}

void QtUi::clear_notice() {
  // Moving the number on makes timers still pending for the hidden notice do nothing.
  ++notice_generation_;
  if (notice_) notice_->hide();
}

// Returns true when a key ended the wait and false when the time ran out. Without key_ends no
// filter is installed and keys reach the windows as usual.
bool QtUi::wait(ui::Clock& clock, ui::Milliseconds duration, bool key_ends) {
  // The wait goes through the clock in short steps; between them every window repaints and its
  // timers and notices run, while the program itself does nothing else.
  constexpr ui::Milliseconds kStep{20};
  std::optional<KeyCatcher> keys;
  if (key_ends) keys.emplace();
  const auto end = clock.monotonic() + duration;
  // Events run once even when the duration is zero, so a key already queued can still end the
  // wait.
  QCoreApplication::processEvents();
  while (true) {
    // The key is checked before the time, so a press during the last step still counts as a key.
    if (keys && keys->pressed) return true;
    const auto left = end - clock.monotonic();
    if (left.count() <= 0) return false;
    // The last step is cut to what is left: 50 ms goes as 20, 20 and 10 if the clock moves only by
    // these sleeps.
    clock.sleep_for(std::min(left, kStep));
    QCoreApplication::processEvents();
  }
}

void QtUi::set_pointer(ui::Pointer pointer) {
  const bool busy = pointer == ui::Pointer::Busy;
  // Qt stacks override cursors. Ignoring a repeated request keeps one restore for each set;
  // otherwise two Busy calls would need two restores.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
  QCoreApplication::processEvents();
}

std::string QtUi::windows_path(const QString& host) const {
  // Without a path view the host path is returned as it is, only converted to the code page.
  if (!paths_) return from_qt(host);
  return platform::text::from_utf8(paths_->to_windows(std::filesystem::path(host.toStdString()))).text;
}

std::optional<std::string> QtUi::choose_file(const ui::FileChoice& choice) {
  QFileDialog dialog(owner_, to_qt(choice.prompt));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!choice.open_button.empty()) dialog.setLabelText(QFileDialog::Accept, to_qt(choice.open_button));
  if (!choice.extension.empty()) {
    // Windows names ignore case: "*.[zZ][iI][pP]".
    QString pattern = QStringLiteral("*.");
    // Only letters get a bracket pair; other characters are copied, so "db1" becomes
    // "*.[dD][bB]1".
    for (QChar c : to_qt(choice.extension))
      pattern += c.isLetter() ? QStringLiteral("[%1%2]").arg(c.toLower()).arg(c.toUpper()) : QString(c);
    dialog.setNameFilter(pattern);
  }
  if (paths_) dialog.setDirectory(QString::fromStdString(paths_->current_host().string()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return windows_path(dialog.selectedFiles().front());
}

std::optional<std::string> QtUi::choose_folder(std::string_view prompt) {
  QFileDialog dialog(owner_, to_qt(prompt));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (paths_) dialog.setDirectory(QString::fromStdString(paths_->current_host().string()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  auto folder = windows_path(dialog.selectedFiles().front());
  // A folder is returned with a closing backslash, so a file name can be appended directly.
  // "C:\DADOS" gains one, "C:\" is left alone, and an empty path stays empty.
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

std::optional<std::string> QtUi::choose_printer() {
  const QStringList names = QPrinterInfo::availablePrinterNames();
  const QString preferred = QPrinterInfo::defaultPrinterName();
  bool ok = false;
  // indexOf gives -1 when there is no default printer in the list, and max turns that into the
  // first entry. The list is editable, so the answer may be a typed name that is not in it; a
  // blank one counts as cancelled.
  QString chosen = QInputDialog::getItem(owner_, QStringLiteral("Impressora"), QStringLiteral("Impressora:"), names,
                                         std::max(0, static_cast<int>(names.indexOf(preferred))), true, &ok);
  if (!ok || chosen.trimmed().isEmpty()) return std::nullopt;
  return from_qt(chosen.trimmed());
}

void QtUi::progress(std::string_view message, double filled) {
  // The owner is read when the window is made; a later set_owner affects only the next one.
  if (!progress_) progress_ = new ProgressWindow(owner_);
  progress_->draw(to_qt(message), filled);
  // The archive work runs on this thread: this is where the windows get painted meanwhile.
  QCoreApplication::processEvents();
}

void QtUi::progress_close() {
  // Deleting the window nulls the guarded pointer and forgets the longest bar, so the next
  // progress call starts again from zero.
  delete progress_;
  QCoreApplication::processEvents();
}

void QtUi::message_window_show(std::string_view text, double bar_left) {
  if (!message_) message_ = new MessageWindow(owner_);
  message_->set_text(to_qt(text));
  message_->move_bar(bar_left);
  message_->show();
  message_->raise();
  // The caller works on this thread: this is where the window gets painted meanwhile.
  QCoreApplication::processEvents();
}

void QtUi::message_window_bar(double bar_left) {
  // The bar can move only after message_window_show has made the window.
  if (!message_) return;
  message_->move_bar(bar_left);
  QCoreApplication::processEvents();
}

void QtUi::message_window_hide() {
  // Hidden, not deleted: the next show reuses the same window with a new text and bar.
  if (message_) message_->hide();
  QCoreApplication::processEvents();
}

std::optional<std::string> QtUi::ask_password(const ui::PasswordBox& box) {
  // The dialog lives for this call only, so nothing typed is carried over to the next question.
  PasswordWindow window(box, owner_);
  return window.ask();
}

// This chooser and the ones below build their window on the stack, so each call opens a fresh one
// over the current owner.
std::optional<ui::Period> QtUi::choose_period(std::string_view caption, bool with_printer) {
  PeriodWindow window(to_qt(caption), with_printer, owner_);
  return window.ask();
}

std::optional<int> QtUi::choose_option(std::string_view caption, const std::vector<std::string>& options) {
  OptionWindow window(to_qt(caption), options, owner_);
  return window.ask();
}

std::optional<std::vector<std::string>> QtUi::choose_items(std::string_view caption,
                                                           const std::vector<std::string>& items) {
  ItemPicker window(to_qt(caption), items, owner_);
  return window.ask();
}

// The rows are passed on by reference and must stay valid until the window closes.
std::optional<std::size_t> QtUi::pick_row(const ui::Picker& picker, ui::PickerRows& rows) {
  RowPickerWindow window(picker, rows, owner_);
  return window.ask();
}

}  // namespace keldora::frontends::qt

// fontconfig, which Qt loads for its fonts, keeps its caches to the end of the process; a leak
// checker in a sanitizer build is told so (the function is not used otherwise).
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
