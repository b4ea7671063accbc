// Opening and reindexing helpers, the standard tables, and the small table and text helpers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "library/data/maintenance.h"
#include "library/data/register.h"
#include "library/data/services.h"
#include "library/launch/launch.h"
#include "platform/files/share.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"
#include "support/test_session.h"

namespace keldora::library {
namespace {

namespace fs = std::filesystem;
using platform::Value;
using platform::text::lit;
using platform::tables::data_session;
using platform::tables::parse_field_list;
using platform::tables::Table;
using platform::ui::Icon;

TEST(MaintenanceTest, DiskSpaceChecks) {
  struct Case { std::uint64_t free; bool big_tables; bool result; Icon icon; std::string text; };
  // The second check wants four times the size of the tables: 4 times 8,000,000 is 32,000,000
  // bytes, which in units of 1,048,576 gives the 30.52MB of the message. One byte less brings the
  // warning but still returns true; only the 25,000,000 minimum refuses.
  const std::uint64_t tables = 2 * 4000000;  // two tables of 4,000,000 bytes
  const Case cases[] = {
      {24999999, false, false, Icon::Stop, lit("Espaço em disco insuficiente na unidade C:. Espaço mínimo em disco 25MB.")},
      {25000000, false, true, Icon::None, ""},
      {4 * tables, true, true, Icon::None, ""},
      {4 * tables - 1, true, true, Icon::Exclamation,
       lit("Espaço em disco disponível na unidade C: não permite uma performance segura do sistema.\rDados podem ser "
           "perdidos. Sugerimos 30.52MB disponíveis.")},
  };
  for (const auto& c : cases) {
    testing::TestSession s;
    // With tables present the figure is kept at or above the fixed minimum, so that such a case
    // can only reach the second check; without them it is used as given.
    std::uint64_t free = std::max<std::uint64_t>(c.free, 25000000);
    if (!c.big_tables) free = c.free;
    data_services(s.session).free_space = [free](platform::Session&, const fs::path&) -> platform::Result<std::uint64_t> { return free; };
    if (c.big_tables) {
      // One name is in upper case and one in lower, and both must be counted for the limit to be
      // 32,000,000. Resizing an empty file gives it the length without writing the data.
      for (const char* name : {"MOVITE.DBF", "ctarec.dbf"}) {
        testing::write_file(s.folder / name, "");
        fs::resize_file(s.folder / name, 4000000);
      }
    }
    EXPECT_EQ(VALIDA_ESPACODISCO(s.session), c.result) << c.free;
    auto boxes = s.ui().boxes();
    if (c.icon == Icon::None) {
      EXPECT_TRUE(boxes.empty()) << c.free;
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << c.free;
    EXPECT_EQ(boxes[0].icon, c.icon);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].title, c.icon == Icon::Exclamation ? lit("Atenção") : "");
  }
}

TEST(MaintenanceTest, TheReindexingMarkerHeldByAnotherProgram) {
  testing::TestSession s;
  // The first call creates the marker file and must let go of it again, since the child takes it
  // next.
  EXPECT_TRUE(VALIDA_REINDEXACAO(s.session));
  EXPECT_TRUE(fs::exists(s.folder / "REINDEXANDO"));
  // Two pipes, one for each direction: the child reports that it holds the marker, and the parent
  // later closes its end to let it go. Both sides close the ends they don't use; if the child kept
  // its own write end of `to_child`, its last read would never end.
  int to_parent[2], to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  pid_t child = ::fork();
  if (child == 0) {  // the reindexing program holds the marker until told to end
    ::close(to_parent[0]);
    ::close(to_child[1]);
    {  // its scratch folder goes before the child ends
      testing::TestSession other;
      (void)other.session.paths().change_folder(s.folder.path().string());
      // The child's session is moved to the parent's folder first, so that both mean the same
      // marker file. A negative handle means that it couldn't be taken.
      int handle = INICIO(other.session, "REINDEXANDO");
      char c = handle >= 0 ? 'y' : 'n';
      (void)!::write(to_parent[1], &c, 1);
      (void)!::read(to_child[0], &c, 1);
    }
    ::_exit(0);
  }
  ::close(to_parent[1]);
  ::close(to_child[0]);
  char c = 0;
  // Blocks until the child has answered, so the check below can't run before the marker is held. A
  // child that died earlier gives 0 bytes and fails here.
  ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(VALIDA_REINDEXACAO(s.session));
  ASSERT_EQ(s.ui().boxes().size(), 1u);
  EXPECT_EQ(s.ui().boxes()[0].text, lit("O sistema está sendo reindexado."));
  ::close(to_child[1]);  // the child reads the end and leaves
  ::close(to_parent[0]);
  // The child must be gone before the last check, as its hold on the marker may last until then.
  int status = 0;
  ::waitpid(child, &status, 0);
  // The file still exists, so it is the hold by another process that blocks, not the presence of
  // the marker.
  EXPECT_TRUE(VALIDA_REINDEXACAO(s.session));
}

TEST(MaintenanceTest, CreatesTablesWithTheirTwinsAndOpensOnlyTheOneAskedFor) {
  testing::TestSession s;
  // One call makes two tables, the named one and a twin with `&` added. The memo field `obs` is
  // why an `.FPT` file appears too.
  ASSERT_TRUE(CRIATABELA(s.session, "MOVITE", "refer C(14), vr C(2), qtd N(10,3), dtemi D, obs M"));
  EXPECT_TRUE(fs::exists(s.folder / "MOVITE.DBF"));
  EXPECT_TRUE(fs::exists(s.folder / "MOVITE&.DBF"));
  EXPECT_TRUE(fs::exists(s.folder / "MOVITE&.FPT"));
  // The twin is left as the current table, and its alias has `_` in place of the `&`.
  EXPECT_EQ(data_session(s.session).current()->alias(), "MOVITE_");
  ASSERT_TRUE(CRIATABELA(s.session, "MOVITE", "(refer C(14))"));  // both exist: nothing changes
  data_session(s.session).close_all();
  auto t = Table::open(s.folder / "MOVITE.DBF", {});
  ASSERT_TRUE(t);
  // Five fields, not one: the second call, with a different field list, did not replace the table.
  EXPECT_EQ((*t)->fields().size(), 5u);
  // Releases this handle before the opens below, which need the table for themselves.
  t->reset();

  std::vector<std::string> status;
  data_services(s.session).reindex_status = [&](platform::Session&, std::string_view text) { status.emplace_back(text); };
  // The third argument names the only table to process. It is CADPRO here, so MOVITE is passed
  // over with false and no status line; an empty name, as in the next open, selects every table.
  EXPECT_FALSE(ABRE_ARQ(s.session, "MOVITE", "CADPRO", "Reindexando"));
  EXPECT_TRUE(status.empty());
  EXPECT_TRUE(ABRE_ARQ(s.session, "MOVITE&", "", "Reindexando"));
  EXPECT_EQ(status, std::vector<std::string>{"Reindexando - MOVITE&"});
  EXPECT_TRUE(data_session(s.session).find("MOVITE_")->exclusive());
  EXPECT_EQ(s.session.variables().number("e_cont"), 0);
  EXPECT_FALSE(USOEXCLUSIVO(s.session, "MOVITE&.DBF"));  // held by the open above
  LIBERA(s.session, "MOVITE_");
  EXPECT_TRUE(USOEXCLUSIVO(s.session, "MOVITE&.DBF"));
  // A file that doesn't exist counts as free, so the answer doesn't tell that there is something
  // to open.
  EXPECT_TRUE(USOEXCLUSIVO(s.session, "NADA.DBF"));
}

TEST(MaintenanceTest, MemoTextHelpers) {
  struct Empty { Value text; bool empty; };
  // Spaces and line ends count as empty, as does null, but a tab is content.
  const Empty empties[] = {{Value::null(), true}, {"", true}, {" \r\n", true}, {"\t", false}, {"  a ", false}};
  for (const auto& c : empties) EXPECT_EQ(MEMOVAZIO(c.text), c.empty);
  struct Lines { const char* text; int n; const char* lines; };
  // A line runs on to the first space beyond the width and keeps it. With 8, "uma linha " breaks
  // after 10 characters and "de texto " after 9, while the seventh in "para o memo" comes too
  // early. Text without spaces stays whole, and empty text gives not even a carriage return.
  const Lines lines[] = {{"curto", 10, "curto\r"},
                         {"uma linha de texto para o memo", 8, "uma linha \rde texto \rpara o memo\r"},
                         {"semespacos", 3, "semespacos\r"},
                         {"", 5, ""}};
  for (const auto& c : lines) EXPECT_EQ(CAMPOMEMO(c.text, c.n), c.lines) << c.text;
}

TEST(MaintenanceTest, StandardTablesFilteredAndPositioned) {
  testing::TestSession s;
  register_data(s.session);
  // Rows go in before the index is built, and a null key leaves the table without one. A failed
  // assertion in here ends only this lambda, not the test.
  auto make = [&](const char* name, const char* fields, std::vector<std::vector<Value>> rows, const char* key,
                  const char* tag) {
    auto t = Table::create(s.folder / name, *parse_field_list(fields), {});
    ASSERT_TRUE(t);
    for (auto& r : rows) ASSERT_TRUE((*t)->append(r));
    if (key) {
      ASSERT_TRUE((*t)->index_on(key, tag));
    }
  };
  make("EMPRESA.DBF", "(centro C(3), empre C(3))", {{"001", "001"}, {"001", "002"}, {"002", "001"}}, nullptr, nullptr);
  make("CADUSU.DBF", "(centro C(3), empre C(3), nome C(10), cgc C(18))",
       {{"001", "001", "Loja A", "11.222.333/0001-81"}, {"001", "002", "Loja B", "11222333000181    "}},
       "centro+empre", "IDXEMPRE");
  make("CADCEN.DBF", "(centro C(3))", {{"001"}, {"002"}, {"003"}}, "centro", "IDXCENTRO");
  auto& vars = s.session.variables();
  // Centre and company are joined, 3 characters each: centre 001, company 002. The variables must
  // be set before the session's tables are opened, as the filters and positions checked below
  // follow from them.
  vars.assign("pEmpresa", "001002");
  vars.assign("pCentro", "003");
  vars.assign("pEmpresa_AC", "001001,001002,002001");
  vars.assign("pCentro_AC", "002");
  ASSERT_TRUE(RESTAURASESSAODADOS(s.session));
  auto& data = data_session(s.session);
  Table* empresa = data.find("EMPRESA");
  ASSERT_NE(empresa, nullptr);
  std::vector<std::string> seen;
  for (auto r = empresa->go_top(); r && !empresa->eof(); r = empresa->skip(1))
    seen.push_back(empresa->get("centro")->text() + empresa->get("empre")->text());
  // Only the current company is visible, although `pEmpresa_AC` lists all three.
  EXPECT_EQ(seen, std::vector<std::string>{"001002"});
  Table* cadcen = data.find("CADCEN");
  std::vector<std::string> centres;
  for (auto r = cadcen->go_top(); r && !cadcen->eof(); r = cadcen->skip(1)) centres.push_back(cadcen->get("centro")->text());
  // Centre 002, the one in `pCentro_AC`, is left out, and the current centre 003 is shown.
  EXPECT_EQ(centres, (std::vector<std::string>{"001", "003"}));
  // The table is already standing on the row of the current company, the second one, without any
  // seek by the test.
  EXPECT_EQ(data.find("CADUSU")->get("nome")->text(), std::string("Loja B    "));
  // Loja B's number is stored without punctuation and padded to 18; the source returns the 14
  // digits without the blanks.
  EXPECT_EQ(s.session.extension<CompanySource>().taxpayer_number(s.session), "11222333000181");
  FECHA_ARQUIVOS(s.session);
  EXPECT_FALSE(data.used("CADUSU"));
  EXPECT_FALSE(data.used("EMPRESA"));
  // called by name as the suite calls it
  s.session.routines().load_library("funcoesprincipal");
  // Goes through the routine table with a vector of values, so it checks the registration of the
  // name as well as the result.
  auto empty = s.session.routines().call(s.session, "MEMOVAZIO", std::vector<Value>{" "});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->logical());
  // The scratch folder has no `reindexa.exe`, so the call gives up with false and a message.
  EXPECT_FALSE(reindexacaoExterna(s.session, true));
  EXPECT_EQ(s.ui().boxes().back().text,
            lit("O arquivo \"reindexa.exe\" não foi encontrado. O sistema não pode ser reindexado."));
}

}  // namespace
}  // namespace keldora::library
