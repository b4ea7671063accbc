/*
 * Runs whole command lines through shell::run in a scratch session and judges them by what they
 * leave behind: files, exit codes and captured output. External programs come first, then del,
 * xcopy, copy and md, then batch files and joined commands, and last the hidden mode. Two kinds of
 * failure are kept apart: a line that cannot be run, such as one naming a missing program or
 * holding a pipe, gives a result without a value, while a command that ran and failed gives a
 * nonzero exit code.
 */
#include "platform/shell/shell.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "helpers/helpers.h"
#include "platform/files/file_ops.h"

using namespace keldora::platform;
using keldora::testing::helper_program;
using keldora::testing::program_copy;
using keldora::testing::read_file;
using keldora::testing::TestSession;
using keldora::testing::wait_for_file;
using keldora::testing::write_file;
namespace fs = std::filesystem;

namespace {

// The arguments that keldora_write_args received.
std::vector<std::string> received(const fs::path& file) {
  std::vector<std::string> args;
  std::string all = read_file(file), current;
  for (char c : all) {
    // Each argument ends in a zero byte, so empty ones survive: "a\0\0" gives {"a", ""}. Text
    // after the last zero byte is dropped.
    if (c == '\0') args.push_back(current), current.clear(); else current += c;
  }
  return args;
}

// Makes an executable sh script under whatever name is asked for, so a test can have a "prog.exe"
// that tells which file was run.
void script(const fs::path& file, const std::string& body) {
  write_file(file, "#!/bin/sh\n" + body + "\n");
  fs::permissions(file, fs::perms::owner_all);
}

}  // namespace

TEST(Shell, AQuotedArgumentReachesTheProgramWholeAndRunsNothingElse) {
  TestSession t;
  const std::string name = R"(nota "fiscal"; a & b | c $(touch pwned1) `touch pwned2` && del *.* %PATH%.txt)";
  // Bait for the del *.* inside the name: if the && in it ever split the line, this file would be
  // gone.
  write_file(t.folder / "guarda.txt", "fica");
  auto line = shell::quote_argument(helper_program("write_args").string()) + " saida.bin " + shell::quote_argument(name) + " fim";
  auto rc = shell::run(t.session, line, shell::Wait::yes);
  ASSERT_TRUE(rc) << rc.error().message;
  EXPECT_EQ(*rc, 0);
  // The helper records only what follows its output file name, so saida.bin itself is not in the
  // list.
  EXPECT_EQ(received(t.folder / "saida.bin"), (std::vector<std::string>{name, "fim"}));
  EXPECT_FALSE(fs::exists(t.folder / "pwned1"));
  EXPECT_FALSE(fs::exists(t.folder / "pwned2"));
  EXPECT_TRUE(fs::exists(t.folder / "guarda.txt"));
}

TEST(Shell, ProgramsAreFoundIgnoringCaseWithExeOptional) {
  TestSession t;
  // None of the spellings below equals this name exactly, so each one depends on the search that
  // ignores case.
  program_copy(helper_program("write_args"), t.folder / "Escritorio.EXE");
  for (const char* spelling : {"escritorio.exe", "ESCRITORIO", ".\\escritorio.EXE"}) {
    // Without this, the output of the previous spelling could pass for that of a run that wrote
    // nothing.
    fs::remove(t.folder / "out.bin");
    ASSERT_TRUE(shell::run(t.session, std::string(spelling) + " out.bin x", shell::Wait::yes)) << spelling;
    EXPECT_EQ(received(t.folder / "out.bin"), (std::vector<std::string>{"x"})) << spelling;
  }
  // Two names that differ only in case: the exact spelling wins, else the first in byte order.
  script(t.folder / "prog.exe", "echo lower > quem.txt");
  script(t.folder / "PROG.EXE", "echo upper > quem.txt");
  auto who = [&](const char* spelling) {
    EXPECT_TRUE(shell::run(t.session, spelling, shell::Wait::yes));
    return read_file(t.folder / "quem.txt");
  };
  EXPECT_EQ(who("prog.exe"), "lower\n");
  EXPECT_EQ(who("PROG.EXE"), "upper\n");
  // Neither file has this exact spelling, so byte order decides: 'P' (0x50) comes before 'p'
  // (0x70), and PROG.EXE is run.
  EXPECT_EQ(who("Prog.Exe"), "upper\n");
  // On PATH too, and with the current folder first.
  ASSERT_TRUE(fs::exists("/usr/bin/openssl"));
  write_file(t.folder / "dados.txt", "abc");
  ASSERT_TRUE(shell::run(t.session, "OpenSSL dgst -md5 -out dados.md5 dados.txt", shell::Wait::yes));
  // This is the MD5 of "abc", so the program both ran and found dados.txt by its relative name.
  EXPECT_NE(read_file(t.folder / "dados.md5").find("900150983cd24fb0d6963f7d28e17f72"), std::string::npos);

  auto missing = shell::run(t.session, "naoexiste.exe a b", shell::Wait::yes);
  EXPECT_FALSE(missing);
  EXPECT_FALSE(shell::find_program(t.session, "naoexiste"));
}

