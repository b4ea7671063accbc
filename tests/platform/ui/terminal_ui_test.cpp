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

TEST(ScriptedUi, AnswersInOrderThenDefaults) {
  ScriptedUi ui;
  ui.answer(Answer::Yes);
  EXPECT_EQ(ui.message_box(question("a")), Answer::Yes);
  EXPECT_EQ(ui.message_box(question("b")), Answer::No);
  ASSERT_EQ(ui.boxes().size(), 2u);
  EXPECT_EQ(ui.boxes()[1].default_button, 2);
  EXPECT_EQ(ui.boxes()[1].icon, Icon::Question);
}
