// dBase III and IV tables with .DBT memos, as older installations hold them: read, and written
// back in their own layout, as python3-dbf, dbfread and Perl's XBase read and write them.
#include <gtest/gtest.h>

#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/test_session.h"
#include "table_dump.h"

namespace keldora::platform::tables {
namespace {

using testing::read_file;
using testing::run_program;
using text::lit;

// NOME|OBS of each record as a reader decodes them (Windows-1252 as UTF-8).
std::string dbfread_memos(const fs::path& file) {
  return run_program({"/usr/bin/python3", "-c",
                      "import sys, dbfread\n"
                      "for r in dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict'):\n"
                      "    sys.stdout.write(r['NOME'] + '|' + r['OBS'] + '\\n')\n",
                      file.string()});
}
std::string xbase_memos(const fs::path& file) {
  return run_program({"perl", "-MXBase", "-MEncode", "-e",
                      "my $t = XBase->new($ARGV[0]) or die XBase->errstr; binmode STDOUT;"
                      "for my $i (0 .. $t->last_record) { my ($d, $n, $o) = $t->get_record($i, 'NOME', 'OBS');"
                      "$n =~ s/ +$//; print encode('UTF-8', decode('cp1252', \"$n|$o\")), \"\\n\"; }",
                      file.string()});
}

void make_dbase_iii(const fs::path& file) {
  int status = -1;
  run_program({"/usr/bin/python3", "-W", "ignore", "-c",
               "import sys, dbf\n"
               "t = dbf.Table(sys.argv[1], 'nome C(10); obs M', dbf_type='db3', codepage='cp1252')\n"
               "t.open(dbf.READ_WRITE)\n"
               "t.append(('Ana', 'memo um ação'))\n"
               "t.append(('Bia', 'segundo memo ' * 60))\n"
               "t.close()\n",
               file.string()},
              &status);
  ASSERT_EQ(status, 0);
}

// Perl's XBase writes the dBase IV memo layout (its table marked 0x84); the runtime's mark for a
// dBase IV table with memos is 0x8B.
void make_dbase_iv(const fs::path& file) {
  int status = -1;
  run_program({"perl", "-MXBase", "-MEncode", "-e",
               "my $t = XBase->create(name => $ARGV[0], field_names => ['NOME', 'OBS'], field_types => ['C', 'M'],"
               "field_lengths => [10, 10], field_decimals => [0, 0], version => 4) or die XBase->errstr;"
               "$t->set_record(0, 'Ana', encode('cp1252', \"memo um a\\x{e7}\\x{e3}o\"));"
               "$t->set_record(1, 'Bia', 'segundo memo ' x 60); $t->close;",
               file.string()},
              &status);
  ASSERT_EQ(status, 0);
  std::string bytes = read_file(file);
  bytes[0] = '\x8B';
  testing::write_file(file, bytes);
}

TEST(DbaseTest, TablesWithDbtMemosReadAndAreWrittenBackInTheirOwnLayout) {
  struct Case { const char* name; void (*make)(const fs::path&); char version; };
  for (const Case& c : {Case{"dBase III", make_dbase_iii, '\x83'}, Case{"dBase IV", make_dbase_iv, '\x8B'}}) {
    testing::ScratchFolder folder;
    fs::path file = folder / "antiga.dbf";
    c.make(file);
    const std::string long_memo = [] {
      std::string s;
      for (int i = 0; i < 120; ++i) s += "linha " + std::to_string(i) + "\r\n";
      return s;
    }();
    {
      auto t = Table::open(file, {});
      ASSERT_TRUE(t) << c.name << ": " << t.error().message;
      ASSERT_TRUE((*t)->go(1));
      EXPECT_EQ((*t)->get("obs")->text(), lit("memo um ação")) << c.name;
      ASSERT_TRUE((*t)->go(2));
      std::string second;
      for (int i = 0; i < 60; ++i) second += "segundo memo ";
      EXPECT_EQ((*t)->get("obs")->text(), second) << c.name;
      ASSERT_TRUE((*t)->replace("obs", std::string("curto")));  // shorter
      ASSERT_TRUE((*t)->go(1));
      ASSERT_TRUE((*t)->replace("obs", long_memo));  // longer: a new place
      ASSERT_TRUE((*t)->append({std::string("Caio"), lit("terceiro é novo")}));
    }
    EXPECT_EQ(read_file(file)[0], c.version) << c.name;
    std::string expected = "Ana|" + text::to_utf8(long_memo) + "\nBia|curto\nCaio|terceiro é novo\n";
    // line breaks inside memos stay in the readers' output: compare what comes back
    EXPECT_EQ(xbase_memos(file), expected) << c.name;
    // dbfread takes a dBase IV block's length as the text's alone, the 8 bytes before it left out,
    // where Perl's XBase, which wrote the file, counts them: it is asked of dBase III only
    if (c.version == '\x83') {
      EXPECT_EQ(dbfread_memos(file), expected) << c.name;
    }
    auto again = Table::open(file, {});
    ASSERT_TRUE(again);
    ASSERT_TRUE((*again)->go(3));
    EXPECT_EQ((*again)->get("obs")->text(), lit("terceiro é novo")) << c.name;
  }
}

}  // namespace
}  // namespace keldora::platform::tables