TEST(Shell, WithoutWaitingProgramsRunOnTheirOwn) {
  TestSession t;
  ::setenv("KELDORA_ARGS_SLEEP_MS", "200", 1);
  auto rc = shell::run(t.session, shell::quote_argument(helper_program("write_args").string()) + " tarde.bin ok", shell::Wait::no);
  ::unsetenv("KELDORA_ARGS_SLEEP_MS");
  ASSERT_TRUE(rc);
  // The helper was started with a 200 ms delay, so a file missing here shows that run returned
  // before the program had finished. The wait below then shows that the program carried on by
  // itself.
  EXPECT_FALSE(fs::exists(t.folder / "tarde.bin"));
  ASSERT_TRUE(wait_for_file(t.folder / "tarde.bin"));
}

TEST(Shell, DelTakesPatternsAndAttributeSwitches) {
  TestSession t;
  fs::create_directories(t.folder / "TEMP");
  for (auto n : {"a.txt", "b.dbf", ".oculto", "sistema.sys", "ro.txt"}) write_file(t.folder / "TEMP" / n, "x");
  // Some file systems refuse user attributes. The system mark is then absent, and the check on
  // sistema.sys further down is skipped.
  bool marks = ::setxattr((t.folder / "TEMP/sistema.sys").c_str(), "user.keldora.attrib", "S", 1, 0) == 0;
  fs::permissions(t.folder / "TEMP/ro.txt", fs::perms::owner_write, fs::perm_options::remove);

  // The two attribute switches add up: .oculto is only hidden and sistema.sys only marked as
  // system, yet both go. The folder is matched ignoring case.
  ASSERT_TRUE(shell::run(t.session, "del temp\\*.* /Q /AH /AS", shell::Wait::yes));
  EXPECT_FALSE(fs::exists(t.folder / "TEMP/.oculto"));
  if (marks) {
    EXPECT_FALSE(fs::exists(t.folder / "TEMP/sistema.sys"));
  }
  EXPECT_TRUE(fs::exists(t.folder / "TEMP/a.txt"));  // aimed at hidden and system files only

  // One refused file does not stop the others: a.txt is deleted although the exit code is 1.
  EXPECT_EQ(*shell::run(t.session, "DEL Temp\\*.TXT", shell::Wait::yes), 1);  // ro.txt refused
  EXPECT_FALSE(fs::exists(t.folder / "TEMP/a.txt"));
  EXPECT_TRUE(fs::exists(t.folder / "TEMP/ro.txt"));
  // /f gets past the missing write permission that kept ro.txt in the previous command.
  ASSERT_TRUE(shell::run(t.session, "erase /f /q temp", shell::Wait::yes));  // a folder: all its files
  EXPECT_FALSE(fs::exists(t.folder / "TEMP/ro.txt"));
  EXPECT_FALSE(fs::exists(t.folder / "TEMP/b.dbf"));
  EXPECT_EQ(*shell::run(t.session, "del temp\\nada.txt", shell::Wait::yes), 1);
}

TEST(Shell, CopyXcopyAndMd) {
  TestSession t;
  t.session.paths().map_drive('C', t.folder.path());
  fs::create_directories(t.folder / "TEMP");
  write_file(t.folder / "TEMP/Balcao.exe", "novo balcao");
  write_file(t.folder / "TEMP/ecf1.dll", "1");
  write_file(t.folder / "TEMP/ecf2.DLL", "2");
  write_file(t.folder / "TEMP/.oculta.dll", "h");

  // The trailing backslash marks the target as a folder, which does not exist yet and is created
  // by the copy.
  ASSERT_EQ(*shell::run(t.session, "XCOPY TEMP\\Balcao.exe C:\\BALCAO2000\\", shell::Wait::no), 0);
  EXPECT_EQ(read_file(t.folder / "BALCAO2000/Balcao.exe"), "novo balcao");  // done when it returns
  ASSERT_EQ(*shell::run(t.session, "md C:\\WINDOWS\\SYSTEM32", shell::Wait::yes), 0);
  // The test puts no xcopy.exe in that folder; the command is recognised even when written with a
  // full path and extension.
  ASSERT_EQ(*shell::run(t.session, "C:\\WINDOWS\\system32\\xcopy.exe temp\\*.dll C:\\WINDOWS\\SYSTEM32 /y", shell::Wait::yes), 0);
  EXPECT_TRUE(fs::exists(t.folder / "WINDOWS/SYSTEM32/ecf1.dll"));
  EXPECT_TRUE(fs::exists(t.folder / "WINDOWS/SYSTEM32/ecf2.DLL"));
  EXPECT_FALSE(fs::exists(t.folder / "WINDOWS/SYSTEM32/.oculta.dll"));  // hidden only with /H
  EXPECT_EQ(*shell::run(t.session, "xcopy temp\\*.ocx C:\\WINDOWS\\SYSTEM32 /y", shell::Wait::yes), shell::exit_code::no_files);

  fs::permissions(t.folder / "BALCAO2000/Balcao.exe", fs::perms::owner_write, fs::perm_options::remove);
  // /y alone does not replace a file without write permission; the same command with /r does.
  EXPECT_NE(*shell::run(t.session, "xcopy TEMP\\Balcao.exe C:\\BALCAO2000\\ /y", shell::Wait::yes), 0);
  ASSERT_EQ(*shell::run(t.session, "xcopy TEMP\\Balcao.exe C:\\BALCAO2000\\ /y /r", shell::Wait::yes), 0);

  ASSERT_EQ(*shell::run(t.session, "copy /y temp\\ecf1.dll \"com blanco.dll\"", shell::Wait::yes), 0);
  EXPECT_EQ(read_file(t.folder / "com blanco.dll"), "1");
  EXPECT_NE(*shell::run(t.session, "copy a.dll+b.dll c.dll", shell::Wait::yes), 0);
}

