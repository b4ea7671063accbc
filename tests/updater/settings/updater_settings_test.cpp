/*
 * Parses small settings texts and checks what is derived from them: the commands that end running
 * programs, the FTP password and the Windows folder. The folder test changes WINDIR for the whole
 * process and leaves it unset.
 */
#include "updater/settings/updater_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace keldora::updater {
namespace {

// Row n fills commands 2n-2 and 2n-1, so row 3 gives 4 and 5. A row missing from the text keeps
// its default, and an image name is quoted when it has a space.
TEST(UpdaterSettings, TerminationListGivesTwoCommandsPerRow) {
  auto settings = platform::Settings::parse(
      "[encerrar]\nimagem1=Fiscal Config.exe\nprefixo1=FiscalCfg\nimagem3=Sinc.exe\nprefixo3=Sinc\n");
  ASSERT_TRUE(settings);
  auto commands = termination_commands(UpdaterSettings::from(*settings));
  EXPECT_EQ(commands[0], "taskkill /im \"Fiscal Config.exe\" /f /t");
  EXPECT_EQ(commands[1], "taskkill /fi \"IMAGENAME eq FiscalCfg*\" /im * /f /t");
  EXPECT_EQ(commands[2], "taskkill /im EnviaDados.exe /f /t");  // the default row 2
  EXPECT_EQ(commands[3], "taskkill /fi \"IMAGENAME eq EnviaDados*\" /im * /f /t");
  EXPECT_EQ(commands[4], "taskkill /im Sinc.exe /f /t");
  EXPECT_EQ(commands[5], "taskkill /fi \"IMAGENAME eq Sinc*\" /im * /f /t");
}

TEST(UpdaterSettings, WindowsFolderFromTheEnvironmentElseTheSetting) {
  auto settings = platform::Settings::parse("[versao]\npastaWindows=D:\\WIN\n[ftp]\nsenha=segredo\n");
  ASSERT_TRUE(settings);
  EXPECT_EQ(UpdaterSettings::from(*settings).ftp.senha, "segredo");
  ::setenv("WINDIR", "C:\\Windows", 1);
  EXPECT_EQ(platform::windows_folder(*settings), "C:\\Windows\\");
  ::unsetenv("WINDIR");
  // Each source gets a closing backslash, whether or not it was written with one.
  EXPECT_EQ(platform::windows_folder(*settings), "D:\\WIN\\");
  EXPECT_EQ(platform::windows_folder(platform::Settings{}), "C:\\WINDOWS\\");
}

}  // namespace
}  // namespace keldora::updater
