#include "platform/files/share.h"

#include <gtest/gtest.h>

#include "helpers/helpers.h"
#include "platform/files/file_ops.h"

using namespace keldora::platform;
using keldora::testing::Child;
using keldora::testing::helper_program;
using keldora::testing::ScratchFolder;
using keldora::testing::wait_for_file;
using keldora::testing::write_file;
namespace fs = std::filesystem;

namespace {

const files::OpenMode kExclusive = files::mode::exclusive;
const files::OpenMode kShared = files::mode::shared;
const files::OpenMode kUnbuffered = files::mode::unbuffered_read_write;
const files::OpenMode kReadOnly = files::mode::read_only;
const files::OpenMode kReadShared = files::mode::read_shared;

}  // namespace

// Two opens of one file, as two terminals see them (also within one process: every open is a
// description of its own).
TEST(ShareModes, SecondOpenSucceedsOrFailsAsOnWindows) {
  ScratchFolder dir;
  auto file = dir / "CADDES.DBF";
  write_file(file, "dados");
  struct Case { const char* name; files::OpenMode first, second; bool second_opens; };
  const Case cases[] = {
      {"shared+shared", kShared, kShared, true},
      {"shared+exclusive", kShared, kExclusive, false},
      {"exclusive+shared", kExclusive, kShared, false},
      {"exclusive+read", kExclusive, kReadShared, false},
      {"shared+unbuffered", kShared, kUnbuffered, false},
      {"unbuffered+shared", kUnbuffered, kShared, false},
      {"read+read", kReadOnly, kReadOnly, true},
      {"read+shared", kReadOnly, kShared, false},        // a reader that refuses writers
      {"shared+read", kShared, kReadOnly, false},        // ... cannot join a writer
      {"shared+read_shared", kShared, kReadShared, true},
      {"read_shared+exclusive", kReadShared, kExclusive, false},
  };
  for (const auto& c : cases) {
    auto first = files::open_host(file, c.first);
    ASSERT_TRUE(first) << c.name;
    auto second = files::open_host(file, c.second);
    EXPECT_EQ(second.ok(), c.second_opens) << c.name;
    if (!second) {
      EXPECT_EQ(second.error().code, files::error_code::in_use) << c.name;
    }
    first->close();
    if (second) second->close();
    EXPECT_TRUE(files::open_host(file, kExclusive)) << c.name << ": closing lets go";
  }
}

TEST(ShareModes, CreateTruncatesOnlyAfterTheOpenIsGranted) {
  ScratchFolder dir;
  auto file = dir / "sistemaEmUso";
  files::OpenMode create{files::Access::read_write, files::Share::none, files::Create::always};
  auto held = files::open_host(file, create);
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->write("ocupado", 7));
  EXPECT_FALSE(files::open_host(file, create));
  EXPECT_EQ(*held->size(), 7u);  // the refused open did not empty it
  EXPECT_EQ(files::open_host(dir / "falta", kShared).error().code, files::error_code::not_found);
}

TEST(ShareModes, AnotherProcessHoldingTheFileIsSeen) {
  ScratchFolder dir;
  auto file = dir / "CADDES.DBF";
  write_file(file, "dados");
  {
    Child other({helper_program("hold_file"), "shared", file.string(), (dir / "fim").string(), (dir / "pronto").string()});
    ASSERT_TRUE(wait_for_file(dir / "pronto"));
    EXPECT_EQ(files::open_host(file, kUnbuffered).error().code, files::error_code::in_use);
    EXPECT_FALSE(files::open_host(file, kExclusive));
    EXPECT_TRUE(files::open_host(file, kShared));
    EXPECT_TRUE(files::in_use(file));
    EXPECT_EQ(files::erase(files::PathView(), file.string()).error().code, files::error_code::in_use);
    write_file(dir / "fim", "");
    EXPECT_EQ(other.wait(), 0);
  }
  EXPECT_FALSE(files::in_use(file));
  auto mine = files::open_host(file, kExclusive);
  ASSERT_TRUE(mine);
  // Now this process holds it exclusively: the other terminal cannot open it in any mode.
  fs::remove(dir / "fim");
  for (const char* mode : {"shared", "read", "unbuffered"}) {
    Child other({helper_program("hold_file"), mode, file.string(), (dir / "fim").string()});
    EXPECT_EQ(other.wait(), 3) << mode;
  }
}

