// The order of character keys: the runtime's tags hold accented letters beside their base letter,
// and SEEK, SET NEAR, walking and every key this engine adds keep that order, in the runtime's
// tags and in the tags built here; a tag in plain byte order keeps its order. Null keys are
// keys of their own.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/tables/cdx_format.h"
#include "platform/tables/key_order.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/test_session.h"
#include "table_dump.h"

namespace keldora::platform::tables {
namespace {

using testing::index_dump;
using text::lit;

const fs::path kFixtures = fs::path(KELDORA_DATA_DIR) / "vfp";

void copy_table(const std::string& name, const fs::path& folder) {
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    fs::path from = kFixtures / (name + ext);
    if (!fs::exists(from)) continue;
    fs::copy_file(from, folder / (name + ext));
    fs::permissions(folder / (name + ext), fs::perms::owner_read | fs::perms::owner_write);
  }
}

std::vector<std::uint32_t> walk(Table& t, const std::string& tag) {
  std::vector<std::uint32_t> order;
  EXPECT_TRUE(t.set_order(tag));
  for (auto r = t.go_top(); r && !t.eof(); r = t.skip(1)) order.push_back(t.recno());
  return order;
}

std::vector<std::uint32_t> records_of(const std::vector<std::pair<std::string, std::uint32_t>>& rows) {
  std::vector<std::uint32_t> out;
  for (const auto& [key, recno] : rows) out.push_back(recno);
  return out;
}

// The base letter of the letters used here, upper or lower case, to check an order by hand.
std::string folded(std::string_view cp1252) {
  static const std::pair<const char*, char> kBases[] = {
      {"ÀÁÂÃÄÅÆàáâãäåæ", 'A'}, {"Çç", 'C'}, {"ÈÉÊËèéêë", 'E'}, {"ÌÍÎÏìíîï", 'I'}, {"Ðð", 'D'},
      {"Ññ", 'N'}, {"ÒÓÔÕÖØŒòóôõöøœ", 'O'}, {"ÙÚÛÜùúûü", 'U'}, {"ÝŸýÿ", 'Y'}, {"Þþ", 'T'},
      {"Ššß", 'S'}, {"Žž", 'Z'}};
  std::string out;
  for (char c : cp1252) {
    char base = text::to_upper(c);
    for (const auto& [letters, b] : kBases)
      if (lit(letters).find(c) != std::string::npos) base = b;
    out.push_back(base);
  }
  return out;
}

// Every accented letter of Windows-1252, once upper and once lower case.
std::vector<std::string> accented_words() {
  const std::string letters = lit("ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŠŒŽŸàáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿšœžß");
  std::vector<std::string> words;
  for (char c : letters) words.push_back(std::string("Ab") + c + "cd");
  return words;
}

// What the order was worked out from: every character tag the runtime wrote is sorted by the
// collation, but one of another writer, in byte order and not in the collation's.
TEST(KeyOrderTest, TheRuntimesCharacterTagsAreSortedByTheCollation) {
  for (const char* name : {"customers", "employees", "categories", "products", "orders", "region", "test10k"}) {
    std::string bytes = testing::read_file(kFixtures / (std::string(name) + ".cdx"));
    auto file = parse_cdx(bytes, [](const IndexTag& t) {
      return t.key_length == 8 || t.key_length == 4 || t.key_length == 5 || t.key_length == 9 ? '\0' : ' ';
    });
    ASSERT_TRUE(file) << name;
    for (const auto& tag : file->tags) {
      if (tag.fill != ' ') continue;
      bool bytes_only = std::string(name) == "products" && tag.name == "PRODUCTNAM";
      EXPECT_EQ(tag.order, bytes_only ? KeyOrder::Bytes : KeyOrder::Collated) << name << " " << tag.name;
      EXPECT_TRUE(std::is_sorted(tag.entries.begin(), tag.entries.end(), EntryLess{tag})) << name << " " << tag.name;
    }
  }
}

TEST(KeyOrderTest, TheRuntimesTagsAreSoughtAndWalkedInTheirOwnOrder) {
  struct Case { const char* table; const char* tag; const char* key; std::uint32_t recno; };
  const Case cases[] = {
      {"customers", "CITY", "ÅRHUS", 83},      {"customers", "CITY", "BRÄCKE", 24},
      {"customers", "CITY", "GENÈVE", 68},     {"customers", "CITY", "KÖLN", 56},
      {"customers", "CITY", "LULEÅ", 5},       {"customers", "CITY", "MONTRÉAL", 51},
      {"customers", "CITY", "MÜNCHEN", 25},    {"customers", "CITY", "BRANDENBURG", 39},
      {"customers", "COMPANYNAM", "BÓLIDO", 8}, {"customers", "COMPANYNAM", "TRADIÇÃO", 81},
      {"customers", "CITY", "arhus", 83},      // weights only: case and accents aside
      // a tag in plain byte order keeps it
      {"products", "PRODUCTNAM", "PÂTÉ CHINOIS", 55}, {"products", "PRODUCTNAM", "RÖD KAVIAR", 73},
      {"products", "PRODUCTNAM", "ROGEDE", 45},
  };
  for (const auto& c : cases) {
    auto t = Table::open(kFixtures / (std::string(c.table) + ".dbf"), {});
    ASSERT_TRUE(t) << t.error().message;
    ASSERT_TRUE((*t)->set_order(c.tag));
    auto hit = (*t)->seek(lit(c.key));
    ASSERT_TRUE(hit) << hit.error().message;
    EXPECT_TRUE(*hit) << c.key;
    EXPECT_EQ((*t)->recno(), c.recno) << c.key;
  }
  auto t = Table::open(kFixtures / "customers.dbf", {});
  ASSERT_TRUE(t);
  ASSERT_TRUE((*t)->set_order("CITY"));
  // SET NEAR lands on the next key of the collation: BRACKE < BRAD < BRANDENBURG < BRB < BRUXELLES
  EXPECT_FALSE(*(*t)->seek(std::string("BRAD"), true));
  EXPECT_EQ((*t)->recno(), 39u);
  EXPECT_FALSE(*(*t)->seek(std::string("BRB"), true));
  EXPECT_EQ((*t)->recno(), 50u);
  ASSERT_TRUE((*t)->seek(lit("ÅRHUS")));
  ASSERT_TRUE((*t)->skip(-1));
  EXPECT_EQ((*t)->recno(), 55u);  // ANCHORAGE
  ASSERT_TRUE((*t)->skip(2));
  EXPECT_EQ((*t)->recno(), 29u);  // BARCELONA
}

// Appends a record of each word and changes two of the table's own; every word is then found, the
// tag holds one entry per record, in the order another reader walks, sorted by base letters.
void expect_accented_keys_kept(Table& t, const fs::path& cdx, const std::string& city_field, std::uint32_t before) {
  auto words = accented_words();
  std::vector<std::uint32_t> recno_of;
  for (const auto& w : words) {
    ASSERT_TRUE(t.append({"Z" + std::to_string(recno_of.size())}));  // a candidate key of its own
    ASSERT_TRUE(t.replace(city_field, w));
    recno_of.push_back(t.recno());
  }
  // two of the table's records change to keys on either side of the appended ones
  ASSERT_TRUE(t.go(1));
  auto changed = t.replace(city_field, lit("Abãcd"));
  ASSERT_TRUE(changed) << changed.error().message;
  words.push_back(lit("Abãcd"));
  recno_of.push_back(1);
  ASSERT_TRUE(t.go(2));
  ASSERT_TRUE(t.replace(city_field, lit("SÃO PAULO")));
  words.push_back(lit("SÃO PAULO"));
  recno_of.push_back(2);
  ASSERT_TRUE(t.set_order("CITY"));
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto hit = t.seek(text::upper(words[i]));
    ASSERT_TRUE(hit);
    EXPECT_TRUE(*hit) << text::to_utf8(words[i]);
    // the record found holds exactly these bytes, though others weigh the same
    EXPECT_EQ(text::upper(text::rtrim(t.get(city_field)->text_or())), text::upper(words[i])) << text::to_utf8(words[i]);
  }
  ASSERT_TRUE(t.flush());
  auto theirs = index_dump(cdx, "CITY", "char");
  EXPECT_EQ(theirs.size(), before + accented_words().size());
  EXPECT_EQ(walk(t, "CITY"), records_of(theirs));
  std::vector<std::string> bases;
  for (auto [key, recno] : theirs) {
    key.erase(key.find_last_not_of(std::string(" \0", 2)) + 1);  // the walker fills some keys with NULs
    bases.push_back(folded(key));
  }
  EXPECT_TRUE(std::is_sorted(bases.begin(), bases.end())) << ::testing::PrintToString(bases);
}