TEST(Shell, BatchFilesRunLineByLineAndOperatorsJoinCommands) {
  TestSession t;
  write_file(t.folder / "apagar.txt", "x");
  // The echo off, rem and label lines do nothing visible. After cd saida, a.txt lands in saida and
  // ..\apagar.txt names the file one level up. exit /b 7 ends the run with code 7 before b.txt is
  // written.
  write_file(t.folder / "Tarefa.BAT",
             "@echo off\r\nrem uma nota\r\n:rotulo\r\nmd saida\r\ncd saida\r\necho ola mundo> a.txt\r\n"
             "del ..\\apagar.txt\r\nexit /b 7\r\necho nunca > b.txt");
  auto before = t.session.paths().current();
  auto rc = shell::run(t.session, "tarefa", shell::Wait::yes);
  ASSERT_TRUE(rc) << rc.error().message;
  EXPECT_EQ(*rc, 7);
  EXPECT_EQ(read_file(t.folder / "saida/a.txt"), "ola mundo\n");
  EXPECT_FALSE(fs::exists(t.folder / "apagar.txt"));
  EXPECT_FALSE(fs::exists(t.folder / "saida/b.txt"));
  EXPECT_EQ(t.session.paths().current(), before);  // the batch's CD stayed inside it

  // del finds nothing and fails, so the && step is skipped. The failure still stands when || is
  // reached, so n.txt is written.
  ASSERT_TRUE(shell::run(t.session, "del nada.txt && echo sim> s.txt || echo nao> n.txt", shell::Wait::yes));
  EXPECT_FALSE(fs::exists(t.folder / "s.txt"));
  EXPECT_EQ(read_file(t.folder / "n.txt"), "nao\n");
  ASSERT_TRUE(shell::run(t.session, "echo um> l.txt & echo dois>> l.txt", shell::Wait::yes));
  EXPECT_EQ(read_file(t.folder / "l.txt"), "um\ndois\n");
  EXPECT_FALSE(shell::run(t.session, "echo a | more", shell::Wait::yes));
  ASSERT_TRUE(shell::run(t.session, "cmd /c md viacmd", shell::Wait::yes));
  EXPECT_TRUE(fs::is_directory(t.folder / "viacmd"));
  // Unescaped, the line is cmd.exe /C "md ""outra pasta""". The outer quotes go and each doubled
  // quote becomes one, which leaves md "outra pasta".
  ASSERT_TRUE(shell::run(t.session, "cmd.exe /C \"md \"\"outra pasta\"\"\"", shell::Wait::yes));
  EXPECT_TRUE(fs::is_directory(t.folder / "outra pasta"));
}

TEST(Shell, AHiddenConsoleDiscardsWhatTheCommandWrites) {
  TestSession t;
  auto captured = [&](shell::Wait wait) {
    auto file = t.folder / "stderr.txt";
    // Descriptors 1 and 2 of the test process itself are pointed at the file, which catches output
    // from this process and from programs that inherit them.
    int saved_out = dup(1), saved_err = dup(2);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    auto killed = shell::run(t.session, "TASKKILL /F /IM nenhum_programa.exe", wait);
    auto echoed = shell::run(t.session, "echo visto", wait);
    // Restored before the checks, so that their failure messages reach the real output and not the
    // captured file.
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    ::close(fd), ::close(saved_out), ::close(saved_err);
    EXPECT_EQ(*killed, shell::exit_code::not_found);  // still waited for: the result is known
    EXPECT_TRUE(echoed.ok());
    return read_file(file);
  };
  EXPECT_EQ(captured(shell::Wait::hidden), "");
  // The counterpart that gives the empty result above its meaning: the same commands do write
  // something when not hidden.
  EXPECT_NE(captured(shell::Wait::yes), "");
}
