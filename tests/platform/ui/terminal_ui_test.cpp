#include "platform/ui/terminal_ui.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ui/scripted_ui.h"

using namespace keldora::platform::ui;

// Runs `body` in a child whose standard input is not a terminal; returns its exit code.
template <class F>
int without_terminal(F body) {
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TerminalUi, WithoutATerminalQuestionsTakeTheirDefaultButton) {
  EXPECT_EQ(without_terminal([] {
              TerminalUi ui;
              return static_cast<int>(ui.message_box(question("Confirma?")));
            }),
            static_cast<int>(Answer::No));
  EXPECT_EQ(without_terminal([] {
              TerminalUi ui;
              MessageBox box{"Insira disco #2", "", Icon::Exclamation, Buttons::OkCancel, 1};
              return static_cast<int>(ui.message_box(box));
            }),
            static_cast<int>(Answer::Ok));
  // A wait is not shortened by a key without a terminal.
  EXPECT_EQ(without_terminal([] {
              TerminalUi ui;
              FakeClock clock(keldora::platform::DateTime{});
              bool key = ui.wait(clock, Milliseconds(30000), true);
              return key ? 1 : static_cast<int>(clock.elapsed().count() / 1000);
            }),
            30);
}

// Runs `body` in a child whose standard error goes to `err` (a file or a terminal's side) and
// waits for it.
template <class F>
void with_standard_error(int err, F body) {
  pid_t child = fork();
  if (child == 0) {
    dup2(err, STDERR_FILENO);
    body();
    _exit(0);
  }
  waitpid(child, nullptr, 0);
}

void draw_two_messages() {
  TerminalUi ui;
  ui.progress("Arquivo: CADASTRO_DE_CLIENTES.DBF", 10);
  ui.progress("Aguarde", 20);
  ui.progress("Aguarde", 50);
  ui.progress_close();
}

// On a terminal the bar is one line redrawn in place: each drawing covers the whole of the one
// before it.
TEST(TerminalUi, AProgressLineCoversTheLongerOneBeforeIt) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int side = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(side, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(side, &raw), 0);
  cfmakeraw(&raw);  // the bytes as written, no "\n" turned into "\r\n"
  ASSERT_EQ(tcsetattr(side, TCSANOW, &raw), 0);
  with_standard_error(side, draw_two_messages);
  close(side);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(master);
  ASSERT_FALSE(out.empty());
  ASSERT_EQ(out.back(), '\n');
  auto last = out.rfind('\r');
  ASSERT_NE(last, 0u);
  auto first = out.find('\r', 1);
  std::string first_line = out.substr(1, first - 1), last_line = out.substr(last + 1, out.size() - last - 2);
  EXPECT_EQ(last_line.rfind("Aguarde  0 [####################", 0), 0u) << last_line;
  EXPECT_EQ(last_line.size(), first_line.size()) << last_line;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

// Into a log or a pipe each message goes once, on a line of its own, however often it is redrawn.
TEST(TerminalUi, WithoutATerminalTheProgressPrintsEachMessageOnce) {
  char path[] = "/tmp/keldora_progress_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  with_standard_error(fd, [] {
    TerminalUi ui;
    ui.progress("Arquivo: CADASTRO_DE_CLIENTES.DBF", 10);
    ui.progress("Aguarde", 20);
    ui.progress("Aguarde", 50);
    ui.progress_close();
    ui.progress("Aguarde", 0);  // a bar opened again shows its message again
    ui.progress_close();
  });
  std::string out(4096, '\0');
  out.resize(static_cast<std::size_t>(pread(fd, out.data(), out.size(), 0)));
  close(fd);
  unlink(path);
  EXPECT_EQ(out, "Arquivo: CADASTRO_DE_CLIENTES.DBF\nAguarde\nAguarde\n");
}

// The message window on a terminal: its text and the bar redrawn in place as it slides, the part
// beyond the track left out; hiding ends the line. Into a log the text goes once per showing.
TEST(TerminalUi, TheMessageWindowSlidesItsBarOnOneLine) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int side = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(side, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(side, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(side, TCSANOW, &raw), 0);
  with_standard_error(side, [] {
    TerminalUi ui;
    ui.message_window_show("Aguarde", -90);
    ui.message_window_bar(-30);
    ui.message_window_bar(0);
    ui.message_window_bar(210);
    ui.message_window_hide();
    ui.message_window_bar(9);  // hidden: nothing drawn
  });
  close(side);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(master);
  const std::string track_of[] = {std::string(40, ' '), std::string(10, '#') + std::string(30, ' '),
                                  std::string(15, '#') + std::string(25, ' '),
                                  std::string(35, ' ') + std::string(5, '#')};
  std::string expected;
  for (const auto& track : track_of) expected += "\rAguarde  [" + track + "]";
  EXPECT_EQ(out, expected + "\n");

  char path[] = "/tmp/keldora_message_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  with_standard_error(fd, [] {
    TerminalUi ui;
    ui.message_window_show("Aguarde", -90);
    ui.message_window_bar(-81);
    ui.message_window_show("Aguarde", -81);
    ui.message_window_hide();
    ui.message_window_show("Aguarde", 0);
    ui.message_window_hide();
  });
  std::string logged(4096, '\0');
  logged.resize(static_cast<std::size_t>(pread(fd, logged.data(), logged.size(), 0)));
  close(fd);
  unlink(path);
  EXPECT_EQ(logged, "Aguarde\nAguarde\n");
}

TEST(ScriptedUi, AnswersInOrderThenDefaults) {
  ScriptedUi ui;
  ui.answer(Answer::Yes);
  EXPECT_EQ(ui.message_box(question("a")), Answer::Yes);
  EXPECT_EQ(ui.message_box(question("b")), Answer::No);
  ASSERT_EQ(ui.boxes().size(), 2u);
  EXPECT_EQ(ui.boxes()[1].default_button, 2);
  EXPECT_EQ(ui.boxes()[1].icon, Icon::Question);
}

TEST(TerminalUi, WithoutATerminalThePasswordWindowIsClosedAtOnce) {
  EXPECT_EQ(without_terminal([] {
              TerminalUi ui;
              return ui.ask_password(PasswordBox{"Senha", "Entre com a senha", 5, true}) ? 1 : 0;
            }),
            0);
}

// The scripted person types into a box that behaves as the real one: cut to its length, upper
// case when asked; a window with nothing left to type is closed by Escape.
TEST(ScriptedUi, PasswordWindowsTakeWhatIsTypedAsTheBoxWould) {
  ScriptedUi ui;
  ui.type_password("abc\xe7" "def");
  ui.type_password(std::nullopt);
  ui.type_password("abc");
  const PasswordBox five{"Senha", "", 5, true}, plain{"Senha", "", 0, false};
  EXPECT_EQ(ui.ask_password(five), std::optional<std::string>("ABC\xc7" "D"));
  EXPECT_EQ(ui.ask_password(five), std::nullopt);
  EXPECT_EQ(ui.ask_password(plain), std::optional<std::string>("abc"));
  EXPECT_EQ(ui.ask_password(plain), std::nullopt);
  ASSERT_EQ(ui.transcript().size(), 4u);
  EXPECT_EQ(ui.transcript()[0].kind, UiEvent::Kind::Password);
  EXPECT_EQ(ui.transcript()[0].answer, Answer::Ok);
  EXPECT_EQ(ui.transcript()[1].answer, Answer::Cancel);
  EXPECT_EQ(ui.transcript()[0].password.max_length, 5u);
  EXPECT_TRUE(ui.boxes().empty());
}
