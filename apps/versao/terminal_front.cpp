/*
 * Shows the update window and the settings window as text on a terminal. `run` attaches itself to
 * the form as its view, so changes in the form come back through `changed` and are printed, while
 * lines typed by the user are turned into the form's click methods. `open_` marks the time during
 * which a form is shown, and both `changed` and `topmost_title` depend on it. The settings window
 * is a plain sequence of questions, one for each box, with echo switched off for masked ones.
 */
#include "terminal_front.h"

#include <termios.h>
#include <optional>
#include <unistd.h>

#include "platform/text/text.h"
#include "updater/window/formconfigurar.h"

namespace keldora::updater {

using platform::text::lit;

void TerminalFront::put(std::string_view cp1252) {
  auto utf8 = platform::text::to_utf8(cp1252);
  std::fwrite(utf8.data(), 1, utf8.size(), out_);
  // Prompts end without a newline, so they could stay in the buffer while input is awaited.
  std::fflush(out_);
}

// Empty before and after `run`, and also as soon as the form is destroyed. `sairdosistema` relies
// on this to decide whether the loop may end.
std::string TerminalFront::topmost_title() const {
  return open_ && !open_->destroyed() ? lit(kTitulo) : std::string();
}

void TerminalFront::draw(const FORMVERSAO& form) {
  const auto& c = form.controls();
  put("== " + lit(kTitulo) + " ==\n");
  put(lit("Programa: ") + form.detectado + "\n");
  put(lit("Caminho: ") + c.caminho + "\n");
  put(lit("Ultima atualização: ") + (c.ult_atu.empty() ? std::string() : c.ult_atu.to_text_24h()) + "\n");
  if (!c.status.empty()) put(lit("Status: ") + c.status + "\n");
}

void TerminalFront::changed(const FORMVERSAO& form, FormVersaoControl control) {
  if (!open_) return;  // drawn whole when the loop starts
  const auto& c = form.controls();
  switch (control) {
    case FormVersaoControl::all: draw(form); break;
    case FormVersaoControl::caminho: put(lit("Caminho: ") + c.caminho + "\n"); break;
    case FormVersaoControl::status:
      if (!c.status.empty()) put(lit("Status: ") + c.status + "\n");
      break;
    case FormVersaoControl::statusTimer:
      // The carriage return writes each new timer text over the previous one on the same line; an
      // empty text ends that line.
      put(c.statusTimer.empty() ? std::string("\n") : "\r" + c.statusTimer);
      break;
    case FormVersaoControl::ult_atu:
      put(lit("Ultima atualização: ") + c.ult_atu.to_text_24h() + "\n");
      break;
    case FormVersaoControl::lstStatus: break;  // hidden
  }
}

void TerminalFront::run(FORMVERSAO& form) {
  // Set before the view is attached and `Show` is called, because `changed` drops everything while
  // this is null.
  open_ = &form;
  form.set_view(this);
  form.Show();  // draws the window; in automatic mode presses "Atualizar"
  if (form.automatico) {
    // Nobody is at the keyboard: the run has shown its messages, so the window closes.
    form.Release();
  }
  std::string line;
  while (!form.destroyed() && !ended()) {
    put(lit("[A] Atualizar  [...] Procurar  [C pasta] Caminho  [Q] Voltar\n"));
    if (!std::getline(actions_, line)) {
      // At the end of input no further action can arrive, so the window is closed rather than
      // prompting forever.
      form.Release();
      break;
    }
    // Upper case serves only to recognise the action. An unknown action simply brings the prompt
    // back.
    auto action = platform::text::upper(platform::text::trim(platform::text::from_utf8(line).text));
    if (action == "A" || action == "ALT+A") {
      form.botaoatualiza_Click();
    } else if (action == "...") {
      form.Command3_Click();
    } else if (action.size() > 2 && action.rfind("C ", 0) == 0) {
      // The path is taken from the line again to keep its case: "c /tmp/Suite" matches as "C
      // /TMP/SUITE" but passes on "/tmp/Suite".
      form.type_caminho(platform::text::trim(platform::text::from_utf8(line).text).substr(2));
    } else if (action == "Q" || action == "ESC") {
      form.Command1_Click();
    }
  }
  // The form outlives this call, so it must not keep a view that no longer serves it.
  form.set_view(nullptr);
  open_ = nullptr;
}

namespace {

// Echo off on standard input while a password is typed, when it is a terminal.
class NoEcho {
 public:
  NoEcho() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // Records whether echo was really changed, so the destructor restores only settings that
      // were saved and replaced.
      active_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
  }
  ~NoEcho() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

void run_formconfigurar(platform::Session& session, std::istream& input, std::FILE* out) {
  auto put = [out](std::string_view cp1252) {
    auto utf8 = platform::text::to_utf8(cp1252);
    std::fwrite(utf8.data(), 1, utf8.size(), out);
    std::fflush(out);
  };
  formconfigurar form(session);
  form.Init();
  put("== " + lit(formconfigurar::kTitulo) + " ==\n");
  for (std::size_t i = 0; i < formconfigurar::boxes().size(); ++i) {
    // The position doubles as the `Box` value, so `boxes()` must keep the order of that
    // enumeration.
    auto box = static_cast<formconfigurar::Box>(i);
    const auto& entry = formconfigurar::boxes()[i];
    put(lit(entry.caption) + " [" + form.shown(box) + "]: ");
    std::string line;
    bool read = false;
    {
      // The inner scope ends right after the read, so echo is back before anything else is printed
      // or asked.
      std::optional<NoEcho> quiet;
      if (entry.masked) quiet.emplace();
      read = static_cast<bool>(std::getline(input, line));
    }
    // The user's Enter was not echoed, so the line is ended here.
    if (entry.masked) put("\n");
    // End of input leaves the remaining boxes as they are, and `Command1_Click` below still runs.
    if (!read) break;
    // Just Enter keeps the value shown in brackets.
    if (line.empty()) continue;
    auto typed = platform::text::from_utf8(line).text;
    form.clear(box);
    // A result below the typed length means that text was cut: with 12 characters typed and 10
    // returned, the limit and the box's present content are shown.
    if (form.type(box, typed) < typed.size())
      put(lit("  (até ") + std::to_string(entry.limit) + lit(" caracteres: ") + form.shown(box) + ")\n");
  }
  form.Command1_Click();
}

}  // namespace keldora::updater
