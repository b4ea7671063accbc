// The row picker of the terminal UI: a screen of rows under the captions, read from the rows only
// as far as shown; or, without a terminal, a line read from standard input.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/text/text.h"
#include "platform/ui/raw_input.h"
#include "platform/ui/terminal_ui.h"

namespace keldora::platform::ui {
namespace {

// Text stays in cp1252 up to this point, where one byte is one character and widths can be counted
// in bytes. The escape sequences are ASCII and pass through unchanged.
void put(std::string_view cp1252) {
  auto s = text::to_utf8(cp1252);
  std::fwrite(s.data(), 1, s.size(), stderr);
}

enum class Key { None, Up, Down, Left, Right, PageUp, PageDown, Home, End, Enter, Escape, Tab, Backspace, Char };

struct Press {
  Key key = Key::None;
  std::string typed;  // Char: the bytes of one character as the terminal sent them (UTF-8)
};

// False on a timeout, an error or a closed input; `c` may be used only after true.
bool byte_within(int fd, unsigned char& c, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, milliseconds) <= 0 || !(p.revents & POLLIN)) return false;
  return read(fd, &c, 1) == 1;
}

// One key from the terminal; an Escape not followed at once by the rest of a sequence is the
// Escape key itself.
std::optional<Press> read_key(int fd) {
  unsigned char c;
  // End of input or a failed read gives nullopt, on which `pick_row` closes the window.
  if (read(fd, &c, 1) != 1) return std::nullopt;
  if (c == '\r' || c == '\n') return Press{Key::Enter, {}};
  if (c == '\t') return Press{Key::Tab, {}};
  if (c == 0x7F || c == 0x08) return Press{Key::Backspace, {}};
  // `RawInput` switches signal keys off, so Ctrl+C and Ctrl+D arrive as the bytes 3 and 4. They
  // close the window as Escape does, which lets the terminal be restored.
  if (c == 0x03 || c == 0x04) return Press{Key::Escape, {}};
  if (c == 0x1B) {
    unsigned char b;
    if (!byte_within(fd, b, 50)) return Press{Key::Escape, {}};
    if (b != '[' && b != 'O') return Press{Key::Escape, {}};
    std::string seq;
    // Collects up to the final letter or `~`: Up sends 1B 5B 41 and leaves "A", Page Up ends as
    // "5~". Unknown sequences are read to their end as well, so that their tail is not taken for
    // typed text.
    while (byte_within(fd, c, 50)) {
      seq += static_cast<char>(c);
      if ((c >= 'A' && c <= 'Z') || c == '~') break;
    }
    if (seq == "A") return Press{Key::Up, {}};
    if (seq == "B") return Press{Key::Down, {}};
    if (seq == "C") return Press{Key::Right, {}};
    if (seq == "D") return Press{Key::Left, {}};
    if (seq == "5~") return Press{Key::PageUp, {}};
    if (seq == "6~") return Press{Key::PageDown, {}};
    if (seq == "H" || seq == "1~" || seq == "7~") return Press{Key::Home, {}};
    if (seq == "F" || seq == "4~" || seq == "8~") return Press{Key::End, {}};
    if (seq == "Z") return Press{Key::Left, {}};  // Shift+Tab
    return Press{Key::None, {}};
  }
  if (c < 0x20) return Press{Key::None, {}};
  // The first byte tells how many follow: "ã" comes as C3 A3, and C3 masked with E0 is C0, so one
  // more byte is awaited.
  Press p{Key::Char, std::string(1, static_cast<char>(c))};
  // The rest of a UTF-8 character.
  int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
  while (more-- > 0 && byte_within(fd, c, 50)) p.typed += static_cast<char>(c);
  return p;
}

// Returns exactly `width` characters, cut or padded. The cut comes first, which keeps `width -
// s.size()` from going below zero.
std::string fit(std::string_view cell, std::size_t width) {
  std::string s(cell.substr(0, width));
  s.append(width - s.size(), ' ');
  return s;
}

