#include "platform/ui/terminal_ui.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// The bar is one line redrawn in place: each drawing covers the whole of the one before it.
TEST(TerminalUi, AProgressLineCoversTheLongerOneBeforeIt) {
  char path[] = "/tmp/keldora_progress_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(fd, STDERR_FILENO);
    TerminalUi ui;
    ui.progress("Arquivo: CADASTRO_DE_CLIENTES.DBF", 10);
    ui.progress("Aguarde", 50);
    ui.progress_close();
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  std::string out(4096, '\0');
  out.resize(static_cast<std::size_t>(pread(fd, out.data(), out.size(), 0)));
  close(fd);
  unlink(path);
  ASSERT_EQ(out.back(), '\n');
  auto second = out.rfind('\r');
  ASSERT_NE(second, 0u);
  std::string first_line = out.substr(1, second - 1), last_line = out.substr(second + 1, out.size() - second - 2);
  EXPECT_EQ(last_line.rfind("Aguarde  0 [####################", 0), 0u) << last_line;
  EXPECT_EQ(last_line.size(), first_line.size()) << last_line;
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
