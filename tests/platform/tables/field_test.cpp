// Field lists as CRIATABELA and CREATE TABLE write them.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>

#include "platform/expr/numbers.h"
#include "platform/tables/dbf_format.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "support/test_session.h"

namespace keldora::platform::tables {
namespace {

TEST(FieldTest, FieldListsReadAsWritten) {
  struct Case { const char* text; std::vector<FieldSpec> fields; };
  const Case cases[] = {
      {"(refer C(14), vr C(2), qtd N(10,3), dtemi D, obs M)",
       {{"REFER", 'C', 14}, {"VR", 'C', 2}, {"QTD", 'N', 10, 3}, {"DTEMI", 'D', 8}, {"OBS", 'M', 4}}},
      {"codigo Integer AUTOINC, nome Character(20) NULL, valor Currency, foto General NOCPTRANS, t DateTime",
       {{"CODIGO", 'I', 4, 0, false, true}, {"NOME", 'C', 20, 0, true}, {"VALOR", 'Y', 8, 4}, {"FOTO", 'G', 4, 0, false, false, true},
        {"T", 'T', 8}}},
      {"( a L NOT NULL , b B(2) )", {{"A", 'L', 1}, {"B", 'B', 8, 2}}},
  };
  for (const auto& c : cases) {
    auto fields = parse_field_list(c.text);
    ASSERT_TRUE(fields) << c.text << ": " << fields.error().message;
    EXPECT_EQ(*fields, c.fields) << c.text;
  }
  for (const char* bad : {"", "(a C(14)", "a X(3)", "a C(0)", "a C(300)", "a N(5,4)", "a C(3), a N(2)",
                          "nome_longo_demais C(3)", "a C(3) sobra", "a N(x)"}) {
    auto fields = parse_field_list(bad);
    EXPECT_FALSE(fields) << bad;
  }
}

// Numeric fields are written through a fast path: it must give, byte for byte, what STR() and
// ROUND() give, ties, negative zero and huge numbers included.
TEST(FieldTest, FixedNumbersMatchTheLanguagesRounding) {
  auto both = [](double x, int decimals) {
    char fast[400];
    auto a = fixed_text(fast, fast + sizeof fast, x, decimals);
    return std::make_pair(std::string(fast, a.ptr), expr::format_fixed(x, decimals));
  };
  const double cases[] = {0, -0.0, 0.125, 0.135, -0.005, 2.675, 1000.25, 1e15 + 0.3, -123456789.987654, 0.001,
                          9.995, 1e-9, -1e-9, 1099511627775.4, 4.35, 1.0 / 3, 5e-324, 1e300};
  for (double x : cases)
    for (int d = 0; d <= 14; ++d) {
      auto [fast, slow] = both(x, d);
      EXPECT_EQ(fast, slow) << x << " with " << d << " decimals";
    }
  // rounded as typed, half away from zero, never -0
  struct Rounded { double x; int decimals; const char* text; };
  for (Rounded r : {Rounded{2.5, 0, "3"}, {-2.5, 0, "-3"}, {1.005, 2, "1.01"}, {-1.005, 2, "-1.01"}, {2.675, 2, "2.68"},
                    {0.125, 2, "0.13"}, {-0.004, 2, "0.00"}, {-0.0, 0, "0"}, {-0.4, 0, "0"}, {1234.5, 0, "1235"}}) {
    char buf[64];
    auto end = fixed_text(buf, buf + sizeof buf, r.x, r.decimals).ptr;
    EXPECT_EQ(std::string(buf, end), r.text) << r.x << " with " << r.decimals << " decimals";
  }
  std::mt19937_64 random(42);
  std::uniform_int_distribution<int> decimals(0, 12), cents(-99999999, 99999999);
  std::uniform_real_distribution<double> any(-1e7, 1e7);
  for (int i = 0; i < 200000; ++i) {
    int d = decimals(random);
    double x = i % 2 ? any(random) : cents(random) / std::pow(10.0, decimals(random));
    auto [fast, slow] = both(x, d);
    ASSERT_EQ(fast, slow) << x << " with " << d << " decimals";
  }
}

// Digits from a server go straight into numeric fields: the bytes must be those the number
// itself gives, or the text must be refused so that the number decides.
TEST(FieldTest, DecimalTextGivesTheBytesOfItsNumber) {
  auto header = make_header(*parse_field_list("(a N(12,2) NULL, b N(10,3), c N(5), d N(20,12), e N(4,2))"), {2026, 12, 22});
  ASSERT_TRUE(header);
  const char* texts[] = {"1000.25", "-1000.25", "0", "-0", "-0.00", "007.5", ".5", "12.", "42", "-1", "0.001", "1.2345",
                         "99999999.99", "123456789.99", "1e-05", "", "-", ".", "1.2.3", "12a", " 12", "+5", "1234567890123.5",
                         "0.000000000001", "99.99", "100"};
  for (const auto& f : header->fields)
    for (const char* t : texts) {
      std::string direct = blank_record(*header), through_number = direct;
      bool taken = encode_decimal_text(*header, f, t, direct);
      char* end = nullptr;
      double x = std::strtod(t, &end);
      if (x == 0) x = 0;  // a server's zero has no sign, as the drivers read it
      bool is_number = *t && *end == '\0';
      auto encoded = encode_field(*header, f, Value(x), through_number);
      if (taken) {
        ASSERT_TRUE(is_number && encoded) << t << " into " << f.def.name;
        EXPECT_EQ(direct, through_number) << t << " into " << f.def.name;
      } else {
        EXPECT_EQ(direct, blank_record(*header)) << t << " into " << f.def.name;  // nothing written
      }
    }
  // what the server writes for numeric(12,2) always goes the direct way
  std::string record = blank_record(*header);
  EXPECT_TRUE(encode_decimal_text(*header, header->fields[0], "1000.25", record));
  EXPECT_EQ(record.substr(header->fields[0].offset, 12), "     1000.25");
}

// A number field reads as the nearest double of its text, whichever way its form is read: the
// reference is from_chars over the trimmed text (a leading '+' dropped, anything unreadable 0).
TEST(FieldTest, NumberFieldBytesReadAsTheNearestDoubleOfTheirText) {
  auto header = make_header(*parse_field_list("(n N(20,4))"), {2026, 12, 22});
  ASSERT_TRUE(header);
  const StoredField& f = header->fields[0];
  auto reference = [](std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && std::isfinite(v) ? v : 0.0;
  };
  std::vector<std::string> texts = {"1000.25", "-1000.25", "0", "-0", "-0.0000", "007.5", ".5", "-.5", "12.", "+5", "+-5",
                                    "- 5", "1.2.3", "12a", "", "-", ".", "1e3", "0.1", "0.3", "999999999999999",
                                    "9999999999999999", "123456789012.3456", "12345678901.2345", "0.0001", "-0.0001",
                                    "4503599627370497", "1\t", "\t7"};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {  // digits of every length around a point anywhere
    std::string t = rng() % 3 ? "" : "-";
    int digits = 1 + static_cast<int>(rng() % 18), point = static_cast<int>(rng() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point && d > 0) t += '.';
      t += static_cast<char>('0' + rng() % 10);
    }
    texts.push_back(t);
  }
  for (const auto& t : texts) {
    if (t.size() > 20) continue;
    for (const std::string& bytes : {std::string(20 - t.size(), ' ') + t, t + std::string(20 - t.size(), ' ')}) {
      std::string record = blank_record(*header);
      record.replace(f.offset, 20, bytes);
      Value v = decode_field(*header, f, record);
      ASSERT_TRUE(v.is_number()) << bytes;
      double want = reference(bytes);
      EXPECT_EQ(v.number(), want) << "[" << bytes << "]";
      EXPECT_EQ(std::signbit(v.number()), std::signbit(want)) << "[" << bytes << "]";
    }
  }
}

}  // namespace
}  // namespace keldora::platform::tables