// Draws the whole picker anew for each key. It keeps references to the picker and the rows, so
// both must outlive it.
class Screen {
 public:
  Screen(const Picker& picker, PickerRows& rows) : picker_(picker), rows_(rows) {
    winsize w{};
    // An unknown or very small size keeps 24 by 80. The minimum of 6 lines also protects `page`,
    // whose unsigned subtraction would wrap below 4.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_row >= 6 && w.ws_col >= 20) {
      height_ = w.ws_row;
      width_ = w.ws_col;
    }
  }

  std::size_t page() const { return height_ - 4; }  // title, captions, rule, status line

  void draw(std::size_t current, std::size_t top, std::size_t sort, const std::string& search,
            const std::string& note) {
    std::vector<std::vector<std::string>> shown;
    // Asks for the visible rows alone, and for `has_row` before `row`, so a long result is not
    // read through.
    for (std::size_t i = top; i < top + page() && rows_.has_row(i); ++i) shown.push_back(rows_.row(i));
    // Each column as wide as its caption and the cells on screen, at most 30.
    std::vector<std::size_t> widths(picker_.captions.size(), 1);
    // The 2 extra characters leave room for the brackets that mark the sorted column, or the
    // blanks in their place.
    for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = std::max<std::size_t>(picker_.captions[c].size() + 2, 3);
    for (const auto& r : shown)
      for (std::size_t c = 0; c < r.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], r[c].size());
    for (auto& w : widths) w = std::min<std::size_t>(w, 30);

    std::string out = "\x1b[H\x1b[2J";
    out += line(picker_.title.empty() ? "Pesquisa" : picker_.title) + "\r\n";
    std::string captions;
    for (std::size_t c = 0; c < widths.size(); ++c)
      captions += fit(c == sort ? "[" + picker_.captions[c] + "]" : " " + picker_.captions[c] + " ", widths[c]) + " ";
    out += line(captions) + "\r\n" + std::string(std::min<std::size_t>(width_ - 1, captions.size()), '-') + "\r\n";
    for (std::size_t i = 0; i < shown.size(); ++i) {
      std::string cells;
      for (std::size_t c = 0; c < widths.size(); ++c)
        cells += fit(c < shown[i].size() ? shown[i][c] : std::string(), widths[c]) + " ";
      const bool here = top + i == current;
      // The reverse-video codes are added outside `line`, so the cut neither counts them nor drops
      // the one that switches it off.
      out += (here ? "\x1b[7m" : "") + line(cells) + (here ? "\x1b[0m" : "") + "\r\n";
    }
    // Fills a short page so that the status line stays on the last line. That line has no line
    // end, which would scroll the title away.
    for (std::size_t i = shown.size(); i < page(); ++i) out += "\r\n";
    out += line(text::lit("Procurar: ") + search + (note.empty() ? "" : "  (" + note + ")") +
                "   Enter escolhe, Esc fecha, <- -> ordem");
    put(out);
    std::fflush(stderr);
  }

 private:
  // Stops one column short of the edge, so that a full line does not wrap and push the rest down.
  std::string line(std::string_view s) const { return std::string(s.substr(0, width_ - 1)); }
  const Picker& picker_;
  PickerRows& rows_;
  std::size_t height_ = 24;
  std::size_t width_ = 80;
};

}  // namespace

