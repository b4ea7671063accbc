// The table commands through the statement runner, as `keldora executar` runs them on a store's
// tables, and expressions reading fields and the data functions.
#include <gtest/gtest.h>

#include "platform/expr/expr.h"
#include "platform/expr/statements.h"
#include "platform/tables/data_session.h"
#include "platform/tables/language/language.h"
#include "platform/text/text.h"
#include "support/test_session.h"

namespace keldora::platform::tables {
namespace {

// Text printed before a failure is kept and the error follows it, so an expected "" also proves
// that the program ran without error. Each call makes a new runner over the same session, so a
// table left open by one call is still open in the next.
std::string run(testing::TestSession& s, std::string_view program) {
  expr::StatementRunner runner(s.session);
  std::string out;
  runner.set_output([&](std::string_view text) { out += text; });
  auto r = runner.run(program);
  if (!r) out += "ERRO " + std::to_string(r.error().code) + ": " + r.error().message;
  return out;
}

TEST(LanguageTest, TableCommandsThroughTheStatementRunner) {
  testing::TestSession s;
  install_table_language(s.session);
  {
    // The inner block ends the creating handle's life before the program asks for the table with
    // USE EXCLUSIVE.
    auto t = Table::create(s.folder / "PESSOAS.DBF", *parse_field_list("(codigo N(5), nome C(10), ativo L)"), {});
    ASSERT_TRUE(t);
    for (auto [code, name, on] : std::vector<std::tuple<int, const char*, bool>>{
             {3, "maria", true}, {-1, "jose", false}, {7, "ana", true}, {12, "bruno", false}, {7, "carla", true}})
      ASSERT_TRUE((*t)->append({code, std::string(name), on}));
  }
  // INDEX ON leaves its tag in charge, so GO TOP lands on "ana" (record 3), not on record 1,
  // "maria". SEEK "ZO" matches the start of the key ZOE, which REPLACE gave the appended record 6.
  // With the order off, the filter codigo > 5 passes records 3 to 6 (7, 12, 7, 99): the first
  // shows 7, and only 3 and 5 have ativo set, hence 2.
  std::string out = run(s, R"(
USE pessoas EXCLUSIVE
INDEX ON UPPER(nome) TAG NOME
APPEND BLANK
REPLACE codigo WITH 99, nome WITH "zoe"
GO TOP
? nome
SEEK "ZO"
? RECNO(), FOUND(), EOF()
SEEK "XX"
? FOUND(), EOF()
SET ORDER TO
SET FILTER TO codigo > 5
GO TOP
? codigo
n = 0
SCAN FOR ativo
  n = n + 1
ENDSCAN
? n
SET FILTER TO
LOCATE FOR nome = "bruno"
? RECNO(), pessoas.codigo
DELETE FOR codigo < 0
SET DELETED OFF
COUNT_ALL = 0
SCAN
  COUNT_ALL = COUNT_ALL + 1
ENDSCAN
? COUNT_ALL, DELETED()
SET DELETED ON
PACK
? RECCOUNT()
COPY TO copia FOR codigo = 7
USE copia IN 0 ALIAS cp
? ALIAS()
SELECT cp
? RECCOUNT(), ALIAS()
)");
  // The scan with DELETED OFF still counts the marked record 2, giving 6, and ends past the last
  // record, where DELETED() is .F.; PACK then leaves 5. USE ... IN 0 opens the copy without
  // selecting it, so ALIAS() stays PESSOAS until SELECT cp.
  EXPECT_EQ(out, text::lit("ana       \n"
                           "6 .T. .F.\n"
                           ".F. .T.\n"
                           "7\n"
                           "2\n"
                           "4 12\n"
                           "6 .F.\n"
                           "5\n"
                           "PESSOAS\n"
                           "2 CP"));
}

// DELETE TAG takes tags out of the index and marks no record; a scope the runner does not know
// is refused rather than taken for the current record.
// A line read once reads the field of whichever table is open when it runs (the same name at
// another place, another table at the same address), and the variable when none has it.
TEST(LanguageTest, ANameReadsTheFieldOfTheTableOpenAtEachRun) {
  testing::TestSession s;
  install_table_language(s.session);
  // codigo is the first field of one table and the second of the next, and SEM has neither name,
  // so a field position kept from an earlier pass would show up in the output.
  for (auto [file, fields, row] : std::vector<std::tuple<const char*, const char*, std::vector<Value>>>{
           {"PESSOAS.DBF", "(codigo N(5), nome C(10))", {Value(1), Value("maria")}},
           {"OUTRA.DBF", "(nome C(10), codigo N(5))", {Value("jose"), Value(2)}},
           {"SEM.DBF", "(outro C(3))", {Value("abc")}}}) {
    auto t = Table::create(s.folder / file, *parse_field_list(fields), {});
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->append(row));
  }
  // The empty item between the two commas runs a bare USE, which closes the table, so passes 3 and
  // 4 both print the variables. The comma added to lista lets AT find an end for the last item:
  // "outra," gives 6, and SUBSTR takes 5 characters.
  std::string out = run(s, R"(
nome = "variavel"
codigo = 2
lista = "pessoas,outra,sem,,pessoas,outra"
FOR i = 1 TO 6
  lcTabela = ALLTRIM(SUBSTR(lista, 1, AT(",", lista + ",") - 1))
  lista = SUBSTR(lista, AT(",", lista + ",") + 1)
  IF EMPTY(lcTabela)
    USE
  ELSE
    USE &lcTabela
  ENDIF
  ?? TRIM(nome) + STR(codigo, 2) + "|"
ENDFOR
)");
  EXPECT_EQ(out, "maria 1|jose 2|variavel 2|variavel 2|maria 1|jose 2|");
}

TEST(LanguageTest, DeleteTagRemovesTagsAndMarksNoRecord) {
  testing::TestSession s;
  install_table_language(s.session);
  {
    auto t = Table::create(s.folder / "PESSOAS.DBF", *parse_field_list("(codigo N(5), nome C(10))"), {});
    ASSERT_TRUE(t);
    for (int code : {1, 2, 3}) ASSERT_TRUE((*t)->append({code, std::string("p") + std::to_string(code)}));
  }
  // Reads the table that the previous run left open in the selected area; with no tags the result
  // is "".
  auto tags = [&] {
    std::string names;
    for (const auto& tag : (*data_session(s.session).table())->tags()) names += tag.name + " ";
    return names;
  };
  EXPECT_EQ(run(s, "USE pessoas EXCLUSIVE\nINDEX ON nome TAG nome\nINDEX ON codigo TAG codigo\n"
                   "INDEX ON -codigo TAG inverso\nDELETE TAG nome\n"),
            "");
  EXPECT_EQ(tags(), "CODIGO INVERSO ");
  EXPECT_EQ(run(s, "DELETE NEXT 2"), text::lit("ERRO 10: Linha 1: Erro de sintaxe: cláusula não suportada em \"NEXT 2\""));
  // DELETED must be OFF here, or the scan would pass over marked records and count 0 even if the
  // refused DELETE NEXT 2 had marked some.
  EXPECT_EQ(run(s, "DELETE TAG ALL\nSET DELETED OFF\nCOUNT_DELETED = 0\nSCAN FOR DELETED()\n"
                   "  COUNT_DELETED = COUNT_DELETED + 1\nENDSCAN\n? COUNT_DELETED, RECCOUNT()"),
            "0 3");
  EXPECT_EQ(tags(), "");
}

TEST(LanguageTest, TheRuntimesTagsKeepWorkingWithTheLanguagesKeys) {
  testing::TestSession s;
  install_table_language(s.session);
  auto& data = data_session(s.session);
  ASSERT_TRUE(data.use(fs::path(KELDORA_DATA_DIR) / "vfp" / "customers.dbf"));
  // The key in capitals finds a city stored as "Madrid", and SKIP follows the tag to another
  // record of the same city.
  std::string out = run(s, "SET ORDER TO TAG city\nSEEK \"MADRID\"\n? FOUND(), TRIM(city), customerid\nSKIP\n? TRIM(city)");
  EXPECT_EQ(out, ".T. Madrid BOLID\nMadrid");
}

TEST(LanguageTest, ARelationPositionsTheChildAsTheParentMoves) {
  testing::TestSession s;
  install_table_language(s.session);
  const fs::path fixtures = fs::path(KELDORA_DATA_DIR) / "vfp";
  // IN 0 keeps pedidos selected, so GO and SKIP move the parent, and vendedor follows through its
  // employeeid tag. Once SET RELATION TO drops the link, the last SKIP leaves the child on
  // Leverling.
  std::string program = "USE \"" + (fixtures / "orders.dbf").string() + "\" ALIAS pedidos\n" +
                        "USE \"" + (fixtures / "employees.dbf").string() + "\" IN 0 ALIAS vendedor ORDER TAG employeeid\n" +
                        "SET RELATION TO employeeid INTO vendedor\n"
                        "GO 3\n"
                        "? pedidos.employeeid, TRIM(vendedor.lastname)\n"
                        "SKIP\n"
                        "? pedidos.employeeid, TRIM(vendedor.lastname)\n"
                        "SET RELATION TO\n"
                        "SKIP\n"
                        "? TRIM(vendedor.lastname)\n";
  EXPECT_EQ(run(s, program), "4 Peacock\n3 Leverling\nLeverling");
}

}  // namespace
}  // namespace keldora::platform::tables
