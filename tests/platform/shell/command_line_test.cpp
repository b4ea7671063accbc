/*
 * Checks the two readings a command line gets: split_arguments cuts one command into its
 * arguments, while parse_line cuts a line into steps at the operators and lifts out redirections.
 * Fixed inputs pin each reading, and quote_argument is held to both, since a quoted text must come
 * back unchanged from the first and must not start a new step in the second.
 */
#include <gtest/gtest.h>

#include "platform/shell/internal.h"
#include "platform/shell/shell.h"

using namespace keldora::platform;
using shell::split_arguments;
using Args = std::vector<std::string>;

TEST(CommandLine, SplitsByTheWindowsRuntimeRules) {
  struct Case { const char* line; Args args; };
  const Case cases[] = {
      {"prog a  b", {"prog", "a", "b"}},
      {R"("C:\Program Files\x.exe" "a b" c)", {R"(C:\Program Files\x.exe)", "a b", "c"}},
      {R"(C:\dir\prog a\b\c)", {R"(C:\dir\prog)", R"(a\b\c)"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},     // 2n+1 backslashes: n and a literal quote
      {R"(p "a\\" b)", {"p", R"(a\)", "b"}},  // 2n backslashes: n, and the quote closes
      {R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
      {R"(p "" x)", {"p", "", "x"}},
      {R"(p "open end)", {"p", "open end"}},
      {R"(p a"b c"d)", {"p", "ab cd"}},
      {"  \t ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_arguments(c.line), c.args) << c.line;
}

TEST(CommandLine, QuotingGivesEveryArgumentBackWhole) {
  const std::string nasty[] = {
      "simples", "", "com blanco", R"(aspas "dentro")", R"(fim\)", R"(C:\pasta com blanco\)",
      "a;b&c|d", "$(touch x) `touch y`", R"(\\"\")", "^ < > % !", "tab\there"};
  for (const auto& s : nasty) {
    auto args = split_arguments("prog " + shell::quote_argument(s));
    // Stops the test on a wrong count, since args[1] below would be out of range. The empty string
    // counts too: it must come back as a second, empty argument.
    ASSERT_EQ(args.size(), 2u) << s;
    EXPECT_EQ(args[1], s);
    // And the shell's own reading keeps it inside one command.
    auto steps = shell::detail::parse_line("prog " + shell::quote_argument(s));
    ASSERT_TRUE(steps) << s;
    EXPECT_EQ(steps->size(), 1u) << s;
    EXPECT_TRUE(steps->front().out_file.empty()) << s;
  }
  EXPECT_EQ(shell::quote_argument("x", true), "\"x\"");
}

TEST(CommandLine, OperatorsAndRedirectionsOutsideQuotes) {
  using Join = shell::detail::Step::Join;
  auto steps = shell::detail::parse_line(R"(a "x & y" && b || c & echo oi >> "sai da.txt" 2>&1)");
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 4u);
  // The blank before && stays in the command text; the quoted & does not split it.
  EXPECT_EQ((*steps)[0].command, R"(a "x & y" )");
  EXPECT_EQ((*steps)[1].join, Join::on_success);
  EXPECT_EQ((*steps)[2].join, Join::on_failure);
  EXPECT_EQ((*steps)[3].join, Join::always);
  EXPECT_EQ((*steps)[3].out_file, "sai da.txt");
  EXPECT_TRUE((*steps)[3].out_append);
  EXPECT_TRUE((*steps)[3].err_to_out);

  // The caret takes the meaning from the next character and then disappears, leaving one step of
  // six words.
  auto caret = shell::detail::parse_line("echo a ^& b ^> c");
  ASSERT_TRUE(caret);
  EXPECT_EQ(caret->size(), 1u);
  EXPECT_EQ(split_arguments(caret->front().command), (Args{"echo", "a", "&", "b", ">", "c"}));

  // In turn: a pipe, input redirection, nothing after the operator, and no file name after the
  // redirection.
  for (const char* refused : {"a | b", "a < b", "a &", "echo >"}) EXPECT_FALSE(shell::detail::parse_line(refused)) << refused;
}