// Keeps the selected row, the first row shown and the sorted column, redraws, then applies one
// key. The result is a row index in the order in force when Enter was pressed; with no rows, the
// window closes at once with nullopt.
std::optional<std::size_t> TerminalUi::pick_row(const Picker& picker, PickerRows& rows) {
  end_progress_line();
  if (tty_ < 0) return pick_row_by_line(picker, rows);
  RawInput raw(tty_);
  if (!raw.active()) return pick_row_by_line(picker, rows);
  Screen screen(picker, rows);
  put("\x1b[?1049h\x1b[?25l");  // a screen of its own, no cursor; both given back at the end
  std::size_t current = 0, top = 0, sort = 0;
  std::string search, note;
  std::optional<std::size_t> chosen;
  bool open = rows.has_row(0);
  while (open) {
    if (current < top) top = current;
    // Scrolls just far enough: with a page of 20, moving to row 20 from a top of 0 gives a top of
    // 1.
    if (current >= top + screen.page()) top = current + 1 - screen.page();
    screen.draw(current, top, sort, search, note);
    // Cleared once drawn, so a note lasts until the next key.
    note.clear();
    auto press = read_key(tty_);
    if (!press) break;
    switch (press->key) {
      case Key::Up: if (current > 0) --current; break;
      case Key::Down: if (rows.has_row(current + 1)) ++current; break;
      case Key::PageUp: current = current > screen.page() ? current - screen.page() : 0; break;
      case Key::PageDown:
        // Steps row by row to stop at the last one without asking for the total, which End alone
        // needs.
        for (std::size_t i = 0; i < screen.page() && rows.has_row(current + 1); ++i) ++current;
        break;
      case Key::Home: current = 0; break;
      case Key::End: current = std::max<std::size_t>(rows.count(), 1) - 1; break;
      case Key::Left: case Key::Right: case Key::Tab: {
        const std::size_t n = picker.captions.size();
        const bool back = press->key == Key::Left;
        // Tries the other columns in turn until one accepts an order. With 4 columns and `sort` 0,
        // going back tries 3, 2, 1 and going forward 1, 2, 3. Adding `n` before subtracting keeps
        // the unsigned value from wrapping.
        for (std::size_t step = 1; step < n; ++step) {
          std::size_t column = back ? (sort + n - step) % n : (sort + step) % n;
          if (rows.order_by(column)) {
            sort = column;
            // Row numbers mean other rows under the new order, and the search text belonged to the
            // old column, so all three start over.
            current = top = 0;
            search.clear();
            break;
          }
        }
        break;
      }
      case Key::Backspace:
        if (!search.empty()) search.pop_back();
        break;
      case Key::Char: {
        // The text grows only if some row matches. With "Ma" found and "x" matching nothing, the
        // search stays "Ma" and the note shows "Max".
        std::string attempt = search + text::from_utf8(press->typed).text;
        if (auto found = rows.find(sort, attempt, 0)) {
          search = attempt;
          current = *found;
        } else {
          note = text::lit("não encontrado: ") + attempt;
        }
        break;
      }
      case Key::Enter: chosen = current; open = false; break;
      case Key::Escape: open = false; break;
      case Key::None: break;
    }
  }
  // Undoes the two switches made at the start. `raw` is still alive here and restores the input
  // mode on return.
  put("\x1b[?25h\x1b[?1049l");
  std::fflush(stderr);
  return chosen;
}

// Without a terminal: the first screen is listed with numbers; a line read from standard input
// chooses, by its number or by the first row whose first column begins with it. An empty line
// or the end of the input closes the window.
std::optional<std::size_t> TerminalUi::pick_row_by_line(const Picker& picker, PickerRows& rows) {
  constexpr std::size_t kListed = 20;
  std::string out = "\n== " + (picker.title.empty() ? std::string("Pesquisa") : picker.title) + " ==\n    ";
  for (const auto& c : picker.captions) out += c + " | ";
  out += "\n";
  for (std::size_t i = 0; i < kListed && rows.has_row(i); ++i) {
    out += std::to_string(i + 1) + ") ";
    for (const auto& cell : rows.row(i)) out += std::string(text::rtrim(cell)) + " | ";
    out += "\n";
  }
  put(out);
  while (true) {
    put(text::lit("Número da linha ou texto a procurar (vazio: fecha): "));
    std::fflush(stderr);
    std::string line;
    char c;
    // Reads byte by byte, without buffering, so that whatever follows the line stays in the input
    // for the next reader.
    while (read(STDIN_FILENO, &c, 1) == 1) {
      if (c == '\n') break;
      line += c;
    }
    std::string typed(text::trim(text::from_utf8(line).text));
    if (typed.empty()) {
      put("\n");
      return std::nullopt;
    }
    // Fewer than 10 digits keeps `stoul` in range; longer digit strings are searched as text. "3"
    // gives index 2, while a short number with no such row is refused, not searched.
    if (std::all_of(typed.begin(), typed.end(), [](char d) { return d >= '0' && d <= '9'; }) && typed.size() < 10) {
      std::size_t n = std::stoul(typed);
      if (n >= 1 && rows.has_row(n - 1)) return n - 1;
    } else if (auto found = rows.find(0, typed, 0)) {
      return found;
    }
    put(text::lit("Nada encontrado.\n"));
  }
}

}  // namespace keldora::platform::ui
