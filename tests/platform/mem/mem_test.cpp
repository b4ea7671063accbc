/*
 * Checks that memory-variable files are read, written, restored and saved byte for byte. Small
 * helpers assemble expected files by hand: a 32-byte header, then a value, then the closing 0x1A.
 * Some tests pass those bytes straight to parse and serialise. Others put them in a TestSession's
 * folder, call restore or save, and look at the session's variables or at the bytes of the saved
 * file. Because the expected bytes are built without the code under test, a mistake made the same
 * way in reading and writing still shows.
 */
#include "platform/mem/mem.h"

#include <gtest/gtest.h>

#include <cmath>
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
  // At most ten characters are copied, so byte 10 stays zero and ends the name. A longer name is
  // cut here: I_NOMECOMPLETO leaves I_NOMECOMP.
  std::memcpy(h.data(), name.data(), std::min<std::size_t>(name.size(), 10));
  h[11] = type;
  // For a number these two bytes are the width and the decimals; for text, byte 16 counts the
  // value's bytes with the closing zero.
  h[16] = static_cast<char>(b16);
  h[17] = static_cast<char>(b17);
  return h;
}

// Copies the double's bytes as they lie in memory, so the result has the byte order of the machine
// running the test.
std::string dbl(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);
  return s;
}

std::string fixture() {
  std::string f;
  // The path has 12 characters and its closing zero makes the 13 given in the header.
  f += header("MCAMINHO", 'C', 13, 0) + std::string("C:\\LOJA\\DADO") + std::string(1, '\0');
  f += header("QTD", 'N', 20, 2) + dbl(12.25);
  f += header("ATIVO", 'L', 1, 0) + std::string(1, '\1');
  f += header("DTEMI", 'D', 8, 0) + dbl(2461396);  // 21/12/2026
  std::string long_name = "I_NOMECOMPLETO";
  // The lower-case type marks a name too long for the header: a two-byte length, low byte first
  // (0x0E = 14), and the full name come before the value.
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

// Restore has to read the whole file before it assigns anything. The cuts leave an empty file,
// part of a header, part of the first value (bytes 32 to 44), and five whole entries without the
// 0x1A; even that last one must not create QTD.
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
  // The names come back in alphabetical order, although I_NOMECOMPLETO was restored first and
  // I_SENHA assigned before I_FTP.
  EXPECT_EQ(names, (std::vector<std::string>{"I_FTP", "I_NOMECOMPLETO", "I_SENHA"}));
  EXPECT_EQ(read_file(t.folder / "CONF.MEM").back(), '\x1A');
}

TEST(Mem, ArraysDatetimesAndNullsAreSavedAndRestored) {
  TestSession t;
  auto& vars = t.session.variables();
  Array& list = vars.dimension("aLista", 3);
  list.at(1) = Value("um");
  list.at(2) = Value(2.5);
  list.at(3) = Value::null();
  Array& grid = vars.dimension("aGrade", 2, 2);
  grid.at(1, 1) = Value(*Date::from_ymd(2026, 12, 21));
  grid.at(2, 2) = Value(true);
  vars.assign("mQuando", Value(*DateTime::from_parts(2024, 3, 15, 13, 45, 30, 250)));
  vars.assign("mNada", Value::null());
  ASSERT_TRUE(mem::save(t.session, "VARS.MEM"));

  // the layout: the array's header, rows and columns (0 for one dimension), then its elements
  std::string bytes = read_file(t.folder / "VARS.MEM");
  // The elements repeat the array's name in their own headers, so the first match is the array's
  // header. Its four size bytes start at 32, the first element's header at 36 and that element's
  // value at 68.
  std::size_t at = bytes.find("ALISTA");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(bytes[at + 11], 'A');
  EXPECT_EQ(bytes.substr(at + 32, 4), std::string("\x03\x00\x00\x00", 4));
  EXPECT_EQ(bytes.substr(at + 36, 32), header("ALISTA", 'C', 3, 0));
  EXPECT_EQ(bytes.substr(at + 68, 3), std::string("um\0", 3));
  at = bytes.find("AGRADE");
  EXPECT_EQ(bytes.substr(at + 32, 4), std::string("\x02\x00\x02\x00", 4));
  at = bytes.find("MQUANDO");
  EXPECT_EQ(bytes[at + 11], 'T');
  // Julian day plus the fraction of the day since midnight: 13:45:30.250 is 49,530,250 of
  // 86,400,000 milliseconds.
  EXPECT_EQ(bytes.substr(at + 32, 8), dbl(2460385 + 49530250 / 86400000.0));
  EXPECT_EQ(bytes[bytes.find("MNADA") + 11], '0');

  TestSession other;
  write_file(other.folder / "VARS.MEM", bytes);
  ASSERT_TRUE(mem::restore(other.session, "vars.mem"));
  auto& back = other.session.variables();
  const Array& l = std::get<Array>(*back.find("ALISTA"));
  EXPECT_FALSE(l.two_dimensional());
  EXPECT_EQ(l.rows(), 3u);
  EXPECT_EQ(l.at(1), Value("um"));
  EXPECT_EQ(l.at(2), Value(2.5));
  EXPECT_TRUE(l.at(3).is_null());
  const Array& g = std::get<Array>(*back.find("AGRADE"));
  EXPECT_TRUE(g.two_dimensional());
  EXPECT_EQ(g.at(1, 1), Value(*Date::from_ymd(2026, 12, 21)));
  // An element that was never assigned is saved and restored as false.
  EXPECT_EQ(g.at(1, 2), Value(false));
  EXPECT_EQ(g.at(2, 2), Value(true));
  EXPECT_EQ(*back.value("MQUANDO"), Value(*DateTime::from_parts(2024, 3, 15, 13, 45, 30, 250)));
  EXPECT_TRUE(back.value("MNADA")->is_null());
}

