#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "support/test_session.h"
#include "updater/install/backup_check.h"
#include "updater/install/durable.h"

namespace keldora::testing {
namespace {

// What a backup cut short may leave in the Windows folder, told apart from whole backups and from
// the files of others.
TEST(BackupNames, APieceOfACutBackupIsToldApart) {
  struct Case { const char* name; bool backup_zip, piece; };
  const Case cases[] = {
      {"V25122026013015AM.ZIP", true, false},
      {"v25122026013015pm.zip", true, false},
      {"V25122026013015AM.ZIP.Ab3dEf", false, true},   // the archive library writing it
      {"_5JW7SPQZ4.tmp.xqr5yi", false, true},          // a worker's share being written
      {"V25122026013015AM.WMF", false, false},         // a whole backup
      {"V2512202601301AM.ZIP", false, false},          // a digit short
      {"V25122026013015XM.ZIP", false, false},
      {"VERSAO.ZIP.Ab3dEf", false, false},
      {"V25122026013015AM.ZIP.Ab3dE", false, false},
      {"notas.tmp.xqr5yi", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(updater::install::is_backup_name(c.name, ".ZIP"), c.backup_zip) << c.name;
    EXPECT_EQ(updater::install::is_backup_being_written(c.name), c.piece) << c.name;
  }
}

// A write that the disk refuses (here through the file-size limit, as a full disk would) leaves
// the old file whole and nothing beside it.
TEST(ReplaceFile, RefusedWriteLeavesTheOldFileAndNoLeftover) {
  ScratchFolder folder;
  write_file(folder / "novo.exe", std::string(64 << 10, 'N'));
  write_file(folder / "Escritorio.exe", "antigo");
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto replaced = updater::install::replace_file(folder / "novo.exe", folder / "Escritorio.exe");
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(read_file(folder / "Escritorio.exe"), "antigo");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 2);

  // The replacement keeps the last write time of the package's file, as a Windows copy does: a
  // second run must not take the package for one older than what it installed.
  const auto built = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(folder / "novo.exe", built);
  ASSERT_TRUE(updater::install::replace_file(folder / "novo.exe", folder / "Escritorio.exe"));
  EXPECT_EQ(read_file(folder / "Escritorio.exe"), std::string(64 << 10, 'N'));
  EXPECT_EQ(fs::last_write_time(folder / "Escritorio.exe"), built);
}

}  // namespace
}  // namespace keldora::testing
