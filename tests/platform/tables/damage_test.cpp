// Damaged files give a clear error and are left as they were; a table opened without its
// validation or without its index still gives what it can.
#include <gtest/gtest.h>

#include "platform/tables/table.h"
#include "support/test_session.h"

namespace keldora::platform::tables {
namespace {

using testing::read_file;
using testing::write_file;

// Table files are altered as byte strings, written to a scratch folder and opened through
// Table::open, so the fixtures themselves are only read. The checks then look at the error code,
// at how much of the table can still be read, and in some tests at the bytes on disk afterwards.
// Damage to the structure is expected to fail the open, while damage to one value is expected to
// fail only the get of that field.
const fs::path kFixtures = fs::path(KELDORA_DATA_DIR) / "vfp";

// On POSIX the copy takes the source's permissions, so a read-only fixture would give a read-only
// copy; the second call replaces them with read and write for the owner.
void copy_writable(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
}

// Overwrites four bytes in place, low byte first by default: 0x7ffffe00 becomes 00 fe ff 7f. The
// string never grows, so at + 3 must already lie inside it.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t v, bool big_endian = false) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * (big_endian ? 3 - i : i)));
}

OpenOptions without_index(bool validate = true) {
  OpenOptions o;
  o.without_index = true;
  o.validate = validate;
  return o;
}

TEST(DamageTest, DamagedFilesGiveTheirErrorAndStayUntouched) {
  struct Case {
    const char* what;
    void (*damage)(std::string& dbf, std::string& fpt, std::string& cdx);
    int open_error;  // 0: the table opens
    // True only for the rows that damage the .cdx alone; a bad .dbf or a lost memo file stops the
    // open with or without the index.
    bool without_index_opens;
  };
  // Bytes 8 and 9 hold the header length, low byte first: ff 7f claims 32767 bytes, and 40 ends
  // inside the first field descriptor, which starts at 32. The offset 0xfffffffc is 4 below 2^32,
  // so adding a field length of 4 or more in 32 bits wraps to a small number that would pass a
  // plain upper limit.
  const Case cases[] = {
      {"records cut short", [](std::string& d, std::string&, std::string&) { d.resize(d.size() - 400); }, 2091, false},
      {"header cut short", [](std::string& d, std::string&, std::string&) { d.resize(100); }, 2091, false},
      {"header length past the file", [](std::string& d, std::string&, std::string&) { d[8] = '\xff'; d[9] = '\x7f'; }, 2091, false},
      {"header length inside the fields", [](std::string& d, std::string&, std::string&) { d[8] = 40; d[9] = 0; }, 2091, false},
      {"field offset that wraps past the record", [](std::string& d, std::string&, std::string&) { put_u32(d, 32 + 12, 0xfffffffc); }, 2091, false},
      {"unknown version", [](std::string& d, std::string&, std::string&) { d[0] = 0x42; }, 2091, false},
      {"memo file gone", [](std::string&, std::string& f, std::string&) { f.clear(); }, 41, false},
      {"index file gone", [](std::string&, std::string&, std::string& c) { c.clear(); }, 1707, true},
      {"index page garbage", [](std::string&, std::string&, std::string& c) { for (std::size_t i = 1024; i < 1536; ++i) c[i] = '\xee'; }, 1707, true},
      {"index cut short", [](std::string&, std::string&, std::string& c) { c.resize(1500); }, 1707, true},
      {"index tag root outside", [](std::string&, std::string&, std::string& c) { put_u32(c, 1536, 0x7ffffe00); }, 1707, true},
  };
  for (const auto& c : cases) {
    testing::ScratchFolder folder;
    std::string dbf = read_file(kFixtures / "employees.dbf"), fpt = read_file(kFixtures / "employees.fpt"),
                cdx = read_file(kFixtures / "employees.cdx");
    c.damage(dbf, fpt, cdx);
    write_file(folder / "employees.dbf", dbf);
    // An emptied string stands for a missing file, and the new folder of each case makes sure that
    // no earlier copy takes its place.
    if (!fpt.empty()) write_file(folder / "employees.fpt", fpt);
    if (!cdx.empty()) write_file(folder / "employees.cdx", cdx);
    {
      // The block closes both handles before the bytes are compared, so anything written on
      // closing would show too.
      auto t = Table::open(folder / "employees.dbf", {});
      ASSERT_FALSE(t) << c.what;
      EXPECT_EQ(t.error().code, c.open_error) << c.what << ": " << t.error().message;
      auto again = Table::open(folder / "employees.dbf", without_index());
      EXPECT_EQ(again.ok(), c.without_index_opens) << c.what;
    }
    EXPECT_EQ(read_file(folder / "employees.dbf"), dbf) << c.what;
    if (!cdx.empty()) {
      EXPECT_EQ(read_file(folder / "employees.cdx"), cdx) << c.what;
    }
  }
}

TEST(DamageTest, WithoutValidationATruncatedTableGivesItsWholeRecords) {
  testing::ScratchFolder folder;
  std::string dbf = read_file(kFixtures / "orders.dbf");
  dbf.resize(dbf.size() - 207 * 10 - 50);  // ten records and part of another gone
  write_file(folder / "orders.dbf", dbf);
  // Only the .dbf is in the folder, so the index is left out as well; the header still declares
  // 830 records, which validation would hold against the shorter file.
  auto t = Table::open(folder / "orders.dbf", without_index(false));
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ((*t)->record_count(), 830u - 11u);
  ASSERT_TRUE((*t)->copy_to(folder / "copia.dbf"));
  // Default options validate the copy, so its header must declare the 819 records it really holds.
  auto copy = Table::open(folder / "copia.dbf", {});
  ASSERT_TRUE(copy);
  EXPECT_EQ((*copy)->record_count(), 819u);
  ASSERT_TRUE((*copy)->go(819));
  // Order numbers run on from 10248 in record order, so record 819 holds 11066; a shifted record
  // would show here.
  EXPECT_EQ((*copy)->get("ORDERID")->number(), 10248 + 818);
}

TEST(DamageTest, AMemoPointerPastTheEndIsAnErrorOfThatField) {
  testing::ScratchFolder folder;
  copy_writable(kFixtures / "employees.dbf", folder / "employees.dbf");
  copy_writable(kFixtures / "employees.cdx", folder / "employees.cdx");
  std::string fpt = read_file(kFixtures / "employees.fpt");
  // Half the file keeps the memo header, so the table opens, but the text of the last record now
  // lies past the end.
  fpt.resize(fpt.size() / 2);
  write_file(folder / "employees.fpt", fpt);
  auto t = Table::open(folder / "employees.dbf", {});
  ASSERT_TRUE(t) << t.error().message;
  ASSERT_TRUE((*t)->go_bottom());
  auto notes = (*t)->get("NOTES");
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().code, 41);
  EXPECT_TRUE((*t)->get("LASTNAME"));  // the rest of the record reads
  EXPECT_EQ(read_file(folder / "employees.fpt"), fpt);
}