TEST(Mem, ANumberKeepsTheWidthItWasSavedWith) {
  std::string f = header("NVALOR", 'N', 10, 2) + dbl(12.5) + header("NQTD", 'N', 4, 0) + dbl(7) + "\x1A";
  auto entries = mem::parse(f);
  ASSERT_TRUE(entries);
  EXPECT_EQ((*entries)[0].width, 10);
  EXPECT_EQ((*entries)[0].decimals, 2);
  EXPECT_EQ(*mem::serialise(*entries), f);
  // through RESTORE FROM and SAVE TO: unchanged, a number keeps them; changed, it is worked out
  TestSession t;
  write_file(t.folder / "N.MEM", f);
  ASSERT_TRUE(mem::restore(t.session, "N.MEM"));
  t.session.variables().assign("NQTD", Value(8.0));
  ASSERT_TRUE(mem::save(t.session, "N2.MEM"));
  std::string saved = read_file(t.folder / "N2.MEM");
  EXPECT_EQ(saved.substr(saved.find("NVALOR"), 40), header("NVALOR", 'N', 10, 2) + dbl(12.5));
  // Assigning 8 drops the width of 4 read from the file, and the number is saved with width 20 and
  // no decimals.
  EXPECT_EQ(saved.substr(saved.find("NQTD"), 40), header("NQTD", 'N', 20, 0) + dbl(8));
}

TEST(Mem, AnEntryThatCannotBeReadIsNamedAndTheOthersAreRestored) {
  // 5373485 is the day after 31/12/9999. NaN compares false with every bound, and converting it or
  // 1e300 to an integer is undefined in C++, so the range must be checked before any conversion.
  for (double day : {2147483647.0, 5373485.0, 1e300, std::nan(""), -5.0}) {
    TestSession t;
    std::string f = header("MANTES", 'C', 3, 0) + std::string("ab\0", 3) + header("DQUANDO", 'D', 8, 0) + dbl(day) +
                    header("TQUANDO", 'T', 8, 0) + dbl(day + 0.5) + header("MDEPOIS", 'L', 1, 0) + "\x01" + "\x1A";
    write_file(t.folder / "X.MEM", f);
    auto r = mem::restore(t.session, "X.MEM");
    ASSERT_FALSE(r) << day;
    EXPECT_NE(r.error().message.find("DQUANDO"), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find("TQUANDO"), std::string::npos) << r.error().message;
    // Unlike a cut file, a bad day still fills its eight bytes, so reading can go on at the next
    // header: the variables on both sides are restored even though restore reports failure.
    EXPECT_EQ(*t.session.variables().text("MANTES"), "ab");
    EXPECT_EQ(*t.session.variables().logical("MDEPOIS"), true);
    EXPECT_FALSE(t.session.variables().exists("DQUANDO"));
    EXPECT_FALSE(mem::parse(f));  // a reader of the whole file is told
  }
  // an element of an array names the array
  TestSession t;
  // Two rows, with the bad date first. MFIM is found only if the reader still steps over the
  // second element.
  std::string f = header("ALISTA", 'A', 0, 0) + std::string("\x02\x00\x00\x00", 4) + header("ALISTA", 'D', 8, 0) +
                  dbl(2147483647.0) + header("ALISTA", 'L', 1, 0) + "\x01" + header("MFIM", 'L', 1, 0) + "\x01" + "\x1A";
  write_file(t.folder / "X.MEM", f);
  auto r = mem::restore(t.session, "X.MEM");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("ALISTA"), std::string::npos);
  EXPECT_TRUE(*t.session.variables().logical("MFIM"));
}
