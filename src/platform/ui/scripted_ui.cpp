/*
 * Plays the person at the screen from queues filled in advance. A window shown through
 * `ScriptedUi` adds an event to the transcript and takes the front of its queue; an empty queue
 * means the default button for a message box and a cancelled window elsewhere. Waits are numbered
 * as they start, which is how a scripted key press finds its wait. `default_answer` and
 * `fit_password` are free functions shared with the terminal UI, so both settle defaults and
 * password limits alike.
 */
#include "platform/ui/scripted_ui.h"

#include <algorithm>
#include <utility>

#include "platform/text/text.h"

namespace keldora::platform::ui {

namespace {
UiEvent event(UiEvent::Kind kind) {
  UiEvent e;
  e.kind = kind;
  return e;
}
}  // namespace

// The lists hold the buttons in the order that `default_button` counts them, from 1.
// `parse_answer` of the terminal UI also walks this order to learn which buttons a box has, so a
// change here changes what can be typed there.
Answer default_answer(const MessageBox& box) {
  static constexpr Answer kOk[] = {Answer::Ok};
  static constexpr Answer kOkCancel[] = {Answer::Ok, Answer::Cancel};
  static constexpr Answer kAri[] = {Answer::Abort, Answer::Retry, Answer::Ignore};
  static constexpr Answer kYnc[] = {Answer::Yes, Answer::No, Answer::Cancel};
  static constexpr Answer kYn[] = {Answer::Yes, Answer::No};
  static constexpr Answer kRc[] = {Answer::Retry, Answer::Cancel};
  auto pick = [&](const auto& list) {
    std::size_t n = std::size(list);
    // For YesNoCancel, 2 gives index 1, which is No; 0 or 4 lies outside the list and falls back
    // to index 0, Yes. The lower bound is tested before the cast, as a negative number would turn
    // into a huge unsigned one.
    std::size_t i = box.default_button >= 1 && static_cast<std::size_t>(box.default_button) <= n
                        ? static_cast<std::size_t>(box.default_button) - 1 : 0;
    return list[i];
  };
  switch (box.buttons) {
    case Buttons::Ok: return pick(kOk);
    case Buttons::OkCancel: return pick(kOkCancel);
    case Buttons::AbortRetryIgnore: return pick(kAri);
    case Buttons::YesNoCancel: return pick(kYnc);
    case Buttons::YesNo: return pick(kYn);
    case Buttons::RetryCancel: return pick(kRc);
  }
  return Answer::Ok;
}

MessageBox information(std::string text, std::string title) {
  return {std::move(text), std::move(title), Icon::Information, Buttons::Ok, 1};
}

// The default is button 2, No, so a question left unanswered does not count as consent.
MessageBox question(std::string text, std::string title) {
  return {std::move(text), std::move(title), Icon::Question, Buttons::YesNo, 2};
}

// A `max_length` of 0 means no limit. With 4 and `upper_case`, "segredo" is cut to "segr" and
// becomes "SEGR".
std::string fit_password(const PasswordBox& box, std::string_view typed) {
  std::string out(box.max_length > 0 ? typed.substr(0, box.max_length) : typed);
  return box.upper_case ? text::upper(out) : out;
}

// Stored as an absolute wait number: after three waits, `after_waits` 0 gives 3, the number the
// next wait will take.
void ScriptedUi::press_key_during_wait(std::size_t after_waits, Milliseconds at) {
  key_presses_.push_back({waits_ + after_waits, at});
}

Answer ScriptedUi::message_box(const MessageBox& box) {
  // Runs before the queue is looked at, so the callback can still queue the answer to this very
  // box.
  if (on_box) on_box(box);
  Answer a = default_answer(box);
  if (!answers_.empty()) {
    // Taken as queued, without a check that the box has such a button.
    a = answers_.front();
    answers_.pop_front();
  }
  UiEvent e = event(UiEvent::Kind::MessageBox);
  e.box = box;
  e.answer = a;
  transcript_.push_back(std::move(e));
  return a;
}

void ScriptedUi::notice(std::string_view text, Milliseconds timeout) {
  UiEvent e = event(UiEvent::Kind::Notice);
  e.text = std::string(text);
  e.duration = timeout;
  transcript_.push_back(std::move(e));
}

void ScriptedUi::clear_notice() { transcript_.push_back(event(UiEvent::Kind::ClearNotice)); }

bool ScriptedUi::wait(Clock& clock, Milliseconds duration, bool key_ends) {
  // Waits that no key can end are counted as well, and `clear` does not reset the count. Scripts
  // must include them when they work out `after_waits`.
  std::size_t index = waits_++;
  UiEvent e = event(UiEvent::Kind::Wait);
  e.duration = duration;
  Milliseconds slept = duration;
  // A press 3000 ms into a 10000 ms wait sleeps 3000 and reports the key. A press at exactly 10000
  // comes too late. If several presses match the same wait, the last one added decides.
  for (const auto& k : key_presses_)
    if (k.wait_index == index && key_ends && k.at < duration) {
      slept = k.at;
      e.key_pressed = true;
    }
  clock.sleep_for(slept);
  bool pressed = e.key_pressed;
  transcript_.push_back(std::move(e));
  return pressed;
}

void ScriptedUi::set_pointer(Pointer pointer) {
  UiEvent e = event(UiEvent::Kind::Pointer);
  e.pointer = pointer;
  transcript_.push_back(std::move(e));
}

// Files, folders and printers share this one queue, so their answers must be queued in the order
// the windows open. A queued nullopt cancels one window and leaves later answers in place.
std::optional<std::string> ScriptedUi::next_choice() {
  if (choices_.empty()) return std::nullopt;
  auto c = std::move(choices_.front());
  choices_.pop_front();
  return c;
}

std::optional<std::string> ScriptedUi::choose_file(const FileChoice& choice) {
  UiEvent e = event(UiEvent::Kind::FileChoice);
  e.text = choice.prompt;
  transcript_.push_back(std::move(e));
  return next_choice();
}

std::optional<std::string> ScriptedUi::choose_folder(std::string_view prompt) {
  UiEvent e = event(UiEvent::Kind::FolderChoice);
  e.text = std::string(prompt);
  transcript_.push_back(std::move(e));
  return next_choice();
}

// These base versions behave like a cancelled window, so a UI that does not override them still
// gives callers a valid result.
std::optional<Period> Ui::choose_period(std::string_view, bool) { return std::nullopt; }
std::optional<int> Ui::choose_option(std::string_view, const std::vector<std::string>&) { return std::nullopt; }
std::optional<std::vector<std::string>> Ui::choose_items(std::string_view, const std::vector<std::string>&) {
  return std::nullopt;
}

std::optional<Period> ScriptedUi::choose_period(std::string_view caption, bool) {
  UiEvent e = event(UiEvent::Kind::PeriodChoice);
  e.text = std::string(caption);
  transcript_.push_back(std::move(e));
  if (periods_.empty()) return std::nullopt;
  auto p = std::move(periods_.front());
  periods_.pop_front();
  return p;
}

std::optional<int> ScriptedUi::choose_option(std::string_view caption, const std::vector<std::string>&) {
  UiEvent e = event(UiEvent::Kind::OptionChoice);
  e.text = std::string(caption);
  transcript_.push_back(std::move(e));
  if (options_.empty()) return std::nullopt;
  auto o = options_.front();
  options_.pop_front();
  return o;
}

std::optional<std::vector<std::string>> ScriptedUi::choose_items(std::string_view caption,
                                                                 const std::vector<std::string>&) {
  UiEvent e = event(UiEvent::Kind::ItemsChoice);
  e.text = std::string(caption);
  transcript_.push_back(std::move(e));
  if (items_.empty()) return std::nullopt;
  const bool cancelled = !items_.front().has_value();
  // Copied out before the pop, which destroys the front element. An empty selection stays distinct
  // from a cancelled window.
  std::vector<std::string> chosen = cancelled ? std::vector<std::string>() : *items_.front();
  items_.pop_front();
  if (cancelled) return std::nullopt;
  return chosen;
}

std::optional<std::size_t> Ui::pick_row(const Picker&, PickerRows&) { return std::nullopt; }

std::optional<std::size_t> ScriptedUi::pick_row(const Picker& picker, PickerRows& rows) {
  UiEvent e = event(UiEvent::Kind::RowPick);
  e.text = picker.title;
  e.captions = picker.captions;
  // `exchange` empties the request, so it acts on this picker alone. Sorting comes before the rows
  // are read: the transcript and the scripted row number both refer to the new order.
  if (sort_column_) e.sorted = rows.order_by(*std::exchange(sort_column_, std::nullopt));
  for (std::size_t i = 0; i < kScreenRows && rows.has_row(i); ++i) e.rows.push_back(rows.row(i));
  transcript_.push_back(std::move(e));
  if (picks_.empty()) return std::nullopt;
  auto chosen = picks_.front();
  picks_.pop_front();
  // A scripted row beyond the end counts as Escape, so the caller does not get an index that has
  // no row.
  if (chosen && !rows.has_row(*chosen)) return std::nullopt;
  return chosen;
}

std::optional<std::string> ScriptedUi::choose_printer() {
  transcript_.push_back(event(UiEvent::Kind::PrinterChoice));
  return next_choice();
}

void ScriptedUi::progress(std::string_view message, double filled) {
  UiEvent e = event(UiEvent::Kind::Progress);
  e.text = std::string(message);
  e.filled = filled;
  transcript_.push_back(std::move(e));
}

void ScriptedUi::progress_close() { transcript_.push_back(event(UiEvent::Kind::ProgressClose)); }

void ScriptedUi::message_window_show(std::string_view text, double bar_left) {
  UiEvent e = event(UiEvent::Kind::MessageWindowShow);
  e.text = std::string(text);
  e.bar_left = bar_left;
  transcript_.push_back(std::move(e));
}

void ScriptedUi::message_window_bar(double bar_left) {
  UiEvent e = event(UiEvent::Kind::MessageWindowBar);
  e.bar_left = bar_left;
  transcript_.push_back(std::move(e));
}

void ScriptedUi::message_window_hide() { transcript_.push_back(event(UiEvent::Kind::MessageWindowHide)); }

std::optional<std::string> ScriptedUi::ask_password(const PasswordBox& box) {
  std::optional<std::string> typed;
  if (!passwords_.empty()) {
    typed = std::move(passwords_.front());
    passwords_.pop_front();
  }
  UiEvent e = event(UiEvent::Kind::Password);
  e.password = box;
  // The event tells only how the window was closed; the typed text goes to the caller and stays
  // out of the transcript.
  e.answer = typed ? Answer::Ok : Answer::Cancel;
  transcript_.push_back(std::move(e));
  if (!typed) return std::nullopt;
  return fit_password(box, *typed);
}

std::vector<MessageBox> ScriptedUi::boxes() const {
  std::vector<MessageBox> out;
  for (const auto& e : transcript_)
    if (e.kind == UiEvent::Kind::MessageBox) out.push_back(e.box);
  return out;
}

}  // namespace keldora::platform::ui