TEST(DamageTest, ADatetimePastTheCalendarIsAnErrorOfThatField) {
  testing::ScratchFolder folder;
  fs::path file = folder / "agenda.dbf";
  {
    auto t = Table::create(file, *parse_field_list("(nome C(10), quando T, depois T NULL)"), {});
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->append({std::string("Ana"), *DateTime::from_parts(2024, 3, 15, 13, 45, 30), Value::null()}));
  }
  std::string bytes = read_file(file);
  // The casts to unsigned char keep a byte of 0x80 or more from turning negative and spoiling the
  // sum.
  std::size_t record = static_cast<unsigned char>(bytes[8]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8;
  for (std::uint32_t day : {0x7FFFFFFFu, 5373485u}) {  // the largest day, the day after 9999-12-31
    // The deletion mark takes 1 byte and nome 10, so quando starts at 11; its first four bytes are
    // the day, and the time in the next four stays as it was.
    put_u32(bytes, record + 11, day);
    write_file(file, bytes);
    auto t = Table::open(file, {});
    ASSERT_TRUE(t) << t.error().message;
    auto when = (*t)->get("quando");
    ASSERT_FALSE(when) << day;
    EXPECT_EQ(when.error().code, 2091);
    EXPECT_NE(when.error().message.find("QUANDO"), std::string::npos);
    EXPECT_EQ((*t)->get("nome")->text(), "Ana       ");  // the rest of the record reads
    EXPECT_TRUE((*t)->get("depois")->is_null());
  }
  put_u32(bytes, record + 11, 5373484);  // 9999-12-31 is still a day
  write_file(file, bytes);
  auto t = Table::open(file, {});
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)->get("quando")->datetime().date().ymd(), (Ymd{9999, 12, 31}));
}

}  // namespace
}  // namespace keldora::platform::tables
