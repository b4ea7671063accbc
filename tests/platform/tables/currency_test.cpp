// Currency fields are exact: read, summed, printed and written back as 64-bit counts of
// ten-thousandths, the largest values included; an overflow writes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/expr/expr.h"
#include "platform/tables/table.h"
#include "support/test_session.h"

namespace keldora::platform::tables {
namespace {

using testing::read_file;
using testing::write_file;

// Stores the value with its lowest byte first. The unsigned copy keeps the shifts well defined for
// negative amounts: -1 becomes eight 0xFF bytes.
void put_i64(std::string& bytes, std::size_t at, std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(u >> (8 * i));
}

TEST(CurrencyTest, TheLargestAmountsReadPrintAndWriteBackExactly) {
  testing::ScratchFolder folder;
  fs::path file = folder / "caixa.dbf";
  {
    auto t = Table::create(file, *parse_field_list("(valor Y, outro Y, nome C(5))"), {});
    ASSERT_TRUE(t);
    // The zeros only reserve space. The real amounts are patched into the file bytes below, since
    // a double could not carry them exactly.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE((*t)->append({0.0, 0.0, std::string("x")}));
  }
  struct Case { std::int64_t units; const char* text; };
  const Case cases[] = {{std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
                        {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
                        {9007199254740993, "900719925474.0993"},  // 2^53 + 1: no double holds it
                        {-1, "-0.0001"}};
  std::string bytes = read_file(file);
  // In a dbf header, bytes 8 and 9 hold the header length and bytes 10 and 11 the record length,
  // low byte first.
  std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8;
  std::size_t length = static_cast<unsigned char>(bytes[10]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[11])) << 8;
  // Each record starts with a one-byte deletion flag, so valor begins at offset 1 and outro, eight
  // bytes later, at 9.
  for (std::size_t i = 0; i < 4; ++i) put_i64(bytes, header + i * length + 1, cases[i].units);
  write_file(file, bytes);

  auto t = Table::open(file, {});
  ASSERT_TRUE(t);
  for (std::uint32_t n = 1; n <= 4; ++n) {
    ASSERT_TRUE((*t)->go(n));
    auto v = (*t)->get("valor");
    ASSERT_TRUE(v && v->is_currency());
    EXPECT_EQ(v->currency_units(), cases[n - 1].units);
    EXPECT_EQ(expr::display(*v), cases[n - 1].text);
    // into another field and back into its own: the same eight bytes
    ASSERT_TRUE((*t)->replace("outro", *v));
    ASSERT_TRUE((*t)->replace("valor", *(*t)->get("outro")));
    ASSERT_TRUE((*t)->replace("nome", std::string("y")));
  }
  std::string after = read_file(file);
  for (std::size_t i = 0; i < 4; ++i) {
    // Only the amounts are compared, because nome was changed from x to y in every record.
    EXPECT_EQ(after.substr(header + i * length + 1, 8), bytes.substr(header + i * length + 1, 8)) << i;
    EXPECT_EQ(after.substr(header + i * length + 9, 8), bytes.substr(header + i * length + 1, 8)) << i;
  }
  // an amount beyond the field is an error and writes nothing
  ASSERT_TRUE((*t)->go(1));
  // 1e15 is 1e19 ten-thousandths, beyond the 64-bit limit of about 9.22e18.
  for (double too_big : {1e15, -1e15, std::numeric_limits<double>::infinity()}) {
    auto r = (*t)->replace("valor", too_big);
    ASSERT_FALSE(r) << too_big;
    EXPECT_EQ(r.error().code, 39);
  }
  EXPECT_EQ(read_file(file), after);
}

TEST(CurrencyTest, SumsOfAmountsAreExact) {
  testing::TestSession s;
  auto& vars = s.session.variables();
  // As a double this count would round to 9007199254740992, and adding 1 would leave it there;
  // exact addition gives 9007199254740994.
  vars.assign("a", Value::currency(9007199254740993));  // beyond a double's whole numbers
  vars.assign("b", Value::currency(1));
  vars.assign("m", Value::currency(std::numeric_limits<std::int64_t>::max()));
  auto sum = expr::evaluate_text(s.session, "a + b");
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->currency_units(), 9007199254740994);
  // Two units less than a: 9007199254740991 ten-thousandths.
  EXPECT_EQ(expr::display(*expr::evaluate_text(s.session, "a - b - b")), "900719925474.0991");
  // One unit above the largest count must fail with the same code, 39, as storing an oversized
  // amount, and must not wrap round to a negative one.
  auto over = expr::evaluate_text(s.session, "m + b");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, 39);
  EXPECT_EQ(*expr::evaluate_text(s.session, "b * 2"), Value(0.0002));  // other arithmetic: a number
}

}  // namespace
}  // namespace keldora::platform::tables
