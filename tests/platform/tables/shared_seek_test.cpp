// SEEK in a shared open after another open wrote the table: the answer comes from the index
// file's pages, and must be the one a fresh open of the table gives, in every order and mode.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/test_session.h"

namespace keldora::platform::tables {
namespace {

const fs::path kFixtures = fs::path(KELDORA_DATA_DIR) / "vfp";

struct Answer {
  bool found = false;
  std::uint32_t recno = 0;
  bool eof = false;
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << (a.found ? "found " : "missed ") << a.recno << (a.eof ? " eof" : "");
}

std::string shown(const Value& v) { return v.is_text() ? v.text() : std::to_string(v.number()); }

Answer seek(Table& t, const Value& key, bool soft) {
  auto r = t.seek(key, soft);
  EXPECT_TRUE(r) << r.error().message;
  return {r && *r, t.recno(), t.eof()};
}

Answer skip(Table& t, std::int64_t n) {
  auto r = t.skip(n);
  return {static_cast<bool>(r), t.recno(), t.eof()};
}

// 1500 records: codes 0, 2, 4 ... in no order, names in four spellings of two collated keys and a
// number, every 97th record deleted; tags on the name (collated), the code and, unique, the name.
fs::path sample(const testing::ScratchFolder& folder) {
  fs::path file = folder / "clientes.dbf";
  auto t = Table::create(file, *parse_field_list("(codigo I, nome C(14))"), {});
  EXPECT_TRUE(t);
  const char* spellings[] = {"JOSE", "Jos\xE9", "ana", "\xC1NA"};
  for (int i = 0; i < 1500; ++i)
    EXPECT_TRUE((*t)->append({2 * ((i * 7919) % 1500), std::string(spellings[i % 4]) + " " + std::to_string(i / 4)}));
  for (std::uint32_t n = 97; n <= 1500; n += 97) {
    EXPECT_TRUE((*t)->go(n));
    EXPECT_TRUE((*t)->delete_record());
  }
  EXPECT_TRUE((*t)->index_on("nome", "NOME"));
  EXPECT_TRUE((*t)->index_on("codigo", "CODIGO"));
  EXPECT_TRUE((*t)->index_on("nome", "UNOME", {.for_clause = {}, .descending = false, .unique = true}));
  return file;
}

// How the reader and the fresh open look at the table.
struct View {
  const char* tag;
  bool descending;
  bool filtered;  // codes that are multiples of 3 hidden
  bool soft;      // SET NEAR
};

void look(Table& t, const View& v) {
  ASSERT_TRUE(t.set_order(v.tag, v.descending));
  if (v.filtered)
    t.set_filter([](const Table& table) -> Result<bool> { return static_cast<int>(table.get("codigo")->number()) % 3 != 0; });
}

// What another open of the table does; `kept` and `gone` are keys it adds and takes away.
struct Change {
  const char* name;
  std::function<void(Table&)> apply;
  std::vector<Value> kept, gone;
};

void set_name(Table& w, std::uint32_t n, const std::string& name) {
  ASSERT_TRUE(w.go(n));
  ASSERT_TRUE(w.lock_record(n));
  ASSERT_TRUE(w.replace("nome", Value(name)));
  w.unlock_record(n);
}

TEST(SharedSeekTest, AfterAnotherOpenWroteSeekAnswersAsAFreshOpen) {
  const std::vector<Change> changes = {
      {"an inserted key", [](Table& w) { ASSERT_TRUE(w.append({3001, std::string("Jos\xE9 12a")})); },
       {std::string("Jos\xE9 12a"), 3001}, {}},
      {"a changed key", [](Table& w) {  // JOSE 12 and Jos\xE9 12, of one weight
         set_name(w, 49, "MARIA 1");
         set_name(w, 50, "MARIA 2");
       },
       {std::string("MARIA 1"), std::string("MARIA 2")}, {std::string("JOSE 12 ")}},
      {"a deleted record", [](Table& w) {
         for (std::uint32_t n : {9u, 10u}) {  // JOSE 2 and Jos\xE9 2
           ASSERT_TRUE(w.go(n));
           ASSERT_TRUE(w.delete_record());
         }
         ASSERT_TRUE(w.append({3003, std::string("ZECA")}));
       },
       {std::string("ZECA")}, {std::string("JOSE 2 ")}},
      {"pages split by many inserts", [](Table& w) {
         for (int i = 0; i < 400; ++i) ASSERT_TRUE(w.append({4001 + 2 * i, std::string("ana 12") + std::to_string(i)}));
       },
       {std::string("ana 12399"), std::string("ana 120"), 4799}, {}},
      {"many keys changed at once", [](Table& w) {
         for (std::uint32_t n = 1; n <= 40; ++n) set_name(w, n, "BETO " + std::to_string(n));
       },
       {std::string("BETO 33")}, {std::string("ana 0 ")}},
  };
  const View views[] = {{"NOME", false, false, false}, {"NOME", true, false, false}, {"NOME", false, false, true},
                        {"CODIGO", false, true, false}, {"CODIGO", true, false, true}, {"UNOME", false, true, false}};
  const std::vector<Value> probes = {std::string("JOSE 12"), std::string("jose 12"), std::string("Jos\xE9 12"),
                                     std::string("ana"), std::string("\xC1NA 3"), std::string("JOSE 2"),
                                     std::string("JOSE 3"), std::string("B"), std::string("ZZ"), 0, 7, 24, 2998, 5000};
  for (const auto& change : changes) {
    for (const auto& view : views) {
      SCOPED_TRACE(std::string(change.name) + ", order " + view.tag + (view.descending ? " descending" : "") +
                   (view.filtered ? ", filtered" : "") + (view.soft ? ", SET NEAR" : ""));
      testing::ScratchFolder folder;
      fs::path file = sample(folder);
      auto reader = Table::open(file, {});
      auto writer = Table::open(file, {});
      ASSERT_TRUE(reader && writer);
      look(**reader, view);
      bool text_keys = std::string(view.tag) != "CODIGO";
      (void)seek(**reader, text_keys ? Value("JOSE 1") : Value(2), view.soft);  // the tags are held now
      change.apply(**writer);
      auto fresh = Table::open(file, {});
      ASSERT_TRUE(fresh);
      look(**fresh, view);
      std::vector<Value> asked = probes;
      asked.insert(asked.end(), change.kept.begin(), change.kept.end());
      asked.insert(asked.end(), change.gone.begin(), change.gone.end());
      for (const auto& key : asked) {
        if (key.is_text() != text_keys) continue;
        EXPECT_EQ(seek(**reader, key, view.soft), seek(**fresh, key, view.soft)) << shown(key);
      }
      if (!view.filtered && !view.soft) {
        for (const auto& key : change.kept)
          EXPECT_TRUE(key.is_text() != text_keys || seek(**reader, key, false).found) << shown(key);
        for (const auto& key : change.gone)
          EXPECT_TRUE(key.is_text() != text_keys || !seek(**reader, key, false).found) << shown(key);
      }
      // the moves in the order right after a SEEK, from a hit and from the end of file
      for (const auto& key : {text_keys ? Value("ana 5") : Value(24), text_keys ? Value("ZZ") : Value(9999)}) {
        EXPECT_EQ(seek(**reader, key, view.soft), seek(**fresh, key, view.soft));
        for (std::int64_t n : {1, 1, -3, 2})
          EXPECT_EQ(skip(**reader, n), skip(**fresh, n)) << n;
        change.apply(**writer);  // behind again for the next SEEK
        ASSERT_TRUE((*fresh)->go_top());
      }
    }
  }
}

// A process appending records (each a rewrite of the whole index file) while this one seeks keys
// that are there all along: every SEEK, on the pages of whatever version it meets, finds them on
// their own records, and the new keys once they are written.
TEST(SharedSeekTest, SeeksWhileAnotherProcessKeepsWriting) {
  testing::ScratchFolder folder;
  fs::path file = sample(folder);
  auto reader = Table::open(file, {});
  ASSERT_TRUE(reader);
  ASSERT_TRUE((*reader)->set_order("CODIGO"));
  constexpr int kAppends = 150;
  auto new_code = [](int i) { return 2 * ((i * 7919) % 1500) + 1; };
  pid_t pid = ::fork();
  if (pid == 0) {
    auto writer = Table::open(file, {});
    bool ok = static_cast<bool>(writer);
    // odd codes spread over the range: every page after the new key's shifts
    for (int i = 0; ok && i < kAppends; ++i) ok = static_cast<bool>((*writer)->append({new_code(i), std::string("NOVO")}));
    ::_exit(ok ? 0 : 1);
  }
  int status = 0, rounds = 0;
  for (bool done = false; !done; ++rounds) {
    done = ::waitpid(pid, &status, WNOHANG) == pid;
    for (std::uint32_t n : {1u, 2u, 700u, 1499u}) {  // records and their codes as sample() wrote them
      int code = 2 * ((static_cast<int>(n - 1) * 7919) % 1500);
      ASSERT_TRUE(seek(**reader, code, false).found) << code << " round " << rounds;
      ASSERT_EQ((*reader)->recno(), n) << code;
    }
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int i = 0; i < kAppends; ++i) {
    ASSERT_TRUE(seek(**reader, new_code(i), false).found) << i;
    EXPECT_EQ((*reader)->recno(), 1501u + static_cast<std::uint32_t>(i));
  }
}

// Another program's pages (the runtime's own layout) read one by one answer every key as the
// whole file does: the reader holds the tags, then the file's version moves.
TEST(SharedSeekTest, TheRuntimesPagesAnswerEveryKeyAsTheWholeFile) {
  struct Case { const char* table; const char* tag; const char* field; };
  const Case cases[] = {{"orders", "ORDERID", "ORDERID"}, {"orders", "EMPLOYEEID", "EMPLOYEEID"},
                        {"customers", "CITY", "CITY"}, {"products", "PRODUCTNAM", "PRODUCTNAM"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.tag);
    testing::ScratchFolder folder;
    fs::path file = folder / (std::string(c.table) + ".dbf"), cdx = folder / (std::string(c.table) + ".cdx");
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
      fs::path from = kFixtures / (std::string(c.table) + ext);
      if (!fs::exists(from)) continue;
      fs::copy_file(from, folder / (std::string(c.table) + ext));
      fs::permissions(folder / (std::string(c.table) + ext), fs::perms::owner_write, fs::perm_options::add);
    }
    auto reader = Table::open(file, {});
    ASSERT_TRUE(reader) << reader.error().message;
    ASSERT_TRUE((*reader)->set_order(c.tag));
    // every key of the tag, whole and as its first three characters when it is a text (in upper
    // case: the text tags' keys are of upper(...) or collated)
    std::vector<Value> keys;
    for (auto r = (*reader)->go_top(); r && !(*reader)->eof(); r = (*reader)->skip(1)) {
      Value v = *(*reader)->get(c.field);
      if (v.is_text()) v = Value(text::upper(v.text()));
      keys.push_back(v);
      if (v.is_text()) keys.push_back(Value(v.text().substr(0, 3)));
    }
    ASSERT_GT(keys.size(), 20u);
    {  // the same bytes written again under a new version, as another writer leaves them
      std::fstream out(cdx, std::ios::binary | std::ios::in | std::ios::out);
      char version[4];
      out.seekg(8);
      out.read(version, 4);
      version[0] = static_cast<char>(version[0] + 1);
      out.seekp(8);
      out.write(version, 4);
    }
    auto fresh = Table::open(file, {});
    ASSERT_TRUE(fresh);
    ASSERT_TRUE((*fresh)->set_order(c.tag));
    for (const auto& key : keys) {
      ASSERT_EQ(seek(**reader, key, false), seek(**fresh, key, false)) << shown(key);
      ASSERT_TRUE((*reader)->found()) << shown(key);
    }
  }
}

// A tag defined anew under the same name (another expression) is not read as the one held: the
// SEEK reads the whole file and follows the new definition.
TEST(SharedSeekTest, ATagDefinedAnewIsReadWhole) {
  testing::ScratchFolder folder;
  fs::path file = sample(folder);
  fs::path other = folder / "outra";
  fs::create_directory(other);
  fs::copy_file(file, other / "clientes.dbf");
  fs::copy_file(folder / "clientes.cdx", other / "clientes.cdx");
  {
    OpenOptions o;
    o.mode = OpenMode::Exclusive;
    auto t = Table::open(other / "clientes.dbf", o);
    ASSERT_TRUE(t) << t.error().message;
    ASSERT_TRUE((*t)->index_on("str(codigo, 6)", "NOME"));
  }
  auto reader = Table::open(file, {});
  ASSERT_TRUE(reader);
  ASSERT_TRUE((*reader)->set_order("NOME"));
  EXPECT_TRUE(*(*reader)->seek(Value("JOSE 12")));
  {  // the other file's bytes in place, under a version the reader has not seen
    std::ifstream in(other / "clientes.cdx", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    bytes[8] = static_cast<char>(bytes[8] + 50);
    std::ofstream out(folder / "clientes.cdx", std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  auto hit = (*reader)->seek(Value("   120"));
  ASSERT_TRUE(hit) << hit.error().message;
  EXPECT_TRUE(*hit);
  EXPECT_EQ((*reader)->get("codigo")->number(), 120);
  auto tags = (*reader)->tags();
  auto nome = std::find_if(tags.begin(), tags.end(), [](const TagInfo& t) { return t.name == "NOME"; });
  ASSERT_NE(nome, tags.end());
  EXPECT_EQ(nome->key, "str(codigo, 6)");
}

}  // namespace
}  // namespace keldora::platform::tables
