#include "platform/mem/mem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_session.h"

using namespace keldora::platform;
using keldora::testing::read_file;
using keldora::testing::TestSession;
using keldora::testing::write_file;

namespace {

// One variable as the documented layout has it, byte by byte.
std::string header(std::string_view name, char type, int b16, int b17) {
  std::string h(32, '\0');
  std::memcpy(h.data(), name.data(), std::min<std::size_t>(name.size(), 10));
  h[11] = type;
  h[16] = static_cast<char>(b16);
  h[17] = static_cast<char>(b17);
  return h;
}

std::string dbl(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);
  return s;
}

std::string fixture() {
  std::string f;
  f += header("MCAMINHO", 'C', 13, 0) + std::string("C:\\LOJA\\DADO") + std::string(1, '\0');
  f += header("QTD", 'N', 20, 2) + dbl(12.25);
  f += header("ATIVO", 'L', 1, 0) + std::string(1, '\1');
  f += header("DTEMI", 'D', 8, 0) + dbl(2461396);  // 21/12/2026
  std::string long_name = "I_NOMECOMPLETO";
  f += header(long_name, 'c', 3, 0) + std::string("\x0E\x00", 2) + long_name + std::string("ab\0", 3);
  f += '\x1A';
  return f;
}

}  // namespace

TEST(Mem, ReadsTheDocumentedLayoutAndWritesItIdentically) {
  auto entries = mem::parse(fixture());
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 5u);
  EXPECT_EQ((*entries)[0].name, "MCAMINHO");
  EXPECT_EQ((*entries)[0].value, Value("C:\\LOJA\\DADO"));
  EXPECT_EQ((*entries)[1].value, Value(12.25));
  EXPECT_EQ((*entries)[2].value, Value(true));
  EXPECT_EQ((*entries)[3].value, Value(*Date::from_ymd(2026, 12, 21)));
  EXPECT_EQ((*entries)[4].name, "I_NOMECOMPLETO");
  EXPECT_EQ((*entries)[4].value, Value("ab"));
  auto written = mem::serialise(*entries);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, fixture());
}

TEST(Mem, DamagedOrTruncatedFileChangesNoVariable) {
  TestSession t;
  auto& vars = t.session.variables();
  vars.assign("mcaminho", Value("antes"));
  std::string good = fixture();
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, std::size_t{40}, good.size() - 1}) {
    write_file(t.folder / "CAMINHO.MEM", good.substr(0, cut));
    auto r = mem::restore(t.session, "CAMINHO.MEM");
    EXPECT_FALSE(r) << "cut at " << cut;
    EXPECT_EQ(*vars.text("MCAMINHO"), "antes");
    EXPECT_FALSE(vars.exists("QTD"));
  }
  std::string bad_type = good;
  bad_type[11] = 'Z';
  write_file(t.folder / "CAMINHO.MEM", bad_type);
  EXPECT_FALSE(mem::restore(t.session, "caminho.mem"));
}

TEST(Mem, RestoreAddsAndRemovesNoneSaveLikePattern) {
  TestSession t;
  auto& vars = t.session.variables();
  vars.assign("OUTRA", Value("fica"));
  write_file(t.folder / "CAMINHO.MEM", fixture());
  ASSERT_TRUE(mem::restore(t.session, "caminho.mem"));
  EXPECT_EQ(*vars.text("mcaminho"), "C:\\LOJA\\DADO");
  EXPECT_EQ(*vars.text("outra"), "fica");

  vars.assign("I_SENHA", Value("x"));
  vars.assign("I_FTP", Value("ftp"));
  ASSERT_TRUE(mem::save(t.session, "CONF.MEM", "I_*"));
  auto back = mem::read_file(t.folder / "CONF.MEM");
  ASSERT_TRUE(back);
  std::vector<std::string> names;
  for (auto& e : *back) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"I_FTP", "I_NOMECOMPLETO", "I_SENHA"}));
  EXPECT_EQ(read_file(t.folder / "CONF.MEM").back(), '\x1A');
}
