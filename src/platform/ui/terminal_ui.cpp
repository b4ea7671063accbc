/*
 * Carries out the UI port on a text terminal: output goes to stderr, and answers are read from
 * `/dev/tty`. Most questions pass through `read_line`, which gives nullopt without a terminal, so
 * callers fall back to a default or a cancelled choice. The progress bar and the message window
 * share one line that is redrawn in place, and its state must be closed by `end_progress_line`
 * before other text is printed. When stderr is not a terminal, `print_once` writes plain lines in
 * place of the bar.
 */
#include "platform/ui/terminal_ui.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/text/text.h"
#include "platform/ui/raw_input.h"

namespace keldora::platform::ui {
namespace {

const char* icon_label(Icon icon) {
  switch (icon) {
    case Icon::Stop: return "[erro] ";
    case Icon::Question: return "[?] ";
    case Icon::Exclamation: return "[!] ";
    case Icon::Information: return "[i] ";
    case Icon::None: return "";
  }
  return "";
}

// The letters in brackets are those `parse_answer` accepts; the two must be changed together.
std::string button_choices(Buttons b) {
  switch (b) {
    case Buttons::Ok: return "OK";
    case Buttons::OkCancel: return "(O)K/(C)ancelar";
    case Buttons::AbortRetryIgnore: return "(A)nular/(R)epetir/(I)gnorar";
    case Buttons::YesNoCancel: return "(S)im/(N)ao/(C)ancelar";
    case Buttons::YesNo: return "(S)im/(N)ao";
    case Buttons::RetryCancel: return "(R)epetir/(C)ancelar";
  }
  return "OK";
}

// Looks at the first character alone, in either case. Nullopt stands for an unknown letter or a
// button this box lacks, and makes `message_box` ask again.
std::optional<Answer> parse_answer(Buttons b, std::string_view line) {
  if (line.empty()) return std::nullopt;
  char c = text::to_upper(line[0]);
  auto allowed = [&](Answer a) -> std::optional<Answer> {
    // Finds the buttons of the box by asking for its default at positions 1 to 3. YesNo yields
    // Yes, No and, for the missing third, Yes again, so "C" finds no Cancel there.
    MessageBox probe{{}, {}, Icon::None, b, 1};
    for (int i = 1; i <= 3; ++i) {
      probe.default_button = i;
      if (default_answer(probe) == a) return a;
    }
    return std::nullopt;
  };
  switch (c) {
    case 'O': return allowed(Answer::Ok);
    case 'C': return allowed(Answer::Cancel);
    case 'A': return allowed(Answer::Abort);
    case 'R': return allowed(Answer::Retry);
    case 'I': return allowed(Answer::Ignore);
    case 'S': case 'Y': return allowed(Answer::Yes);
    case 'N': return allowed(Answer::No);
    default: return std::nullopt;
  }
}

void put(std::string_view cp1252) {
  auto s = text::to_utf8(cp1252);
  std::fwrite(s.data(), 1, s.size(), stderr);
}

}  // namespace

// Two separate questions: stderr decides whether a line can be redrawn, stdin whether anyone can
// answer. With stdin redirected, `/dev/tty` is not opened even if there is one.
TerminalUi::TerminalUi() : progress_redrawn_(isatty(STDERR_FILENO) == 1) {
  if (isatty(STDIN_FILENO)) tty_ = open("/dev/tty", O_RDONLY | O_CLOEXEC);
}

TerminalUi::~TerminalUi() {
  end_progress_line();
  if (tty_ >= 0) close(tty_);
}

// Ends a bar still standing on its line, so that the next text starts on a new one. Forgetting the
// message lets the same text be printed again in a log, and forgetting the width spares the next
// bar needless padding.
void TerminalUi::end_progress_line() {
  if (progress_open_ && progress_redrawn_) std::fputs("\n", stderr);
  progress_open_ = false;
  progress_width_ = 0;
  progress_message_.clear();
}

// Nullopt means no terminal. If the input ends or fails, what was read so far comes back, possibly
// empty, which callers take as the default or a cancel.
std::optional<std::string> TerminalUi::read_line(std::string_view prompt) {
  if (tty_ < 0) return std::nullopt;
  put(prompt);
  std::fflush(stderr);
  std::string line;
  char c;
  while (read(tty_, &c, 1) == 1 && c != '\n') line += c;
  return text::from_utf8(line).text;
}

Answer TerminalUi::message_box(const MessageBox& box) {
  end_progress_line();
  std::string out = "\n";
  if (!box.title.empty()) out += "== " + box.title + " ==\n";
  out += icon_label(box.icon) + box.text + "\n";
  put(out);
  Answer fallback = default_answer(box);
  // With a single button there is nothing to choose: Enter merely holds the text on screen, and
  // without a terminal the call returns at once.
  if (box.buttons == Buttons::Ok) {
    if (tty_ >= 0) read_line("[Enter] ");
    return Answer::Ok;
  }
  while (true) {
    auto line = read_line(button_choices(box.buttons) + "? ");
    if (!line) {
      put("(sem terminal: resposta padrao)\n");
      return fallback;
    }
    // Enter alone takes the default button. Since ended input also gives an empty line, it cannot
    // keep this loop going.
    if (line->empty()) return fallback;
    if (auto a = parse_answer(box.buttons, *line)) return *a;
  }
}

void TerminalUi::notice(std::string_view text, Milliseconds) {
  end_progress_line();
  put(std::string("* ") + std::string(text) + "\n");
}

// A notice is an ordinary printed line here, with no timeout, so there is nothing to take away.
void TerminalUi::clear_notice() {}

bool TerminalUi::wait(Clock& clock, Milliseconds duration, bool key_ends) {
  if (!key_ends || tty_ < 0) {
    clock.sleep_for(duration);
    return false;
  }
  // The end is fixed on the monotonic clock, so setting the system time does not stretch or
  // shorten the wait. If `poll` returns early without input, the loop waits for what is left.
  auto end = clock.monotonic() + duration;
  while (true) {
    auto left = end - clock.monotonic();
    if (left.count() <= 0) return false;
    pollfd p{tty_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) > 0 && (p.revents & POLLIN)) {
      char buf[64];
      // Takes the pending input, up to 64 bytes, so that it does not answer the next question.
      [[maybe_unused]] auto n = read(tty_, buf, sizeof buf);
      return true;
    }
  }
}

