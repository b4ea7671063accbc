// Tables written by the runtime read the same through this engine as through two independent
// readers, and tables this engine writes read back the same through them.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/test_session.h"
#include "table_dump.h"

namespace keldora::platform::tables {
namespace {

using testing::dump_table;
using testing::run_program;

const fs::path kFixtures = fs::path(KELDORA_DATA_DIR) / "vfp";
const fs::path kScripts = fs::path(KELDORA_SOURCE_DIR) / "tests" / "platform" / "tables";

// The script's exit status isn't asked for, so a reader that fails shows up only as empty or
// differing text.
std::string dbfread_dump(const fs::path& file) {
  return run_program({"/usr/bin/python3", (kScripts / "oracle_dump.py").string(), file.string()});
}
std::string xbase_dump(const fs::path& file) {
  return run_program({"perl", (kScripts / "oracle_dump.pl").string(), file.string()});
}

// Cuts a dump into records and fields. The first field of each record is the deletion mark,
// because dump_table writes a 0x1f before each table field.
std::vector<std::vector<std::string>> split_lines(const std::string& dump) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // The index runs one past the last character so that the end of the line closes the last
    // field, even an empty one: "*", 0x1f, "ab", 0x1f gives "*", "ab" and "".
    for (std::size_t i = 0; i <= line.size(); ++i)
      if (i == line.size() || line[i] == '\x1f') {
        fields.push_back(line.substr(start, i - start));
        start = i + 1;
      }
    rows.push_back(std::move(fields));
  }
  return rows;
}

// XBase has no nulls: it is compared wherever our value is not null.
void expect_same_as_xbase(Table& table, const fs::path& file) {
  // Passing false keeps deleted records in their place, which is the order the XBase script
  // prints.
  auto ours = split_lines(dump_table(table, false));
  auto theirs = split_lines(xbase_dump(file));
  // The size checks are fatal because the loops index both dumps by the same positions. A fatal
  // failure leaves this helper, but the calling test goes on.
  ASSERT_EQ(ours.size(), theirs.size()) << file;
  for (std::size_t r = 0; r < ours.size(); ++r) {
    ASSERT_EQ(ours[r].size(), theirs[r].size()) << file << " record " << r + 1;
    for (std::size_t f = 0; f < ours[r].size(); ++f) {
      if (ours[r][f] == "NULL") continue;
      // Field 0 in the message is the deletion mark, so the table's own fields count from 1.
      EXPECT_EQ(ours[r][f], theirs[r][f]) << file << " record " << r + 1 << " field " << f;
    }
  }
}

TEST(OracleTest, RuntimeTablesReadAsOtherReadersReadThem) {
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    // The comparison is case-sensitive, so a file ending in .DBF is passed over.
    if (entry.path().extension() != ".dbf") continue;
    OpenOptions options;
    options.without_index = false;
    auto table = Table::open(entry.path(), options);
    ASSERT_TRUE(table) << entry.path() << ": " << table.error().message;
    std::string theirs = dbfread_dump(entry.path());
    // A reader that printed nothing would otherwise agree with our dump of a table without
    // records.
    ASSERT_FALSE(theirs.empty()) << entry.path();
    EXPECT_EQ(dump_table(**table), theirs) << entry.path();
    expect_same_as_xbase(**table, entry.path());
  }
}

TEST(OracleTest, TablesWeWriteReadBackThroughOtherReaders) {
  testing::ScratchFolder folder;
  fs::path file = folder / "movite.dbf";
  // The lists appended below hold at most 12 values for these 13 fields: ident comes last and is
  // left for the table to number.
  auto fields = parse_field_list(
      "(refer C(14), vr C(2), qtd N(10,3), dtemi D, obs M, ok L, n I, valor Y, quando T, razao B(2), "
      "talvez C(5) NULL, foto G, ident I AUTOINC)");
  ASSERT_TRUE(fields) << fields.error().message;
  {
    // This handle lives only inside the block, so it is gone before the file is opened again and
    // given to the scripts.
    auto table = Table::create(file, *fields, {});
    ASSERT_TRUE(table) << table.error().message;
    Table& t = **table;
    auto when = *DateTime::from_parts(2024, 3, 15, 13, 45, 30);
    std::string accents = text::lit("Ação çã ÁÉÍÓÚ");
    // The explicit length keeps the leading zero byte. Built from the literal alone, the string
    // would end there and be empty.
    std::string binary("\x00\x01\xff\x1a", 4);
    ASSERT_TRUE(t.append({"PROD-1", "01", 12.5, *Date::from_ymd(2026, 12, 21), accents + "\r\nlinha 2", true, -7,
                          1234.5678, when, 3.25, Value::null(), binary}));
    // Empty date, memo, datetime and picture values, next to the largest 32-bit signed integer.
    ASSERT_TRUE(t.append({"PROD-2", "02", -0.125, Date(), std::string(), false, 2147483647, -0.5, DateTime(), -1e10,
                          "abc", std::string()}));
    // Record 3 is blank and then deleted, so the two readers' orders differ: it comes last in one
    // dump and before record 4 in the other.
    ASSERT_TRUE(t.append_blank());
    ASSERT_TRUE(t.delete_record());
    // 999999.999 takes all ten characters of N(10,3). The fields after obs get no value here.
    ASSERT_TRUE(t.append({"PROD-4", "04", 999999.999, *Date::from_ymd(1999, 1, 31), std::string(3000, 'x')}));
    ASSERT_TRUE(t.go(2));
    // Record 2 was appended with an empty memo, which now grows to 7 bytes and then to 200.
    ASSERT_TRUE(t.replace("obs", std::string("trocado")));  // a memo written twice
    ASSERT_TRUE(t.replace("obs", std::string(200, 'y')));
    ASSERT_TRUE(t.flush());
  }
  auto table = Table::open(file, {});
  ASSERT_TRUE(table) << table.error().message;
  // The deleted record counts too.
  EXPECT_EQ((*table)->record_count(), 4u);
  EXPECT_EQ(dump_table(**table), dbfread_dump(file));
  expect_same_as_xbase(**table, file);
  // what the dump shows is what was written
  ASSERT_TRUE((*table)->go(1));
  EXPECT_EQ((*table)->get("obs")->text(), text::lit("Ação çã ÁÉÍÓÚ") + "\r\nlinha 2");
  EXPECT_EQ((*table)->get("quando")->datetime(), *DateTime::from_parts(2024, 3, 15, 13, 45, 30));
  EXPECT_TRUE((*table)->get("talvez")->is_null());
  EXPECT_EQ((*table)->get("ident")->number(), 1);
  ASSERT_TRUE((*table)->go(4));
  // Record 4 has number 4, so the blank record used up a number as well.
  EXPECT_EQ((*table)->get("ident")->number(), 4);
  EXPECT_EQ((*table)->get("obs")->text(), std::string(3000, 'x'));
  // a copy with deleted records shown keeps them, marked, and every memo
  (*table)->set_show_deleted(true);
  ASSERT_TRUE((*table)->copy_to(folder / "copia.dbf"));
  EXPECT_EQ(dbfread_dump(folder / "copia.dbf"), dbfread_dump(file));
}

}  // namespace
}  // namespace keldora::platform::tables
