// Compound indexes: the runtime's own tags are walked and searched as another reader walks them,
// and the tags this engine builds and maintains read back through that reader in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/tables/cdx_format.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/test_session.h"
#include "table_dump.h"

namespace keldora::platform::tables {
namespace {

// Index tags are checked by comparing the order of record numbers that Table gives with the order
// index_dump reads from the same .cdx, or with lists worked out by hand. Some tests use fixture
// tables, others build their own in a scratch folder, change records and expect the tags to
// follow. Where index_dump reads a tag built here, the table is closed first, so that the file on
// disk is what gets compared. Seeks, unique tags and candidate keys are checked on the open table.
const fs::path kFixtures = fs::path(KELDORA_DATA_DIR) / "vfp";
using testing::index_dump;

// Collects record numbers from the top until eof, leaving the table in that order and at its end.
// A failed go_top or skip also ends the loop, so an error shows up as a list that is too short.
// Deleted and filtered records are passed over, as the table itself does.
std::vector<std::uint32_t> walk(Table& t, const std::string& tag) {
  std::vector<std::uint32_t> order;
  EXPECT_TRUE(t.set_order(tag));
  for (auto r = t.go_top(); r && !t.eof(); r = t.skip(1)) order.push_back(t.recno());
  return order;
}

TEST(IndexTest, RuntimeTagsWalkAsAnotherReaderWalksThem) {
  // index_dump reads a copy named .cdx (it keys on the extension).
  testing::ScratchFolder folder;
  struct Case { const char* table; const char* tag; const char* type; };
  const Case cases[] = {{"customers", "CITY", "char"},
                        {"customers", "COMPANYNAM", "char"}, {"orders", "ORDERID", "num"},
                        {"orders", "EMPLOYEEID", "num"},     {"products", "PRODUCTNAM", "char"},
                        {"region", "REGIONID", "num"},       {"employees", "LASTNAME", "char"}};
  for (const auto& c : cases) {
    auto table = Table::open(kFixtures / (std::string(c.table) + ".dbf"), {});
    ASSERT_TRUE(table) << table.error().message;
    auto theirs = index_dump(kFixtures / (std::string(c.table) + ".cdx"), c.tag, c.type);
    std::vector<std::uint32_t> expected;
    for (const auto& [key, recno] : theirs) expected.push_back(recno);
    // Two empty lists would compare equal, so the other reader must have found something before
    // the walk counts.
    ASSERT_FALSE(expected.empty()) << c.table << " " << c.tag;
    EXPECT_EQ(walk(**table, c.tag), expected) << c.table << " " << c.tag;
  }
}

TEST(IndexTest, SeeksThroughTheRuntimesTags) {
  struct Case { const char* table; const char* tag; Value key; const char* field; Value expected; };
  // Keys in capitals find text in mixed case, and a key shorter than the field matches its
  // beginning: ALFREDS is 7 characters of a field of 40. The expected text carries the padding
  // that get returns, 19 + 21 for that row.
  const Case cases[] = {
      {"customers", "COMPANYNAM", "ALFREDS", "COMPANYNAM", std::string("Alfreds Futterkiste") + std::string(21, ' ')},
      {"customers", "CITY", "LONDON", "CITY", std::string("London") + std::string(9, ' ')},
      {"customers", "CITY", "LON", "CITY", std::string("London") + std::string(9, ' ')},  // a partial key
      {"orders", "ORDERID", 10250, "CUSTOMERID", "HANAR"},
      {"orders", "ORDERDATE", *Date::from_ymd(1996, 7, 8), "ORDERID", 10250},
      {"orders", "EMPLOYEEID", 9, "EMPLOYEEID", 9},
      {"products", "PRODUCTNAM", "CHAI", "PRODUCTID", 1},
      {"region", "REGIONID", 3, "REGIONID", 3},
  };
  for (const auto& c : cases) {
    auto table = Table::open(kFixtures / (std::string(c.table) + ".dbf"), {});
    ASSERT_TRUE(table) << table.error().message;
    ASSERT_TRUE((*table)->set_order(c.tag));
    // The result has two layers: the outer one says whether the search could run, the inner one
    // whether the key was found.
    auto hit = (*table)->seek(c.key);
    ASSERT_TRUE(hit) << hit.error().message;
    EXPECT_TRUE(*hit) << c.table << " " << c.tag;
    EXPECT_EQ(*(*table)->get(c.field), c.expected) << c.table << " " << c.tag;
  }
  auto orders = Table::open(kFixtures / "orders.dbf", {});
  ASSERT_TRUE(orders);
  ASSERT_TRUE((*orders)->set_order("ORDERID"));
  EXPECT_FALSE(*(*orders)->seek(99999));
  EXPECT_TRUE((*orders)->eof());
  // 10247 is below the first order, so the near search stops on 10248 and still answers false.
  EXPECT_FALSE(*(*orders)->seek(10247, true));  // SET NEAR: the next key
  EXPECT_EQ((*orders)->get("ORDERID")->number(), 10248);
}

TEST(IndexTest, TheLargeRuntimeIndexParsesSortedWhole) {
  std::ifstream in(kFixtures / "test10k.cdx", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The callback gives the filler byte for a tag's keys, zero for keys of eight bytes and a space
  // for the others. It goes by key length alone, and the second parse must use the same rule for
  // the entries to compare equal.
  auto file = parse_cdx(bytes, [](const IndexTag& t) { return t.key_length == 8 ? '\0' : ' '; });
  ASSERT_TRUE(file) << file.error().message;
  ASSERT_EQ(file->tags.size(), 7u);
  for (const auto& tag : file->tags) {
    EXPECT_EQ(tag.entries.size(), 10000u) << tag.name;
    if (tag.key_length != 8) continue;  // its text tags follow another collation
    // Number keys are stored so that plain byte order is number order, which lets the raw keys be
    // compared.
    EXPECT_TRUE(std::is_sorted(tag.entries.begin(), tag.entries.end(),
                               [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; }))
        << tag.name;
  }
  // and the same file survives our writer: rebuilt, it parses to the same tags
  auto again = parse_cdx(build_cdx(*file), [](const IndexTag& t) { return t.key_length == 8 ? '\0' : ' '; });
  ASSERT_TRUE(again);
  // Entries are compared tag by tag at the same position, so the writer must also keep the order
  // of the tags.
  for (std::size_t i = 0; i < file->tags.size(); ++i) EXPECT_EQ(again->tags[i].entries, file->tags[i].entries);
}

// Eight records made to be awkward to sort: codes include negatives, zero and 7 twice (records 3
// and 6), and names mix case and accents. Birth dates rise with the record number, and ativo is
// true for the odd records. Later tests spell out record numbers from these arrays, so changing a
// value here changes their lists.
std::unique_ptr<Table> people(const fs::path& file) {
  auto t = Table::create(file, *parse_field_list("(codigo I, nome C(20), saldo N(10,2), nasc D, ativo L)"), {});
  EXPECT_TRUE(t) << t.error().message;
  const char* names[] = {"maria", "José", "ana", "Bruno", "carla", "Ana", "zeca", "beto"};
  int codes[] = {40, -3, 7, 1000000, 0, 7, 12, 5};
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE((*t)->append({codes[i], text::lit(names[i]), i * 10.5 - 20, *Date::from_ymd(1990 + i, 1 + i, 1),
                              i % 2 == 0}));
  return std::move(*t);
}

TEST(IndexTest, TagsWeBuildReadBackThroughAnotherReader) {
  testing::ScratchFolder folder;
  fs::path file = folder / "pessoas.dbf";
  {
    auto t = people(file);
    ASSERT_TRUE(t->index_on("UPPER(nome)", "NOME"));
    ASSERT_TRUE(t->index_on("codigo", "CODIGO"));
    ASSERT_TRUE(t->index_on("nasc", "NASC", {.for_clause = {}, .descending = true}));
    // a change after the build moves the record in every tag
    ASSERT_TRUE(t->go(3));
    ASSERT_TRUE(t->replace("nome", std::string("Xavier")));
    ASSERT_TRUE(t->replace("codigo", -50));
    // Only codigo and nome are given, so nasc stays blank in record 9, which the NASC walk below
    // relies on.
    ASSERT_TRUE(t->append({1, std::string("aaa")}));
  }
  auto nome = index_dump(file.parent_path() / "pessoas.cdx", "NOME", "char");
  std::vector<std::string> keys;
  for (const auto& [k, r] : nome) keys.push_back(k + "#" + std::to_string(r));
  // The accented letter is the single Windows-1252 byte C9, made by UPPER from the é of record 2.
  // Record 3 was ana and may appear only as XAVIER; a leftover ANA#3 would mean that the old entry
  // was not removed.
  const std::vector<std::string> expected_nome = {"AAA#9",   "ANA#6",   "BETO#8",  "BRUNO#4", "CARLA#5",
                                                  "JOS\xC9#2", "MARIA#1", "XAVIER#3", "ZECA#7"};
  EXPECT_EQ(keys, expected_nome);
  auto codigo = index_dump(file.parent_path() / "pessoas.cdx", "CODIGO", "num");
  std::vector<std::uint32_t> by_code;
  for (const auto& [k, r] : codigo) by_code.push_back(r);
  // The codes behind this order are -50, -3, 0, 1, 5, 7, 12, 40 and 1000000, so negative numbers
  // must sort below zero.
  EXPECT_EQ(by_code, (std::vector<std::uint32_t>{3, 2, 5, 9, 8, 6, 7, 1, 4}));

  auto t = Table::open(file, {});
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(walk(**t, "CODIGO"), by_code);
  EXPECT_EQ(walk(**t, "NASC"), (std::vector<std::uint32_t>{8, 7, 6, 5, 4, 3, 2, 1, 9}));  // descending, blank date last
  ASSERT_TRUE((*t)->set_order("NOME"));
  EXPECT_TRUE(*(*t)->seek(std::string("BR")));
  EXPECT_EQ((*t)->recno(), 4u);
  ASSERT_TRUE((*t)->skip(1));
  EXPECT_EQ((*t)->recno(), 5u);
  // From CARLA three steps back pass BRUNO and BETO and end on ANA, record 6.
  ASSERT_TRUE((*t)->skip(-3));
  EXPECT_EQ((*t)->recno(), 6u);
  // Only AAA lies before ANA, so the move runs out: bof is set and the table stays on the first
  // record of the order, 9.
  ASSERT_TRUE((*t)->skip(-5));
  EXPECT_TRUE((*t)->bof());
  EXPECT_EQ((*t)->recno(), 9u);
}

TEST(IndexTest, ManyPagesOfOurTagsWalkThroughAnotherReader) {
  testing::ScratchFolder folder;
  fs::path file = folder / "grande.dbf";
  {
    auto t = Table::create(file, *parse_field_list("(codigo I, nome C(24))"), {});
    ASSERT_TRUE(t);
    // Both multipliers share no factor with their modulus, and 6000 is below both moduli, so codes
    // and names are all different yet arrive scattered. Without ties, the two readers have just
    // one right order to agree on.
    for (int i = 0; i < 6000; ++i)
      ASSERT_TRUE((*t)->append({(i * 7919) % 6007 - 3000, "NOME " + std::to_string((i * 104729) % 9973)}));
    ASSERT_TRUE((*t)->index_on("codigo", "CODIGO"));
    ASSERT_TRUE((*t)->index_on("nome", "NOME"));
  }
  auto t = Table::open(file, {});
  ASSERT_TRUE(t);
  for (auto [tag, type] : {std::pair{"CODIGO", "num"}, std::pair{"NOME", "char"}}) {
    std::vector<std::uint32_t> theirs;
    for (const auto& [key, recno] : index_dump(file.parent_path() / "grande.cdx", tag, type)) theirs.push_back(recno);
    // The count is checked apart from the order, since an entry lost between pages in the file
    // could be missing from both lists.
    EXPECT_EQ(theirs.size(), 6000u) << tag;
    EXPECT_EQ(walk(**t, tag), theirs) << tag;
  }
}

// A tag large enough that SEEK searches a sample of its keys first: every key is found, the ones
// between are missed (SET NEAR goes to the next), in both directions, after changes that move
// entries under the sample, and a collated tag still prefers the very bytes sought.
TEST(IndexTest, SeeksInALargeTagFindEveryKeyThroughChanges) {
  testing::ScratchFolder folder;
  constexpr int kRecords = 6000;
  auto t = Table::create(folder / "grande.dbf", *parse_field_list("(codigo I, nome C(12))"), {});
  ASSERT_TRUE(t);
  const char* spellings[] = {"JOSE", "Jos\xE9", "ana", "\xC1NA"};
  // 7919 shares no factor with 6000, so each even code from 0 to 11998 comes up once. Every number
  // from 0 to 1499 gets four names, one per spelling, in neighbouring records.
  for (int i = 0; i < kRecords; ++i)  // even codes, all different, in no order
    ASSERT_TRUE((*t)->append({2 * ((i * 7919) % kRecords), std::string(spellings[i % 4]) + " " + std::to_string(i / 4)}));
  ASSERT_TRUE((*t)->index_on("codigo", "CODIGO"));
  ASSERT_TRUE((*t)->index_on("nome", "NOME"));
  auto code_here = [&] { return static_cast<int>((*t)->get("codigo")->number()); };
  // every even code from `from` up, by `step`: found; the odd code after it missed, and SET NEAR
  // lands on the next code in the order (none past the last)
  auto check_codes = [&](int top, bool descending) {
    ASSERT_TRUE((*t)->set_order("CODIGO", descending));
    for (int code = 0; code <= top; code += 2) {
      ASSERT_TRUE(*(*t)->seek(code)) << code;
      ASSERT_EQ(code_here(), code);
      ASSERT_FALSE(*(*t)->seek(code + 1)) << code;
      ASSERT_TRUE((*t)->eof());
      ASSERT_FALSE(*(*t)->seek(code + 1, true));
      // After a miss on 11 the next key is 12 going up but 10 going down. Only the ascending order
      // can run past the top, where the near search ends at eof.
      int next = descending ? code : code + 2;
      if (next > top) ASSERT_TRUE((*t)->eof()) << code;
      else ASSERT_EQ(code_here(), next) << code;
    }
  };
  check_codes(2 * (kRecords - 1), false);
  check_codes(2 * (kRecords - 1), true);
  // the two highest codes change places with two low ones: the tag keeps its size
  ASSERT_TRUE((*t)->set_order("CODIGO"));
  // Codes 11998 and 11996 become -1 and -3, so two entries go from the end to the front and the
  // others each move two places. A sample of keys kept from before the change would point to the
  // wrong places, though the number of entries is the same.
  ASSERT_TRUE(*(*t)->seek(2 * (kRecords - 1)));
  ASSERT_TRUE((*t)->replace("codigo", -1));
  ASSERT_TRUE(*(*t)->seek(2 * (kRecords - 2)));
  ASSERT_TRUE((*t)->replace("codigo", -3));
  EXPECT_TRUE(*(*t)->seek(-1));
  EXPECT_TRUE(*(*t)->seek(-3));
  EXPECT_FALSE(*(*t)->seek(2 * (kRecords - 1)));
  check_codes(2 * (kRecords - 3), false);
  // Code 11996 comes back in a new record, so the tag now grows and the unbroken run of even codes
  // ends there again.
  ASSERT_TRUE((*t)->append({2 * (kRecords - 2), std::string("novo")}));
  check_codes(2 * (kRecords - 2), false);

  ASSERT_TRUE((*t)->set_order("NOME"));
  struct Case { const char* sought; const char* found; };
  // The tag is on nome as it stands, so case and accents differ in bytes but not in weight. JOSE
  // 1200 is record 4801 and its accented twin 4802: each is found by its own spelling, while jose
  // 1200, which no record holds, gives the earlier one.
  const Case cases[] = {
      {"Jos\xE9 1200", "Jos\xE9 1200"}, {"JOSE 1200", "JOSE 1200"},  // the very bytes
      {"jose 1200", "JOSE 1200"},  // the first of equal weights
      {"\xC1NA 777", "\xC1NA 777"}, {"ANA 777", "ana 777"}, {"ana 999", "ana 999"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(*(*t)->seek(std::string(c.sought))) << c.sought;
    EXPECT_EQ(text::rtrim((*t)->get("nome")->text()), c.found) << c.sought;
  }
  // The numbers stop at 1499, so no spelling of this key exists.
  EXPECT_FALSE(*(*t)->seek(std::string("JOSE 1500")));
}

TEST(IndexTest, DeletedRecordsFiltersAndUniqueTags) {
  testing::ScratchFolder folder;
  auto t = people(folder / "pessoas.dbf");
  ASSERT_TRUE(t->index_on("codigo", "UCOD", {.for_clause = {}, .descending = false, .unique = true}));
  EXPECT_EQ(walk(*t, "UCOD").size(), 7u);  // codes 7 and 7 give one entry
  ASSERT_TRUE(t->go(3));
  // Record 6 also holds code 7 but had no entry while record 3 stood for that key; it must gain
  // one now, or the key would vanish from the tag.
  ASSERT_TRUE(t->replace("codigo", 99));  // the other record of code 7 takes its place
  EXPECT_EQ(walk(*t, "UCOD"), (std::vector<std::uint32_t>{2, 5, 8, 6, 7, 1, 3, 4}));
  ASSERT_TRUE(t->go(6));
  ASSERT_TRUE(t->delete_record());
  EXPECT_EQ(walk(*t, "UCOD"), (std::vector<std::uint32_t>{2, 5, 8, 7, 1, 3, 4}));
  // The filter keeps the odd records, and record 6 stays out because it is deleted, so 5, 7, 1 and
  // 3 remain in code order.
  t->set_filter([](const Table& table) -> Result<bool> { return table.get("ativo")->logical(); });
  EXPECT_EQ(walk(*t, "UCOD"), (std::vector<std::uint32_t>{5, 7, 1, 3}));
  t->set_filter({});
  ASSERT_TRUE(t->set_order(std::nullopt));
  // Packing drops record 6 and renumbers those after it, so only the sizes are checked from here
  // on; the seven codes left are all different.
  ASSERT_TRUE(t->pack());
  EXPECT_EQ(t->record_count(), 7u);
  EXPECT_EQ(walk(*t, "UCOD").size(), 7u);
  // Emptying the table must leave the tag in place, since the walk below still selects it by name.
  ASSERT_TRUE(t->zap());
  EXPECT_EQ(t->record_count(), 0u);
  EXPECT_TRUE(walk(*t, "UCOD").empty());
}

TEST(IndexTest, CandidateKeysRefuseASecondRecordOfAKey) {
  testing::ScratchFolder folder;
  fs::path file = folder / "region.dbf";
  fs::copy_file(kFixtures / "region.dbf", file);
  fs::copy_file(kFixtures / "region.cdx", folder / "region.cdx");
  // Adds the owner's write permission to those the copies already have, because the table and its
  // index are both changed below.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(folder / "region.cdx", fs::perms::owner_write, fs::perm_options::add);
  auto t = Table::open(file, {});
  ASSERT_TRUE(t) << t.error().message;
  ASSERT_TRUE((*t)->go(2));
  // Record 1 already holds key 1, so the change must be refused before the record or the tag is
  // touched.
  auto r = (*t)->replace("REGIONID", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, 1884);
  EXPECT_EQ((*t)->get("REGIONID")->number(), 2);  // nothing was written
  // A new key is still accepted after the refusal, which shows that the failed replace did not
  // leave the table unusable.
  ASSERT_TRUE((*t)->append({5, std::string("Sul")}));
  ASSERT_TRUE((*t)->set_order("REGIONID"));
  EXPECT_TRUE(*(*t)->seek(5));
  EXPECT_EQ((*t)->recno(), 5u);
}

}  // namespace
}  // namespace keldora::platform::tables