void TerminalUi::set_pointer(Pointer) {}

std::optional<std::string> TerminalUi::choose_file(const FileChoice& choice) {
  auto line = read_line(choice.prompt + " ");
  if (!line || line->empty()) return std::nullopt;
  return line;
}

std::optional<std::string> TerminalUi::choose_folder(std::string_view prompt) {
  auto line = read_line(std::string(prompt) + " ");
  if (!line || line->empty()) return std::nullopt;
  return line;
}

// The first date that is missing, unreadable or empty cancels the whole choice; the remaining
// questions are then not asked.
std::optional<Period> TerminalUi::choose_period(std::string_view caption, bool with_printer) {
  auto first = read_line(std::string(caption) + text::lit(" - data inicial (dd/mm/aaaa): "));
  auto d1 = first ? Date::parse_day_first(*first) : std::nullopt;
  if (!d1 || d1->empty()) return std::nullopt;
  auto last = read_line(text::lit("Data final (dd/mm/aaaa): "));
  auto d2 = last ? Date::parse_day_first(*last) : std::nullopt;
  if (!d2 || d2->empty()) return std::nullopt;
  Period p{*d1, *d2, {}};
  if (with_printer) p.printer = read_line("Impressora fiscal (vazio: a deste computador): ").value_or(std::string());
  return p;
}

std::optional<int> TerminalUi::choose_option(std::string_view caption, const std::vector<std::string>& options) {
  std::string prompt = std::string(caption) + "\n";
  for (std::size_t i = 0; i < options.size(); ++i) prompt += std::to_string(i + 1) + ") " + options[i] + "\n";
  auto line = read_line(prompt + text::lit("Opção: "));
  if (!line) return std::nullopt;
  int n = 0;
  for (char c : text::trim(*line)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    // Stops long before `int` overflows: `n` is at most 1000000 ahead of a step, so it reaches at
    // most 10000009.
    if (n > 1000000) return std::nullopt;
  }
  // Also catches a blank line, which leaves `n` at 0. The number returned counts from 1, as in the
  // list shown.
  if (n < 1 || static_cast<std::size_t>(n) > options.size()) return std::nullopt;
  return n;
}

std::optional<std::vector<std::string>> TerminalUi::choose_items(std::string_view caption,
                                                                 const std::vector<std::string>& items) {
  std::string prompt = std::string(caption) + "\n";
  for (const auto& item : items) prompt += "  " + item + "\n";
  auto line = read_line(prompt + text::lit("Códigos separados por vírgula (vazio: cancela): "));
  if (!line || text::trim(*line).empty()) return std::nullopt;
  std::vector<std::string> chosen;
  std::string_view rest = *line;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    // Without a comma `find` gives `npos`, and `substr` then takes all that is left. "3, 7,,12"
    // becomes "3", "7" and "12"; the codes are returned as typed, not compared with `items`.
    auto piece = text::trim(rest.substr(0, comma));
    if (!piece.empty()) chosen.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return chosen;
}

std::optional<std::string> TerminalUi::choose_printer() {
  auto line = read_line("Impressora: ");
  if (!line || line->empty()) return std::nullopt;
  return line;
}

// True means the message has been dealt with as plain text; false tells the caller to draw the
// line itself.
bool TerminalUi::print_once(std::string_view message) {
  if (progress_redrawn_) return false;
  // A log or a pipe gets each message once, not every redrawing of the bar.
  if (progress_open_ && message == progress_message_) return true;
  progress_open_ = true;
  progress_message_ = std::string(message);
  put(progress_message_ + "\n");
  std::fflush(stderr);
  return true;
}

