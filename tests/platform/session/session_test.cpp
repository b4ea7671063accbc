/*
 * Tests the basic services of a session: variable scopes, unique names, the search for routines,
 * and waiting with timers. Variables are tried on an object of their own, and names across threads
 * and a forked process. Routines and the clock use a TestSession, whose fake clock moves during a
 * wait, so the timer test takes no real time.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "platform/session/unique_name.h"
#include "support/test_session.h"

using namespace keldora::platform;
using keldora::testing::TestSession;

TEST(Variables, ScopesFollowTheCallChain) {
  Variables v;
  v.declare_public("pEmpresa");
  v.assign("pEmpresa", Value("001"));
  v.assign("x", Value(1));  // a private of the program's level
  {
    // The level lasts as long as this object, so it has to be kept in a variable. When the block
    // ends, the locals and privates made in it are released.
    auto level = v.enter();
    v.declare_local("lsTemp");
    v.assign("lsTemp", Value("l"));
    v.declare_private("x");
    EXPECT_FALSE(v.exists("x"));  // hidden until assigned
    v.assign("x", Value(2));
    v.assign("novo", Value(3));
    {
      auto inner = v.enter();
      EXPECT_EQ(v.value("X")->number(), 2);        // privates reach called routines
      EXPECT_FALSE(v.exists("lsTemp"));             // locals do not
      EXPECT_EQ(*v.text("PEMPRESA"), "001");
    }
  }
  EXPECT_EQ(v.value("x")->number(), 1);  // the outer private is back
  EXPECT_FALSE(v.exists("novo"));        // released with its level
  EXPECT_FALSE(v.text("x"));             // exists, but not as text
  // The element is written through the reference that dimension() returns and read back through
  // find(), with its leading blank kept and the name in another case.
  v.dimension("VTIPO", 3).at(2) = Value(" MIL");
  EXPECT_EQ(std::get<Array>(*v.find("vtipo")).at(2).text(), " MIL");
}

TEST(UniqueName, FormAndUniquenessAcrossThreads) {
  auto name = unique_name();
  ASSERT_EQ(name.size(), 10u);
  EXPECT_EQ(name[0], '_');
  EXPECT_TRUE(std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isupper(c) || std::isdigit(c); }));
  EXPECT_EQ(unique_name_short().size(), 8u);

  std::set<std::string> seen;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Every thread gathers its names in a list of its own and takes the lock once at the end, so
      // the lock does not keep the threads from asking for names at the same moment. A duplicate
      // would make the set smaller than 160000.
      std::vector<std::string> mine;
      for (int i = 0; i < 20000; ++i) mine.push_back(unique_name());
      std::lock_guard lock(m);
      seen.insert(mine.begin(), mine.end());
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), 8u * 20000u);
}

TEST(UniqueName, TwoProcessesNeverShareAName) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The child starts with a copy of the parent's memory, so a generator that relied on a counter
  // or seed held there would give both processes the same names.
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    for (int i = 0; i < 5000; ++i) {
      auto n = unique_name() + "\n";
      if (write(fds[1], n.data(), n.size()) < 0) _exit(1);
    }
    // Leaves without running the exit handlers or flushing the output buffers copied from the
    // parent's test run.
    _exit(0);
  }
  // Reading ends when no write end is open, so the parent must close its own or it would wait
  // forever. It empties the pipe before waitpid, so the child cannot be stuck on a full pipe with
  // its 55000 bytes.
  close(fds[1]);
  std::set<std::string> mine;
  for (int i = 0; i < 5000; ++i) mine.insert(unique_name());
  std::string theirs;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) theirs.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::size_t count = 0, clashes = 0;
  for (std::size_t p = 0, e; (e = theirs.find('\n', p)) != std::string::npos; p = e + 1, ++count)
    clashes += mine.count(theirs.substr(p, e - p));
  EXPECT_EQ(count, 5000u);
  EXPECT_EQ(clashes, 0u);
}

// The same name is defined in two modules, and the text returned tells which was chosen. Defining
// a routine in a module does not make that module a library: its copy is used after
// load_library().
TEST(Routines, CallingModuleThenLibrariesThenCallChain) {
  TestSession t;
  auto& r = t.session.routines();
  r.define("versao", "MASCARA", [](Session&, Arguments&) { return Value("entry"); });
  r.define("funcoesprincipal", "MASCARA", [](Session&, Arguments&) { return Value("library"); });
  r.define("versao", "ONLYENTRY", [](Session&, Arguments&) { return Value("entry only"); });
  r.define("formversao", "CALLER", [](Session& s, Arguments&) {
    return *s.routines().call(s, "MASCARA", {});
  });
  r.define("formversao", "CALLER2", [](Session& s, Arguments&) {
    return *s.routines().call(s, "ONLYENTRY", {});
  });
  r.set_main_module("versao");
  // The window's methods run from the entry module, which opened it.
  auto from_window = [&](const char* method) {
    Arguments none;
    return r.invoke(t.session, *r.find_in("formversao", method), none).text();
  };
  // Without the library loaded, the entry module's copy is reached through the call chain.
  EXPECT_EQ(from_window("CALLER"), "entry");
  r.load_library("funcoesprincipal");
  EXPECT_EQ(from_window("caller"), "library");
  EXPECT_EQ(from_window("CALLER2"), "entry only");
  auto missing = r.call(t.session, "NADA", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, 1);
}

TEST(Clock, FakeClockRecordsWaitsAndTimersFire) {
  TestSession t;
  int ticks = 0;
  auto id = t.session.timers().add(std::chrono::seconds(1), [&] { ++ticks; });
  t.session.timers().start(id, t.session.clock());
  // With false the wait runs its full length and returns false, and the timer fires once for each
  // of the 65 seconds. With true, further down, the key planned at 10 seconds ends the wait and
  // gives true.
  EXPECT_FALSE(t.session.wait(std::chrono::seconds(65), false));
  EXPECT_EQ(ticks, 65);
  EXPECT_EQ(t.clock().elapsed(), std::chrono::seconds(65));
  EXPECT_EQ(t.session.clock().now().to_text_24h(), "21/12/2026 15:16:17");
  t.session.timers().stop(id);
  t.ui().press_key_during_wait(0, std::chrono::seconds(10));
  EXPECT_TRUE(t.session.wait(std::chrono::seconds(30), true));
  EXPECT_EQ(ticks, 65);
}
