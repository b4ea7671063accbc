// A cursor holds its appended records back from its file; whatever reads, changes or flushes it
// must still see every record, in order, and the file must hold them in the runtime's layout.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "support/test_session.h"

namespace keldora::platform::tables {
namespace {

std::uint32_t le(const std::string& b, std::size_t at, int size) {
  std::uint32_t n = 0;
  for (int i = size - 1; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return n;
}

TEST(CursorTest, ManyRecordsReadChangedIndexedAndFlushed) {
  DataSession data;
  auto made = data.create_cursor("crs", *parse_field_list("(valor N(12,2), nome C(200))"));
  ASSERT_TRUE(made) << made.error().message;
  Table& c = **made;
  const std::uint32_t total = 12000;
  for (std::uint32_t n = 1; n <= total; ++n) {
    ASSERT_TRUE(c.append({static_cast<double>(n) + 0.25, "N" + std::to_string(n)}));
    if (n == 7000) {  // reads and changes in the middle of the filling
      ASSERT_TRUE(c.go(6999));
      EXPECT_EQ(c.get("nome")->text().substr(0, 5), "N6999");
      ASSERT_TRUE(c.replace("nome", Value(std::string("trocado"))));
      ASSERT_TRUE(c.go(7000));
      ASSERT_TRUE(c.delete_record());
    }
  }
  EXPECT_EQ(c.record_count(), total);
  ASSERT_TRUE(c.go_bottom());
  EXPECT_EQ(c.recno(), total);
  EXPECT_EQ(c.get("valor")->number(), total + 0.25);
  ASSERT_TRUE(c.go(6999));
  EXPECT_EQ(c.get("nome")->text().substr(0, 7), "trocado");
  ASSERT_TRUE(c.go(7000));
  EXPECT_TRUE(c.deleted());
  ASSERT_TRUE(c.index_on("valor", "valor"));  // needs the records in the file
  ASSERT_TRUE(*c.seek(Value(5000.25)));
  EXPECT_EQ(c.recno(), 5000u);
  ASSERT_TRUE(c.append({-0.004, "ultimo"}));  // one in memory again, the rest in the file
  ASSERT_TRUE(c.go_top());
  EXPECT_EQ(c.recno(), total + 1);
  ASSERT_TRUE(c.skip());
  EXPECT_EQ(c.recno(), 1u);

  ASSERT_TRUE(c.flush());
  std::string file = testing::read_file(c.path());
  std::size_t header = le(file, 8, 2), length = le(file, 10, 2);
  EXPECT_EQ(le(file, 4, 4), total + 1);
  ASSERT_EQ(file.size(), header + (total + 1) * length + 1);
  EXPECT_EQ(file.back(), '\x1A');
  auto record = [&](std::uint32_t n) { return file.substr(header + (n - 1) * length, length); };
  EXPECT_EQ(record(1).substr(0, 16), "         1.25N1 ");
  EXPECT_EQ(record(6999).substr(13, 7), "trocado");
  EXPECT_EQ(record(7000)[0], '*');
  EXPECT_EQ(record(total + 1).substr(0, 13), "         0.00");  // a rounded zero has no sign
}

TEST(CursorTest, NumbersTooWideLoseDecimalsFirst) {
  DataSession data;
  auto made = data.create_cursor("crs", *parse_field_list("(v N(6,2))"));
  ASSERT_TRUE(made);
  Table& c = **made;
  struct Case { double value; const char* stored; };
  for (Case k : {Case{12.345, " 12.35"}, Case{2.675, "  2.68"}, Case{-1.5, " -1.50"}, Case{1234.5, "  1235"},
                 Case{99999.5, "100000"}, Case{-99999.0, "-99999"}}) {
    ASSERT_TRUE(c.append({k.value})) << k.value;
  }
  EXPECT_FALSE(c.append({1234567.0}));
  EXPECT_FALSE(c.append({std::numeric_limits<double>::infinity()}));
  ASSERT_TRUE(c.flush());
  std::string file = testing::read_file(c.path());
  std::size_t header = le(file, 8, 2), length = le(file, 10, 2);
  ASSERT_EQ(file.size(), header + 6 * length + 1);
  const char* expected[] = {" 12.35", "  2.68", " -1.50", "  1235", "100000", "-99999"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(file.substr(header + i * length + 1, 6), expected[i]) << i;
}

}  // namespace
}  // namespace keldora::platform::tables