namespace keldora::platform::tables {
namespace {

// Varchar, varbinary and blob fields make a table of version 0x32; a short varchar keeps its length
// in its last byte and a bit of _NullFlags (before its null bit), and reads back as written.
TEST(FieldTest, VarcharVarbinaryAndBlobTablesCarryTheirVersion) {
  testing::ScratchFolder folder;
  struct Case { const char* fields; unsigned char version; };
  for (Case c : {Case{"(nome V(10), dados Q(6) NULL, n I AUTOINC)", 0x32}, Case{"(foto W, n I AUTOINC)", 0x32},
                 Case{"(nome C(10), n I AUTOINC)", 0x31}, Case{"(nome C(10))", 0x30}}) {
    fs::path file = folder / "v.dbf";
    {
      auto t = Table::create(file, *parse_field_list(c.fields), {});
      ASSERT_TRUE(t) << c.fields;
    }
    EXPECT_EQ(static_cast<unsigned char>(testing::read_file(file)[0]), c.version) << c.fields;
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(folder / "v.fpt", ec);
  }
  fs::path file = folder / "var.dbf";
  {
    auto t = Table::create(file, *parse_field_list("(nome V(10), dados Q(6) NULL, foto W)"), {});
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->append({std::string("Ana"), std::string("\x01\x00\x02", 3), std::string("blob\x00", 5)}));
    ASSERT_TRUE((*t)->append({std::string("Abcdefghij"), Value::null(), std::string()}));
    ASSERT_TRUE((*t)->append({std::string("Longo demais para o campo"), std::string("abcdef")}));
    ASSERT_TRUE((*t)->append_blank());
  }
  std::string bytes = testing::read_file(file);
  std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8;
  std::size_t length = static_cast<unsigned char>(bytes[10]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[11])) << 8;
  std::string first = bytes.substr(header, length);
  EXPECT_EQ(first.substr(1, 10), std::string("Ana\0\0\0\0\0\0\x03", 10));
  EXPECT_EQ(first.back(), '\x03');  // the length bits of nome (0) and dados (1); dados's null bit (2) clear
  EXPECT_EQ(bytes.substr(header + length, length).back(), '\x04');  // nome full, dados null
  auto t = Table::open(file, {});
  ASSERT_TRUE(t) << t.error().message;
  const std::vector<std::vector<Value>> expected = {
      {std::string("Ana"), std::string("\x01\x00\x02", 3), std::string("blob\x00", 5)},
      {std::string("Abcdefghij"), Value::null(), std::string()},
      {std::string("Longo dema"), std::string("abcdef"), std::string()},
      {std::string(), std::string(), std::string()}};
  for (std::uint32_t n = 1; n <= 4; ++n) {
    ASSERT_TRUE((*t)->go(n));
    for (int f = 0; f < 3; ++f) EXPECT_EQ(*(*t)->get(f), expected[n - 1][static_cast<std::size_t>(f)]) << n << " " << f;
  }
  ASSERT_TRUE((*t)->go(2));
  ASSERT_TRUE((*t)->replace("nome", std::string("Bia")));
  EXPECT_EQ((*t)->get("nome")->text(), "Bia");
}

}  // namespace
}  // namespace keldora::platform::tables
