// A table's code page mark is honoured: text is read as the program's Windows-1252 and written
// back in the table's code page; a character that code page lacks is refused and nothing is
// written. Tables written by python3-dbf, read back by dbfread.
#include <gtest/gtest.h>

#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/test_session.h"
#include "table_dump.h"

namespace keldora::platform::tables {
namespace {

using testing::index_dump;
using testing::read_file;
using testing::run_program;
using text::lit;

const fs::path kScripts = fs::path(KELDORA_SOURCE_DIR) / "tests" / "platform" / "tables";

void write_with_python_dbf(const fs::path& file, const std::string& codepage, const std::vector<std::string>& texts) {
  std::vector<std::string> argv{"/usr/bin/python3", (kScripts / "codepage_tables.py").string(), file.string(), codepage};
  argv.insert(argv.end(), texts.begin(), texts.end());
  int status = -1;
  run_program(argv, &status);
  ASSERT_EQ(status, 0) << "python3-dbf could not write " << file;
}

// The first field of each record as dbfread decodes the table in `encoding`, as UTF-8.
std::string dbfread_names(const fs::path& file, const std::string& encoding) {
  return run_program({"/usr/bin/python3", "-c",
                      "import sys, dbfread\n"
                      "for r in dbfread.DBF(sys.argv[1], encoding=sys.argv[2], char_decode_errors='strict'):\n"
                      "    sys.stdout.write(r['NOME'] + '|' + r['OBS'] + '\\n')\n",
                      file.string(), encoding});
}

std::string padded(std::string_view utf8, std::size_t width) {
  std::string s = lit(utf8);
  s.resize(width, ' ');
  return s;
}

TEST(CodePageTest, TablesOfEachCodePageReadAndWriteAsWindows1252) {
  struct Case { const char* codepage; const char* stored; const char* written; const char* foreign; };
  const Case cases[] = {
      {"cp437", "Ça é Ñ ü Å ½ ß", "Öl für Äpfel", "Ã"},   // 437 has no Ã
      {"cp850", "Ça é Ñ ü Å ½ ß", "JOÃO SÃO ÇÉU", "€"},  // nor 850 the euro
      {"cp1252", "Ça é Ñ ü € œ", "JOÃO € ‰", nullptr},    // the program's own
      {"cp1251", "Жук", "Мир", "Ç"},
  };
  for (const auto& c : cases) {
    testing::ScratchFolder folder;
    fs::path file = folder / "nomes.dbf";
    write_with_python_dbf(file, c.codepage, {c.stored, "Plain"});
    auto t = Table::open(file, {});
    ASSERT_TRUE(t) << c.codepage << ": " << t.error().message;
    ASSERT_TRUE((*t)->go(1));
    if (std::string(c.codepage) == "cp1251") {  // Cyrillic has no place in Windows-1252
      EXPECT_EQ((*t)->get("nome")->text(), padded("???", 20)) << c.codepage;
    } else {
      EXPECT_EQ((*t)->get("nome")->text(), padded(c.stored, 20)) << c.codepage;
      EXPECT_EQ((*t)->get("obs")->text(), lit(c.stored)) << c.codepage;
    }
    // written back in the table's code page, as another reader reads it
    ASSERT_TRUE((*t)->go(2));
    if (std::string(c.codepage) != "cp1251") {
      ASSERT_TRUE((*t)->replace("nome", lit(c.written))) << c.codepage;
      ASSERT_TRUE((*t)->replace("obs", lit(c.written))) << c.codepage;
      EXPECT_EQ(dbfread_names(file, c.codepage),
                std::string(c.stored) + "|" + c.stored + "\n" + c.written + "|" + c.written + "\n")
          << c.codepage;
    }
    // a character the code page cannot hold is an error, and nothing changes
    if (!c.foreign) continue;
    std::string before = read_file(file), memo_before = read_file(folder / "nomes.fpt");
    for (const char* field : {"nome", "obs"}) {
      auto r = (*t)->replace(field, lit(c.foreign));
      ASSERT_FALSE(r) << c.codepage << " " << field;
      EXPECT_EQ(r.error().code, 12);
      EXPECT_NE(r.error().message.find(text::upper(field)), std::string::npos);
    }
    EXPECT_EQ(read_file(file), before) << c.codepage;
    EXPECT_EQ(read_file(folder / "nomes.fpt"), memo_before) << c.codepage;
    EXPECT_FALSE((*t)->append({lit(c.foreign)})) << c.codepage;
  }
}

TEST(CodePageTest, ATableWithoutAMarkIsWindows1252) {
  testing::ScratchFolder folder;
  fs::path file = folder / "semmarca.dbf";
  write_with_python_dbf(file, "cp1252", {"ação €"});
  std::string bytes = read_file(file);
  bytes[29] = '\0';
  testing::write_file(file, bytes);
  auto t = Table::open(file, {});
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)->get("nome")->text(), padded("ação €", 20));
}

TEST(CodePageTest, KeysOfATableInAnotherCodePageAreItsBytesInItsCollation) {
  testing::ScratchFolder folder;
  fs::path file = folder / "dos.dbf";
  write_with_python_dbf(file, "cp850", {"ÉVORA", "ZEBRA", "ÇÁ", "AVEIRO", "CAMPO", "ESPINHO"});
  {
    OpenOptions exclusive;
    exclusive.mode = OpenMode::Exclusive;
    auto t = Table::open(file, exclusive);
    ASSERT_TRUE(t) << t.error().message;
    ASSERT_TRUE((*t)->index_on("UPPER(nome)", "NOME"));
    ASSERT_TRUE((*t)->append({lit("ÂNCORA")}));
  }
  auto theirs = index_dump(folder / "dos.cdx", "NOME", "char");
  std::vector<std::uint32_t> order;
  for (const auto& [key, recno] : theirs) order.push_back(recno);
  // ÂNCORA AVEIRO ÇÁ CAMPO ESPINHO ÉVORA ZEBRA, by base letters
  EXPECT_EQ(order, (std::vector<std::uint32_t>{7, 4, 3, 5, 6, 1, 2}));
  EXPECT_EQ(theirs[0].first.substr(0, 1), "\xB6");  // Â in code page 850
  auto t = Table::open(file, {});
  ASSERT_TRUE(t);
  ASSERT_TRUE((*t)->set_order("NOME"));
  EXPECT_TRUE(*(*t)->seek(lit("ÉVORA")));
  EXPECT_EQ((*t)->recno(), 1u);
  EXPECT_TRUE(*(*t)->seek(lit("ÂNCORA")));
  EXPECT_EQ((*t)->recno(), 7u);
}

}  // namespace
}  // namespace keldora::platform::tables