TEST(KeyOrderTest, AccentedKeysInACopyOfARuntimeTagAfterAppendAndReplace) {
  testing::ScratchFolder folder;
  copy_table("customers", folder.path());
  auto t = Table::open(folder / "customers.dbf", {});
  ASSERT_TRUE(t) << t.error().message;
  expect_accented_keys_kept(**t, folder / "customers.cdx", "CITY", 91);
}

TEST(KeyOrderTest, AccentedKeysInATagBuiltHere) {
  testing::ScratchFolder folder;
  auto t = Table::create(folder / "cidades.dbf", *parse_field_list("(codigo C(5), city C(15))"), {});
  ASSERT_TRUE(t);
  for (const char* city : {"Lisboa", "Porto", "Braga"}) ASSERT_TRUE((*t)->append({std::string("A"), std::string(city)}));
  ASSERT_TRUE((*t)->index_on("UPPER(city)", "CITY"));
  expect_accented_keys_kept(**t, folder / "cidades.cdx", "CITY", 3);
}

TEST(KeyOrderTest, APortugueseStoresNamesSortWithTheirBaseLetters) {
  testing::ScratchFolder folder;
  const char* names[] = {"SAPO", "JOÃO", "Açúcar", "CIDADE", "ÇÉU", "SÃO PAULO", "JOANA", "ACÁCIA",
                         "café", "SANTOS", "JOSÉ", "ADÃO", "JEAN-PIERRE", "JEAN"};
  auto t = Table::create(folder / "nomes.dbf", *parse_field_list("(nome C(20))"), {});
  ASSERT_TRUE(t);
  for (const char* n : names) ASSERT_TRUE((*t)->append({lit(n)}));
  ASSERT_TRUE((*t)->index_on("UPPER(nome)", "NOME"));
  std::vector<std::string> walked;
  for (std::uint32_t n : walk(**t, "NOME")) walked.push_back(names[n - 1]);
  const std::vector<std::string> expected = {"ACÁCIA", "Açúcar", "ADÃO", "café", "ÇÉU", "CIDADE", "JEAN-PIERRE",
                                             "JEAN", "JOANA", "JOÃO", "JOSÉ", "SANTOS", "SÃO PAULO", "SAPO"};
  EXPECT_EQ(walked, expected);
  std::vector<std::string> theirs;
  for (std::uint32_t n : records_of(index_dump(folder / "nomes.cdx", "NOME", "char"))) theirs.push_back(names[n - 1]);
  EXPECT_EQ(theirs, expected);
  // SEEK finds a name whether or not the accents are typed; SET NEAR goes to the next name
  for (auto [key, name] : {std::pair{"JOÃO", "JOÃO"}, {"JOAO", "JOÃO"}, {"SAO P", "SÃO PAULO"}, {"ACUCAR", "Açúcar"},
                           {"CEU", "ÇÉU"}}) {
    EXPECT_TRUE(*(*t)->seek(lit(key))) << key;
    EXPECT_EQ(text::rtrim((*t)->get("nome")->text()), lit(name)) << key;
  }
  EXPECT_FALSE(*(*t)->seek(std::string("JOB"), true));
  EXPECT_EQ(text::rtrim((*t)->get("nome")->text()), lit("JOSÉ"));
  ASSERT_TRUE((*t)->skip(-1));
  EXPECT_EQ(text::rtrim((*t)->get("nome")->text()), lit("JOÃO"));
}

