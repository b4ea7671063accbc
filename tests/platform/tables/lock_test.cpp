// Locks and open modes between real processes: a forked child holds what the parent asks of it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "support/test_session.h"

namespace keldora::platform::tables {
namespace {

// A child process that opens the table, takes locks on command and answers over pipes.
class Holder {
 public:
  Holder(const fs::path& file, OpenMode mode) {
    int to_child[2], to_parent[2];
    EXPECT_EQ(::pipe(to_child), 0);
    EXPECT_EQ(::pipe(to_parent), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(to_parent[0]);
      OpenOptions o;
      o.mode = mode;
      auto t = Table::open(file, o);
      char ok = t ? 'y' : 'n';
      (void)!::write(to_parent[1], &ok, 1);
      char command;
      while (t && ::read(to_child[0], &command, 1) == 1) {
        bool done = true;
        if (command >= '0' && command <= '9') done = (*t)->lock_record(static_cast<std::uint32_t>(command - '0'));
        else if (command == 'F') done = (*t)->lock_file();
        else if (command == 'U') (*t)->unlock_all();
        char answer = done ? 'y' : 'n';
        (void)!::write(to_parent[1], &answer, 1);
      }
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(to_parent[1]);
    out_ = to_child[1];
    in_ = to_parent[0];
    char ok = 0;
    EXPECT_EQ(::read(in_, &ok, 1), 1);
    opened_ = ok == 'y';
  }
  ~Holder() {
    ::close(out_);
    ::close(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool opened() const { return opened_; }
  bool ask(char command) {
    (void)!::write(out_, &command, 1);
    char answer = 0;
    return ::read(in_, &answer, 1) == 1 && answer == 'y';
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  bool opened_ = false;
};

// A table of five records, with a tag on `nome` when a tag name is given.
fs::path sample(const testing::ScratchFolder& folder, const char* tag_on_nome = nullptr) {
  fs::path file = folder / "caddes.dbf";
  auto t = Table::create(file, *parse_field_list("(codigo N(5), nome C(10))"), {});
  EXPECT_TRUE(t);
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE((*t)->append({i, std::string("x")}));
  if (tag_on_nome) {
    EXPECT_TRUE((*t)->index_on("nome", tag_on_nome));
  }
  return file;
}

TEST(LockTest, RecordHeaderAndTableLocksAreSeenByAnotherProcess) {
  testing::ScratchFolder folder;
  fs::path file = sample(folder);
  auto mine = Table::open(file, {});
  ASSERT_TRUE(mine);
  Holder other(file, OpenMode::Shared);
  ASSERT_TRUE(other.opened());
  ASSERT_TRUE(other.ask('2'));
  EXPECT_FALSE((*mine)->lock_record(2));
  EXPECT_TRUE((*mine)->lock_record(3));
  EXPECT_FALSE((*mine)->lock_file());  // any record lock of another keeps the table lock out
  ASSERT_TRUE((*mine)->go(2));
  auto r = (*mine)->replace("nome", std::string("novo"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, 109);
  EXPECT_FALSE(other.ask('3'));
  other.ask('U');
  EXPECT_TRUE((*mine)->lock_record(2));
  EXPECT_TRUE((*mine)->lock_header());
  EXPECT_FALSE(other.ask('0'));  // the header, record 0
  (*mine)->unlock_all();
  EXPECT_TRUE(other.ask('F'));
  EXPECT_FALSE((*mine)->lock_record(4));
  other.ask('U');
  EXPECT_TRUE((*mine)->lock_file());
  EXPECT_FALSE(other.ask('1'));
}

TEST(LockTest, ExclusiveAndSharedOpensExcludeEachOther) {
  testing::ScratchFolder folder;
  fs::path file = sample(folder);
  {
    Holder shared(file, OpenMode::Shared);
    ASSERT_TRUE(shared.opened());
    OpenOptions exclusive;
    exclusive.mode = OpenMode::Exclusive;
    auto t = Table::open(file, exclusive);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().code, 1705);
    EXPECT_TRUE(Table::open(file, {}));  // another shared open is fine
  }
  OpenOptions exclusive;
  exclusive.mode = OpenMode::Exclusive;
  auto t = Table::open(file, exclusive);
  ASSERT_TRUE(t) << t.error().message;
  Holder late(file, OpenMode::Shared);
  EXPECT_FALSE(late.opened());
}

// A suspended open holds nothing: another process has the table to itself meanwhile, and what
// others changed is there when the open resumes, index included.
TEST(LockTest, ASuspendedOpenLetsOthersHaveTheTableAndSeesTheirChanges) {
  testing::ScratchFolder folder;
  fs::path file = sample(folder, "NOME");
  auto reader = Table::open(file, {});
  ASSERT_TRUE(reader);
  ASSERT_TRUE((*reader)->set_order("NOME"));
  ASSERT_TRUE((*reader)->lock_record(1));
  EXPECT_FALSE((*reader)->suspend());  // a lock keeps the files open
  (*reader)->unlock_record(1);
  ASSERT_TRUE((*reader)->suspend());
  {
    Holder alone(file, OpenMode::Exclusive);
    EXPECT_TRUE(alone.opened());
  }
  {
    auto writer = Table::open(file, {});
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->append({6, std::string("zeca")}));
  }
  ASSERT_TRUE((*reader)->resume());
  EXPECT_EQ((*reader)->record_count(), 6u);
  auto found = (*reader)->seek(Value("zeca"));
  ASSERT_TRUE(found);
  EXPECT_TRUE(*found);
  EXPECT_EQ((*reader)->recno(), 6u);

  ASSERT_TRUE((*reader)->suspend());
  fs::remove(file);
  fs::remove(folder / "caddes.cdx");
  ASSERT_TRUE(Table::create(file, *parse_field_list("(outro C(3))"), {}));
  auto changed = (*reader)->resume();
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().code, 2091);
}

// A shared open sees at its next SEEK what another process added meanwhile: the new key (a record
// past the count it had read) and, when nothing is found, the end of file past the new record.
TEST(LockTest, ASharedSeekSeesWhatAnotherProcessAppended) {
  testing::ScratchFolder folder;
  fs::path file = sample(folder, "NOME");
  auto reader = Table::open(file, {});
  ASSERT_TRUE(reader);
  ASSERT_TRUE((*reader)->set_order("NOME"));
  ASSERT_TRUE(*(*reader)->seek(Value("x")));
  pid_t pid = ::fork();
  if (pid == 0) {
    auto writer = Table::open(file, {});
    ::_exit(writer && (*writer)->append({6, std::string("zeca")}) && (*writer)->append({7, std::string("y")}) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto found = (*reader)->seek(Value("zeca"));
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(*found);
  EXPECT_EQ((*reader)->recno(), 6u);
  EXPECT_FALSE(*(*reader)->seek(Value("xz")));
  EXPECT_TRUE((*reader)->eof());
  EXPECT_EQ((*reader)->recno(), 8u);
  EXPECT_FALSE(*(*reader)->seek(Value("xz"), true));  // SET NEAR: the next key, the other new record
  EXPECT_EQ((*reader)->recno(), 7u);
}

TEST(LockTest, WorkAreasAliasesAndAgain) {
  testing::ScratchFolder folder;
  fs::path file = sample(folder);
  DataSession data;
  ASSERT_TRUE(data.use(file));
  EXPECT_EQ(data.current()->alias(), "CADDES");
  ASSERT_TRUE(data.select(0));
  EXPECT_EQ(data.selected(), 2);
  auto twice = data.use(file);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().code, 3);
  OpenOptions o;
  o.alias = "outra";
  auto again = data.use(file, o, true);
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_TRUE((*again)->go(4));
  ASSERT_TRUE(data.select("caddes"));
  EXPECT_EQ(data.selected(), 1);
  EXPECT_EQ(data.current()->recno(), 1u);  // each area keeps its own record pointer
  auto cursor = data.create_cursor("resultado", *parse_field_list("(conta N(10,2), nome C(20) NULL, quando D)"));
  ASSERT_TRUE(cursor) << cursor.error().message;
  EXPECT_EQ(data.selected(), 3);
  fs::path cursor_file = (*cursor)->path();
  ASSERT_TRUE((*cursor)->append({12.5, Value::null(), *Date::from_ymd(2026, 12, 21)}));
  ASSERT_TRUE((*cursor)->append({7, std::string("b")}));
  ASSERT_TRUE((*cursor)->go_top());
  EXPECT_TRUE((*cursor)->get("nome")->is_null());
  ASSERT_TRUE((*cursor)->skip());
  EXPECT_EQ((*cursor)->get("conta")->number(), 7);
  ASSERT_TRUE((*cursor)->skip());
  EXPECT_TRUE((*cursor)->eof());
  data.close("resultado");
  EXPECT_FALSE(fs::exists(cursor_file));
  EXPECT_FALSE(data.used("resultado"));
  EXPECT_EQ(data.free_area(), 3);
}

}  // namespace
}  // namespace keldora::platform::tables