void TerminalUi::draw_line(std::string line) {
  // A shorter line than the one drawn before blanks out what would be left of it.
  std::size_t drawn = line.size();
  // If 60 characters were drawn and 52 follow, 8 blanks cover the rest. The width kept is the
  // widest so far, until the line is closed.
  if (progress_open_ && line.size() < progress_width_) line.append(progress_width_ - line.size(), ' ');
  progress_width_ = std::max(progress_width_, drawn);
  put("\r" + line);
  std::fflush(stderr);
  progress_open_ = true;
}

void TerminalUi::progress(std::string_view message, double filled) {
  if (print_once(message)) return;
  constexpr int kWidth = 40;
  // Held within 0 to 100 before rounding, since a negative count cast to `size_t` would ask for a
  // huge string. 33 gives 13.2, hence 13 cells.
  int cells = static_cast<int>(std::lround(kWidth * (filled < 0 ? 0 : filled > 100 ? 100 : filled) / 100));
  draw_line(std::string(message) + "  0 [" + std::string(static_cast<std::size_t>(cells), '#') +
            std::string(static_cast<std::size_t>(kWidth - cells), ' ') + "] 100%");
}

namespace {

// The message text and the part of the bar inside its track, 40 cells wide.
std::string message_line(std::string_view text, double bar_left) {
  const int width = 40;
  // Scales track units to cells and clamps them, so a bar partly or wholly outside the track is
  // cut at its edges. Half the track width gives cell 20.
  auto cell = [width](double units) {
    return std::clamp(static_cast<int>(std::lround(units * width / kMessageTrackWidth)), 0, width);
  };
  const int from = cell(bar_left), to = std::max(from, cell(bar_left + kMessageBarWidth));
  std::string track(static_cast<std::size_t>(width), ' ');
  std::fill(track.begin() + from, track.begin() + to, '#');
  return std::string(text) + "  [" + track + "]";
}

}  // namespace

void TerminalUi::message_window_show(std::string_view text, double bar_left) {
  message_shown_ = true;
  // Kept because later moves of the bar bring a position without the text.
  message_text_ = std::string(text);
  if (print_once(message_text_)) return;
  draw_line(message_line(message_text_, bar_left));
}

void TerminalUi::message_window_bar(double bar_left) {
  // Moves before the window is shown are ignored, and a log gets none of them.
  if (!message_shown_ || !progress_redrawn_) return;
  draw_line(message_line(message_text_, bar_left));
}

void TerminalUi::message_window_hide() {
  // Without this test, hiding a window that is not shown would end a line belonging to `progress`.
  if (!message_shown_) return;
  message_shown_ = false;
  message_text_.clear();
  end_progress_line();
}

void TerminalUi::progress_close() { end_progress_line(); }

namespace {

// In UTF-8 the bytes after the first have the form 10xxxxxx: A3 masked with C0 gives 80.
bool utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Reads byte by byte with echo off and shows one star per character. `raw` restores the terminal
// on every way out; Escape, Ctrl+C, Ctrl+D and ended input give nullopt and drop what was typed.
std::optional<std::string> TerminalUi::ask_password(const PasswordBox& box) {
  end_progress_line();
  if (tty_ < 0) return std::nullopt;
  RawInput raw(tty_);
  // A terminal whose echo cannot be switched off would show the password: no window then.
  if (!raw.active()) return std::nullopt;
  std::string out = "\n";
  if (!box.title.empty()) out += "== " + box.title + " ==\n";
  if (!box.label.empty()) out += box.label + "\n";
  put(out + "> ");
  std::fflush(stderr);
  // UTF-8 bytes as typed; `characters` counts what the box holds.
  std::string typed;
  std::size_t characters = 0;
  bool taking = false;  // the character being read is kept (the box was not full)
  unsigned char c;
  while (true) {
    if (read(tty_, &c, 1) != 1) return std::nullopt;
    if (c == '\r' || c == '\n') break;
    if (c == 0x1B || c == 0x03 || c == 0x04) {
      put("\n");
      return std::nullopt;
    }
    if (c == 0x7F || c == 0x08) {
      if (characters == 0) continue;
      while (!typed.empty() && utf8_continuation(static_cast<unsigned char>(typed.back()))) typed.pop_back();
      // The loop above removed the continuation bytes; this takes the first byte. For "ã", C3 A3,
      // A3 goes there and C3 here, and the count falls by one.
      if (!typed.empty()) typed.pop_back();
      --characters;
      put("\b \b");
      std::fflush(stderr);
      continue;
    }
    // Follows the fate of its first byte: kept if that was kept, dropped if the box was full.
    // Otherwise a refused character would leave stray bytes behind.
    if (utf8_continuation(c)) {
      if (taking) typed += static_cast<char>(c);
      continue;
    }
    if (c < 0x20) continue;
    taking = box.max_length == 0 || characters < box.max_length;
    if (!taking) continue;
    typed += static_cast<char>(c);
    ++characters;
    put("*");
    std::fflush(stderr);
  }
  put("\n");
  // The limit is applied once more after conversion, together with upper case, by the same
  // function the scripted UI uses.
  return fit_password(box, text::from_utf8(typed).text);
}

}  // namespace keldora::platform::ui