TEST(KeyOrderTest, ATagInByteOrderTakesNewKeysInByteOrder) {
  testing::ScratchFolder folder;
  copy_table("products", folder.path());
  auto t = Table::open(folder / "products.dbf", {});
  ASSERT_TRUE(t) << t.error().message;
  for (const char* name : {"PÃO DE QUEIJO", "PASTEL", "RÖSTI", "ROSCA"}) {
    ASSERT_TRUE((*t)->append({}));
    ASSERT_TRUE((*t)->replace("PRODUCTNAM", lit(name)));
  }
  auto theirs = index_dump(folder / "products.cdx", "PRODUCTNAM", "char");
  ASSERT_EQ(theirs.size(), 81u);
  std::vector<std::string> keys;
  for (const auto& [key, recno] : theirs) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(walk(**t, "PRODUCTNAM"), records_of(theirs));
  EXPECT_TRUE(*(*t)->seek(lit("PÃO DE QUEIJO")));
  EXPECT_EQ((*t)->recno(), 78u);
  EXPECT_FALSE(*(*t)->seek(lit("PAO DE QUEIJO")));  // byte order: the bytes themselves
}

TEST(KeyOrderTest, NullKeysAreKeysOfTheirOwn) {
  testing::ScratchFolder folder;
  auto t = Table::create(folder / "contatos.dbf", *parse_field_list("(codigo I, cn C(10) NULL)"), {});
  ASSERT_TRUE(t);
  ASSERT_TRUE((*t)->append({1, std::string("abc")}));
  ASSERT_TRUE((*t)->append({2, Value::null()}));
  ASSERT_TRUE((*t)->append({3, std::string("")}));
  auto built = (*t)->index_on("UPPER(cn)", "UCN");
  ASSERT_TRUE(built) << built.error().message;
  ASSERT_TRUE((*t)->index_on("cn", "CN"));
  for (const char* tag : {"UCN", "CN"}) {
    EXPECT_EQ(walk(**t, tag), (std::vector<std::uint32_t>{2, 3, 1})) << tag;  // null, "", "abc"
    EXPECT_EQ(records_of(index_dump(folder / "contatos.cdx", tag, "char")), (std::vector<std::uint32_t>{2, 3, 1})) << tag;
    EXPECT_TRUE(*(*t)->seek(Value::null())) << tag;
    EXPECT_EQ((*t)->recno(), 2u) << tag;
  }
  // a null replaced by a value leaves no entry behind, nor does a value replaced by null
  ASSERT_TRUE((*t)->go(2));
  ASSERT_TRUE((*t)->replace("cn", std::string("b")));
  ASSERT_TRUE((*t)->go(3));
  ASSERT_TRUE((*t)->replace("cn", Value::null()));
  ASSERT_TRUE((*t)->flush());
  for (const char* tag : {"UCN", "CN"})
    EXPECT_EQ(records_of(index_dump(folder / "contatos.cdx", tag, "char")), (std::vector<std::uint32_t>{3, 1, 2})) << tag;

  // the runtime's own null keys: records 1 to 9 of customers have a null REGION
  copy_table("customers", folder.path());
  auto c = Table::open(folder / "customers.dbf", {});
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->go(1));
  ASSERT_TRUE((*c)->get("REGION")->is_null());
  ASSERT_TRUE((*c)->replace("REGION", std::string("SP")));
  ASSERT_TRUE((*c)->go(10));
  ASSERT_TRUE((*c)->replace("REGION", Value::null()));
  auto regions = index_dump(folder / "customers.cdx", "REGION", "char");
  EXPECT_EQ(regions.size(), 91u);
  EXPECT_EQ(walk(**c, "REGION"), records_of(regions));
  ASSERT_TRUE((*c)->set_order("REGION"));
  EXPECT_TRUE(*(*c)->seek(std::string("SP")));
  EXPECT_EQ((*c)->recno(), 1u);
}

}  // namespace
}  // namespace keldora::platform::tables