TEST(ShareModes, ARunningProgramIsInUse) {
  ScratchFolder dir;
  auto program = keldora::testing::program_copy("/bin/sleep", dir / "conexao.exe");
  EXPECT_TRUE(files::open_host(program, kUnbuffered));
  {
    Child running({program.string(), "30"});
    ASSERT_TRUE(wait_for_file(fs::path("/proc") / std::to_string(running.pid()) / "exe"));
    // The exec has happened once /proc shows the new image.
    for (int i = 0; i < 200 && !files::running_program(program); ++i) ::usleep(5000);
    EXPECT_TRUE(files::running_program(program));
    EXPECT_EQ(files::open_host(program, kUnbuffered).error().code, files::error_code::in_use);
    EXPECT_FALSE(files::open_host(program, kShared));      // writing a running image
    EXPECT_TRUE(files::open_host(program, kReadShared));   // reading it (a copy) is allowed
    EXPECT_FALSE(files::erase(files::PathView(), program.string()));
    write_file(dir / "nova.exe", "nova versao");
    EXPECT_EQ(files::copy_file(files::PathView(), (dir / "nova.exe").string(), program.string()).error().code,
              files::error_code::in_use);  // a running program is not overwritten
    // Renaming a running program is allowed, as on Windows; the copy under the new name runs.
    ASSERT_TRUE(files::rename_file(files::PathView(), program.string(), (dir / "conexao.old").string()));
    EXPECT_TRUE(files::running_program(dir / "conexao.old"));
    ASSERT_TRUE(files::rename_file(files::PathView(), (dir / "conexao.old").string(), program.string()));
  }
  EXPECT_TRUE(files::open_host(program, kUnbuffered));
}

TEST(RecordLocks, RangesConflictBetweenOpensAndGoWithTheOpen) {
  ScratchFolder dir;
  auto file = dir / "tabela.dbf";
  write_file(file, std::string(1000, ' '));
  auto a = files::open_host(file, kShared);
  auto b = files::open_host(file, kShared);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->lock_range(100, 10, files::LockKind::exclusive));
  EXPECT_EQ(b->lock_range(105, 1, files::LockKind::shared).error().code, files::error_code::in_use);
  EXPECT_TRUE(b->range_locked_elsewhere(100, 1, files::LockKind::shared));
  EXPECT_TRUE(b->lock_range(110, 10, files::LockKind::exclusive));  // the next range is free
  ASSERT_TRUE(a->unlock_range(100, 10));
  EXPECT_TRUE(b->lock_range(100, 10, files::LockKind::shared));
  EXPECT_TRUE(a->lock_range(100, 10, files::LockKind::shared));      // readers share
  EXPECT_FALSE(a->lock_range(100, 10, files::LockKind::exclusive));
  b->close();
  EXPECT_TRUE(a->lock_range(100, 10, files::LockKind::exclusive));   // closing let go
  EXPECT_FALSE(a->lock_range(0, 0, files::LockKind::shared));        // an empty range is no lock
  EXPECT_FALSE(a->lock_range(files::share_lock_base, 1, files::LockKind::shared));
  auto reader = files::open_host(file, kReadShared);
  EXPECT_EQ(reader->lock_range(0, 1, files::LockKind::exclusive).error().code, files::error_code::access_denied);
  // Record locks do not make a file look open elsewhere beyond the open itself.
  reader->close();
  a->close();
  EXPECT_FALSE(files::in_use(file));
}
