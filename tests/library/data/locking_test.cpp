// The lock loops against real processes and the two error handlers with their repairs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "library/data/locking.h"
#include "library/data/maintenance.h"
#include "library/data/services.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"
#include "support/test_session.h"

namespace keldora::library {
namespace {

namespace fs = std::filesystem;
using platform::Value;
using platform::text::lit;
using platform::tables::data_session;
using platform::tables::OpenOptions;
using platform::tables::Table;
using platform::tables::parse_field_list;
using platform::ui::Icon;
using platform::ui::UiEvent;

// A clock and a UI for processes that may wait many times: nothing is kept, and a wait of the
// lock loops gives the processor up for a moment instead of the second, so that the holder runs.
class SpinClock : public platform::ui::Clock {
 public:
  // The moment never moves, whatever is slept, so anything stamped from this clock reads the same
  // throughout a run; `monotonic` is the one reading that advances.
  platform::DateTime now() override { return testing::test_moment(); }
  platform::ui::Milliseconds monotonic() override { return elapsed; }
  // No real time passes here. The sum still grows, so code that measures its waiting on
  // `monotonic` sees time go by; the real pause is the `usleep` in `CountingUi::wait`.
  void sleep_for(platform::ui::Milliseconds d) override { elapsed += d; }
  platform::ui::Milliseconds elapsed{0};
};
class CountingUi : public platform::ui::ScriptedUi {
 public:
  // The text is dropped instead of being recorded, which keeps memory flat in a child that may
  // show the notice thousands of times.
  void notice(std::string_view, platform::ui::Milliseconds) override { ++notices; }
  bool wait(platform::ui::Clock& clock, platform::ui::Milliseconds d, bool) override {
    // The nominal wait goes to the clock in full while the process really sleeps 500 microseconds,
    // so a one second wait costs half a millisecond of test time.
    clock.sleep_for(d);
    ::usleep(500);
    return false;
  }
  long notices = 0;
};

// Creates `movite.dbf` with `codigo` running from 1 to `records` and the same `nome` in every row.
// The handle lives only in `t` and goes on return, so callers open the table themselves, and a
// fork made later inherits no open table from here.
fs::path make_table(const fs::path& folder, int records) {
  fs::path file = folder / "movite.dbf";
  auto t = Table::create(file, *parse_field_list("(codigo N(8), nome C(10))"), {});
  EXPECT_TRUE(t);
  for (int i = 1; i <= records; ++i) EXPECT_TRUE((*t)->append({i, std::string("r")}));
  if (records > 0) {
    EXPECT_TRUE((*t)->index_on("codigo", "CODIGO"));
  }
  return file;
}

// Counts over the whole life of the session and is never reset, so a test that expects 0 must ask
// before the first step that waits.
std::size_t notices(testing::TestSession& s) {
  return static_cast<std::size_t>(std::count_if(s.ui().transcript().begin(), s.ui().transcript().end(),
                                                [](const UiEvent& e) { return e.kind == UiEvent::Kind::Notice; }));
}

// A child process that locks a record (0: the header) of the table and frees it after `hold_ms`.
pid_t hold_lock(const fs::path& file, std::uint32_t record, int hold_ms, const int (&pipe_fds)[2]) {
  // The pipe is a handshake: the parent stays in its read until the child has tried the lock, so
  // on return the holder is already in place and the caller's first attempt meets it. The lock
  // must come from another process, with its own open table, to stand for a second user.
  pid_t pid = ::fork();
  if (pid == 0) {
    auto t = Table::open(file, {});
    // The lock is tried only when the open succeeded. The child then leaves through `_exit`, so
    // neither the test runner's exit handlers nor the parent's copied objects are run a second
    // time.
    bool ok = t && (*t)->lock_record(record);
    char c = ok ? 'y' : 'n';
    (void)!::write(pipe_fds[1], &c, 1);
    ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);  // a child that dies early ends the read below
  char c = 0;
  (void)!::read(pipe_fds[0], &c, 1);
  // The caller still owes a `waitpid` for this process and a `close` of the read end of the pipe.
  return pid;
}

TEST(LockingTest, BloqregWaitsWithTheNoticeWhileAnotherProcessHoldsTheRecord) {
  testing::TestSession s;
  fs::path file = make_table(s.folder.path(), 3);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // Record 2 is held for 300 ms of real time, counted from just after the handshake byte is
  // written.
  pid_t holder = hold_lock(file, 2, 300, p);
  auto& data = data_session(s.session);
  ASSERT_TRUE(data.use(file));
  // `BLOQREG` gets only the alias and locks the record the table stands on, so the pointer must be
  // on 2 for the two processes to collide.
  ASSERT_TRUE(data.current()->go(2));
  ASSERT_TRUE(BLOQREG(s.session, "movite"));
  EXPECT_TRUE(data.current()->record_locked(2));
  // A lower bound, since the number of rounds before the holder lets go depends on the scheduler.
  EXPECT_GE(notices(s), 1u);
  const auto& first = *std::find_if(s.ui().transcript().begin(), s.ui().transcript().end(),
                                    [](const UiEvent& e) { return e.kind == UiEvent::Kind::Notice; });
  // The carriage return splits the notice into two lines and the 18 spaces indent the second.
  EXPECT_EQ(first.text, lit("Registro sendo atualizado por outro usuário...") + "\r" + std::string(18, ' ') + "Aguarde...");
  EXPECT_EQ(first.duration.count(), 1000);
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::close(p[0]);
}

TEST(LockingTest, AtEndOfFileBloqregTakesNothingAndBloqcabAppendsALockedBlankRecord) {
  testing::TestSession s;
  fs::path file = make_table(s.folder.path(), 2);
  auto& data = data_session(s.session);
  ASSERT_TRUE(data.use(file));
  Table& t = *data.current();
  // Going to the last record and one step further is what brings the table to end of file, with 2
  // records and no current one.
  ASSERT_TRUE(t.go_bottom());
  ASSERT_FALSE(t.skip(1).ok() && !t.eof());
  ASSERT_TRUE(BLOQREG(s.session, "movite"));
  // Record 3 is the number just past the end. The call above reports success although there is no
  // record to lock, so success alone doesn't prove that a lock is held.
  EXPECT_FALSE(t.record_locked(3));
  EXPECT_EQ(notices(s), 0u);
  ASSERT_TRUE(BLOQCAB(s.session, "movite"));  // at end of file too
  EXPECT_EQ(t.record_count(), 3u);
  // The pointer has moved from end of file to the new record, which the following field read and
  // the `BLOQCABS` call rely on.
  EXPECT_EQ(t.recno(), 3u);
  EXPECT_TRUE(t.record_locked(3));
  // `BLOQCAB` needs the header only while it appends and gives it back, keeping the lock on the
  // new record. `BLOQCABS` below differs in that the header stays locked afterwards.
  EXPECT_FALSE(t.record_locked(0));
  EXPECT_EQ(t.get("codigo")->number(), 0);
  ASSERT_TRUE(BLOQCABS(s.session, "movite"));
  EXPECT_TRUE(t.record_locked(0));
  // another process sees the header taken and the new record locked
  pid_t child = ::fork();
  if (child == 0) {
    auto other = Table::open(file, {});
    // Record 1 must still be lockable, which shows that the two refusals come from locks on 0 and
    // 3 and not from the whole table being closed to others. The answer travels back as the exit
    // code.
    bool right = other && !(*other)->lock_record(0) && !(*other)->lock_record(3) && (*other)->lock_record(1);
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(LockingTest, AtEndOfFileBloqcabReturnsAtOnceWhileAnotherProcessHoldsTheHeader) {
  testing::TestSession s;
  fs::path file = make_table(s.folder.path(), 2);
  auto& data = data_session(s.session);
  ASSERT_TRUE(data.use(file));
  Table& t = *data.current();
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  pid_t holder = hold_lock(file, 0, 400, p);  // record 0: the header
  ASSERT_TRUE(t.go_bottom());
  (void)t.skip(1);
  ASSERT_TRUE(t.eof());
  // Both routines share one signature, so the same checks run on each while the 400 ms hold lasts.
  for (auto* routine : {&BLOQCAB, &BLOQCABS}) {
    auto r = (*routine)(s.session, "movite");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, 108);
    // The refused call must leave no trace: no half made record and no lock on the header.
    EXPECT_EQ(t.record_count(), 2u);
    EXPECT_FALSE(t.record_locked(0));
  }
  EXPECT_EQ(notices(s), 0u);
  // The session's clock has not advanced either, so the routine returned without a wait, not
  // merely without a notice.
  EXPECT_EQ(s.clock().elapsed().count(), 0);
  // On a record it waits, with the notice, until the header is free, and appends.
  ASSERT_TRUE(t.go(1));
  ASSERT_TRUE(BLOQCAB(s.session, "movite"));
  EXPECT_GE(notices(s), 1u);
  EXPECT_EQ(t.record_count(), 3u);
  EXPECT_TRUE(t.record_locked(3));
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::close(p[0]);
}

TEST(LockingTest, EightProcessesAppendingThroughBloqcabLoseAndDoubleNothing) {
  testing::ScratchFolder folder;
  fs::path file = folder / "movite.dbf";
  {
    // The block closes the parent's handle before the forks, so each child opens the table for
    // itself and shares no file position or lock with the others.
    auto t = Table::create(file, *parse_field_list("(codigo N(8), nome C(10))"), {});
    ASSERT_TRUE(t);
    // Indexing the empty table makes every later append and replace maintain the tag, so the race
    // covers the index file as well as the records.
    ASSERT_TRUE((*t)->index_on("codigo", "CODIGO"));
  }
  // Under the sanitizers every step is many times slower: the same race with fewer records.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kProcesses = 8, kEach = 150;
#else
  constexpr int kProcesses = 8, kEach = 1000;
#endif
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // Each child builds its own session after the fork, with the cheap clock and UI, since waits
      // here are frequent and a recorded transcript would only grow.
      platform::Session session(std::make_unique<CountingUi>(), std::make_unique<SpinClock>());
      (void)session.paths().change_folder(folder.path().string());
      auto& data = data_session(session);
      // Each failing step has its own exit code, 2 to 5, and the parent prints the raw status, so
      // a broken child tells where it stopped.
      if (!data.use(file)) ::_exit(2);
      for (int i = 0; i < kEach; ++i) {
        // From end of file (the empty table at first) a taken header is error 108 at once.
        auto locked = BLOQCAB(session, "movite");
        while (!locked && locked.error().code == 108) locked = BLOQCAB(session, "movite");
        if (!locked) ::_exit(3);
        // Every process writes in its own range: the first starts at 100000 and the eighth ends at
        // 800999 with 1000 records each. The ranges stay apart as long as `kEach` is below 100000.
        if (!data.current()->replace("codigo", (p + 1) * 100000 + i)) ::_exit(4);
        if (!data.current()->replace("nome", "p" + std::to_string(p))) ::_exit(5);
        // Released only after both fields are written, so the new record stays locked while it is
        // being filled.
        data.current()->unlock_all();
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  // All children must have ended before the table is opened and counted; otherwise the totals
  // would be taken in the middle of the race.
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  auto t = Table::open(file, {});
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ((*t)->record_count(), static_cast<std::uint32_t>(kProcesses * kEach));
  // The count alone would miss one record overwritten by another's codes. A set drops repeats, so
  // its size falls below 8000 if any code was lost or written twice.
  std::set<long> codes;
  for (auto r = (*t)->go_top(); r && !(*t)->eof(); r = (*t)->skip(1))
    codes.insert(static_cast<long>((*t)->get("codigo")->number()));
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(kProcesses * kEach));
  // the tag holds every record once, in key order
  ASSERT_TRUE((*t)->set_order("CODIGO"));
  std::vector<long> by_tag;
  std::set<std::uint32_t> records;
  for (auto r = (*t)->go_top(); r && !(*t)->eof(); r = (*t)->skip(1)) {
    by_tag.push_back(static_cast<long>((*t)->get("codigo")->number()));
    records.insert((*t)->recno());
  }
  // A set iterates upwards without repeats, so equality proves that the tag is in key order and
  // has neither a missing nor a doubled key.
  EXPECT_EQ(by_tag, std::vector<long>(codes.begin(), codes.end()));
  // Distinct record numbers show that no two tag entries point at the same record.
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kProcesses * kEach));
  // The highest code, 800999 with 1000 records each, written last by the eighth process. The outer
  // star reads the found flag out of the result.
  EXPECT_TRUE(*(*t)->seek(800000 + kEach - 1));
}

TEST(LockingTest, ErrobloqueioAnswersEachNumber) {
  // `boxes` is the number of message boxes expected: 108 goes on silently, while the others show
  // one. Only 1705 puts its number in the title.
  struct Case { int number; ErrorChoice choice; std::size_t boxes; std::string title; };
  const Case cases[] = {{108, ErrorChoice::Continue, 0, ""},   {1105, ErrorChoice::Retry, 1, ""},
                        {2091, ErrorChoice::Retry, 1, ""},     {41, ErrorChoice::Continue, 1, ""},
                        {1884, ErrorChoice::Continue, 1, ""},  {1705, ErrorChoice::Continue, 1, "1705"}};
  for (const auto& c : cases) {
    // A new session for each case, because boxes accumulate and the count is compared exactly.
    testing::TestSession s;
    EXPECT_EQ(ERROBLOQUEIO(s.session, c.number, "falhou"), c.choice) << c.number;
    auto boxes = s.ui().boxes();
    ASSERT_EQ(boxes.size(), c.boxes) << c.number;
    if (boxes.empty()) continue;
    EXPECT_EQ(boxes[0].icon, Icon::Stop);
    EXPECT_EQ(boxes[0].title, c.title);
  }
  testing::TestSession s;
  ERROBLOQUEIO(s.session, 1105, "x");
  EXPECT_EQ(s.ui().boxes()[0].text,
            lit("O sistema não conseguiu gravar em disco.\rVerifique se sua rede ou HD estão funcionando "
                "corretamente.\rExecute a rotina de reindexação.\rVerifique sua ultima transação foi gravada "
                "corretamente."));
}

TEST(LockingTest, ErrorArquivoRepairsAMemoOnlyWithItsToolAndCountsAttempts) {
  testing::TestSession s;
  make_table(s.folder.path(), 1);
  std::vector<std::string> commands;
  // The runner is replaced by a recorder, so no process starts and the exact command lines can be
  // compared.
  data_services(s.session).run_tool = [&](platform::Session&, std::string_view c) { commands.emplace_back(c); };
  s.session.variables().assign("e_tabela", "MOVITE");
  // Without the tool the memo error is passed over: no command, no box, and the caller is told to
  // continue.
  EXPECT_EQ(ERROR_ARQUIVO(s.session, 41, "memo"), ErrorChoice::Continue);  // no FPT.EXE anywhere
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(s.ui().boxes().empty());
  // The name is in lower case while the command says `FPT.EXE`, so the search for the tool must
  // ignore case.
  testing::write_file(s.folder / "fpt.exe", "");
  // Each call raises the counter before using it: from 2 the three calls run the tool with 3, 4
  // and 5. The last still runs it but answers Continue, which ends the retries.
  s.session.variables().assign("e_cont", 2);
  EXPECT_EQ(ERROR_ARQUIVO(s.session, 41, "memo"), ErrorChoice::Retry);
  EXPECT_EQ(ERROR_ARQUIVO(s.session, 41, "memo"), ErrorChoice::Retry);
  EXPECT_EQ(ERROR_ARQUIVO(s.session, 41, "memo"), ErrorChoice::Continue);  // the fifth attempt is the last
  EXPECT_EQ(commands, (std::vector<std::string>{"FPT.EXE \"MOVITE\" \"3\"", "FPT.EXE \"MOVITE\" \"4\"",
                                                "FPT.EXE \"MOVITE\" \"5\""}));
}

// A table's name goes into the repair tools' command lines as one argument, whatever it holds:
// the tool receives it whole and `marca`, which would mark the folder, never runs.
TEST(LockingTest, TheRepairLinesKeepAHostileTableNameOneArgument) {
  testing::TestSession s;
  auto tool = [&](const char* name) {
    // The script writes one argument per line, so a name split in two would show as an extra line.
    // The rename at the end makes `args.txt` appear complete, and the polling below can't read it
    // half written.
    testing::write_file(s.folder / name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.tmp && mv args.tmp args.txt\n");
    fs::permissions(s.folder / name, fs::perms::owner_all);
  };
  testing::write_file(s.folder / "marca", "#!/bin/sh\ntouch marcou\n");
  fs::permissions(s.folder / "marca", fs::perms::owner_all);
  tool("FPT.EXE");
  tool("tabelaCorrompida");
  auto wait_args = [&]() -> std::string {
    // The tool may still be running when the library call returns, so this polls for up to 10
    // seconds (2000 times 5 ms). The file is removed after reading, so that the next name can't be
    // answered by an old result.
    for (int i = 0; i < 2000 && !fs::exists(s.folder / "args.txt"); ++i) ::usleep(5000);
    ::usleep(100000);  // a wrongly started second command would have run by now
    std::string got = testing::read_file(s.folder / "args.txt");
    fs::remove(s.folder / "args.txt");
    return got;
  };
  // Each name holds characters that a command line may treat specially: quotes, `&`, `|`, `>`,
  // `^`, a backslash or a percent pair. With `MOV>marcou` a redirection alone would create the
  // telltale file.
  const char* names[] = {R"(MOV" & marca & ")", "MOV&&marca", "MOV|marca", "MOV>marcou", R"(MOV^"&marca)",
                         R"(MOV\" & marca)", "MOV %PATH% (marca)"};
  for (const char* name : names) {
    s.session.variables().assign("e_tabela", name);
    s.session.variables().assign("e_cont", 2);
    EXPECT_EQ(ERROR_ARQUIVO(s.session, 41, "memo"), ErrorChoice::Retry) << name;
    // Two lines exactly: the name unchanged, then the attempt, which is 3 because `e_cont` was put
    // back to 2 for this name.
    EXPECT_EQ(wait_args(), std::string(name) + "\n3\n") << name;
    EXPECT_FALSE(fs::exists(s.folder / "marcou")) << name;
  }
  // A damaged table of such a name, opened for reindexing.
  for (const char* name : {R"(MOV" & marca & ")", "MOV&&marca"}) {
    // A healthy table is made under the plain name, cut short, and saved under the awkward one.
    // The original and its index are removed so that only the damaged copy is left to open.
    fs::path file = make_table(s.folder.path(), 20);
    std::string bytes = testing::read_file(file);
    bytes.resize(bytes.size() - 30);
    fs::remove(file);
    fs::remove(s.folder / "movite.cdx");
    testing::write_file(s.folder / (std::string(name) + ".dbf"), bytes);
    (void)ABRE_ARQ(s.session, name, "", "Reindexando");
    // This tool gets the name alone, without an attempt number.
    EXPECT_EQ(wait_args(), std::string(name) + "\n") << name;
    EXPECT_FALSE(fs::exists(s.folder / "marcou")) << name;
    data_session(s.session).close_all();
  }
}

TEST(LockingTest, ADuplicatedUniqueKeyKeepsTheFirstRecordAndABackup) {
  testing::TestSession s;
  fs::path file = s.folder / "cadpro.dbf";
  {
    auto t = Table::create(file, *parse_field_list("(codigo N(5), nome C(10))"), {});
    ASSERT_TRUE(t);
    // Code 1 occurs twice, in the first record with "a" and in the third with "c".
    for (auto [code, name] : std::vector<std::pair<int, const char*>>{{1, "a"}, {2, "b"}, {1, "c"}, {3, "d"}})
      ASSERT_TRUE((*t)->append({code, std::string(name)}));
  }
  ASSERT_TRUE(ABRE_ARQ(s.session, "CADPRO", "", "Reindexando"));
  // A CANDIDATE index allows no repeated key, so building it is what uncovers the duplicate; the
  // call removes it and still succeeds.
  auto built = INDICE(s.session, "codigo CANDIDATE", "CODIGO", "CADPRO");
  ASSERT_TRUE(built) << built.error().message;
  Table& t = *data_session(s.session).find("CADPRO");
  EXPECT_EQ(t.record_count(), 3u);
  ASSERT_TRUE(t.set_order("CODIGO"));
  EXPECT_TRUE(*t.seek(1));
  // The survivor is the earlier record, "a", padded to the ten characters of the field.
  EXPECT_EQ(t.get("nome")->text(), std::string("a") + std::string(9, ' '));
  // The backup's name ends in a stamp, which can be spelled out here only because the session's
  // clock gives a known moment.
  EXPECT_TRUE(fs::exists(s.folder / "U_CADPRO21122026_151512.dbf"));
  EXPECT_EQ(t.tags().size(), 1u);  // IDX is gone again
}

TEST(LockingTest, OpeningForReindexingRepairsADamagedTableAndLeavesAMissingIndexOut) {
  testing::TestSession s;
  fs::path file = make_table(s.folder.path(), 20);
  std::vector<std::string> commands;
  data_services(s.session).run_tool = [&](platform::Session&, std::string_view c) { commands.emplace_back(c); };
  std::string bytes = testing::read_file(file);
  bytes.resize(bytes.size() - 30);  // the end mark and a record and a half cut
  testing::write_file(file, bytes);
  ASSERT_TRUE(ABRE_ARQ(s.session, "MOVITE", "", "Reindexando"));
  // The tool is only recorded, never run, so the readable table checked below is the work of
  // `ABRE_ARQ` itself.
  EXPECT_EQ(commands, std::vector<std::string>{"tabelaCorrompida \"MOVITE\""});
  Table& t = *data_session(s.session).find("MOVITE");
  // A record takes 19 bytes: one for the deletion flag, 8 and 10 for the fields. The 30 bytes cut
  // are the end mark and 29 of data, which spoils two of the 20 records.
  EXPECT_EQ(t.record_count(), 18u);
  EXPECT_TRUE(t.exclusive());
  std::size_t copies = 0;
  for (const auto& e : fs::directory_iterator(s.folder.path()))
    if (e.path().filename().string().front() == '_') ++copies;
  EXPECT_EQ(copies, 1u);  // the intermediate copy stays
  data_session(s.session).close_all();

  // the table now has no index flag; one with the flag and no index file opens without it
  fs::path other = s.folder / "cadcen.dbf";
  {
    auto c = Table::create(other, *parse_field_list("(centro C(3))"), {});
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->append({std::string("001")}));
    // Building a tag marks the table as having an index file, so deleting that file afterwards
    // gives a table that asks for something absent.
    ASSERT_TRUE((*c)->index_on("centro", "IDXCENTRO"));
  }
  fs::remove(s.folder / "cadcen.cdx");
  ASSERT_TRUE(ABRE_ARQ(s.session, "CADCEN", "", "Reindexando"));
  // The reopened table must be fully usable: indexing it again creates the missing file anew.
  ASSERT_TRUE(INDICE(s.session, "centro", "IDXCENTRO", "CADCEN"));
  EXPECT_TRUE(fs::exists(s.folder / "cadcen.cdx"));
}

}  // namespace
}  // namespace keldora::library
