// The CFOP of sale items regenerated from their document's, and the rate correction through the
// suite's component, on SQLite, PostgreSQL and local tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "library/tax/cfop.h"
#include "library/tax/register.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

namespace text = platform::text;
using platform::Date;
using platform::Value;
using platform::ui::Answer;
using platform::ui::Icon;

// Holds the sales tables and the small inserts the tests are written with. Values go in through
// session variables named by ? in the statement, so they must be set before run.
class Cfop : public SuiteTablesTest {
 protected:
  // The routines read the sales documents through the connection: on the server, like the rest.
  bool local(const keldora::testing::SuiteTable& t) const override {
    // The document table is a local file only when the whole run is on local tables; for other
    // tables the base class decides.
    if (t.name == "movto") return GetParam() == keldora::testing::BackEnd::LTB;
    return SuiteTablesTest::local(t);
  }
  void SetUp() override {
    SuiteTablesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    library::register_tax(session());
  }
  // Pairs a CFOP with the one used for goods made by others, such as 5102 with 5405.
  void operacao(const char* codcf, const char* terceiros) {
    set("lsCodcf", Value(codcf));
    set("lsTerce", Value(terceiros));
    run("INSERT INTO cadcfo (codcf, codcfterce) VALUES (?lsCodcf, ?lsTerce)");
  }
  // The origin is told by prote: in these tests 0 and 1 stand for own production and 2 for goods
  // of others. The '01' and 'A' are the same as in item, so the product can be found.
  void produto(const char* refer, double prote) {
    set("lsRefer", Value(refer));
    set("lnProte", Value(prote));
    run("INSERT INTO cadpro (refer, vr, tp, prote) VALUES (?lsRefer, '01', 'A', ?lnProte)");
  }
  // Company, origin and date are the same constants as in item, which leaves the number alone to
  // tie an item to its document.
  void documento(double docum, const char* cfo) {
    set("lnDocum", Value(docum));
    set("lsCfo", Value(cfo));
    set("ldDtemi", Value(*Date::from_ymd(2026, 12, 21)));
    run("INSERT INTO movto (empre, orige, docum, dtemi, cfo) VALUES ('001', '001', ?lnDocum, ?ldDtemi, ?lsCfo)");
  }
  // The default code "0000" is one no document here carries, so finding it afterwards proves the
  // item was not rewritten.
  void item(double docum, const char* refer, const char* cfo = "0000") {
    set("lnDocum", Value(docum));
    set("lsRefer", Value(refer));
    set("lsCfo", Value(cfo));
    set("ldDtemi", Value(*Date::from_ymd(2026, 12, 21)));
    run("INSERT INTO movite (empre, orige, docum, dtemi, refer, vr, tp, cfo)"
        " VALUES ('001', '001', ?lnDocum, ?ldDtemi, ?lsRefer, '01', 'A', ?lsCfo)");
  }
  // "document/reference" -> the item's CFOP.
  std::map<std::string, std::string> itens() {
    auto c = connect();
    // Reads the items back through the connection. A failed query is recorded as a test failure,
    // and a missing or empty cursor then gives an empty map.
    EXPECT_TRUE(c->executa(session(), "SELECT docum, refer, cfo FROM movite", "crsItens")) << c->excessao()->Message;
    std::map<std::string, std::string> out;
    auto* t = cursor("crsItens");
    if (!t || !t->go_top()) return out;
    while (!t->eof()) {
      auto docum = t->get("docum"), refer = t->get("refer"), cfo = t->get("cfo");
      // Trailing blanks are cut because fixed-width columns pad their text: document 1 with
      // "PROPRIA   " becomes "1/PROPRIA". A code that is not text, such as a null, reads as empty.
      out[std::to_string(static_cast<int>(docum->number())) + "/" + std::string(text::rtrim(refer->text()))] =
          cfo->is_text() ? std::string(text::rtrim(cfo->text())) : "";
      // A failed skip must end the loop, or the same record would be read forever.
      if (!t->skip(1)) break;
    }
    return out;
  }
};

// Document 1 has 5102, so its own-production items get 5102 and the others its pair, 5405. In
// document 2 the same choice is between 6102 and 6405.
TEST_P(Cfop, ItemsTakeTheirDocumentsCodeByTheProductsOrigin) {
  operacao("5102", "5405");
  operacao("6102", "6405");
  produto("PROPRIA", 1);
  produto("ZERO", 0);
  produto("TERCEIROS", 2);
  documento(1, "5102");
  item(1, "PROPRIA");
  item(1, "ZERO");
  item(1, "TERCEIROS");
  item(1, "SUMIDO");  // no such product: not of own production
  documento(2, "6102");
  item(2, "PROPRIA");
  item(2, "TERCEIROS");
  documento(3, "    ");  // no CFOP: untouched
  item(3, "PROPRIA", "1111");
  documento(4, "7777");  // a CFOP the table lacks: its items keep their codes
  item(4, "PROPRIA", "2222");
  item(5, "PROPRIA", "3333");  // an item of no document

  // The answer is queued before the call, as the routine asks its question while it runs.
  test().ui().answer(Answer::Yes);
  EXPECT_TRUE(library::geraCfoMovite(session()));
  std::map<std::string, std::string> expected{
      {"1/PROPRIA", "5102"}, {"1/ZERO", "5102"}, {"1/TERCEIROS", "5405"}, {"1/SUMIDO", "5405"},
      {"2/PROPRIA", "6102"}, {"2/TERCEIROS", "6405"}, {"3/PROPRIA", "1111"}, {"4/PROPRIA", "2222"},
      {"5/PROPRIA", "3333"}};
  EXPECT_EQ(itens(), expected);
  auto boxes = test().ui().boxes();
  ASSERT_EQ(boxes.size(), 1u);  // the question and nothing after a run that went well
  EXPECT_EQ(boxes[0].text, text::lit("Confirma execução da operação?"));
  EXPECT_EQ(boxes[0].icon, Icon::Question);
  // The second button, No, is the default, so the rewriting needs a deliberate choice.
  EXPECT_EQ(boxes[0].default_button, 2);
}

TEST_P(Cfop, NoLeavesEverythingAsItWas) {
  operacao("5102", "5405");
  produto("PROPRIA", 1);
  documento(1, "5102");
  item(1, "PROPRIA");
  test().ui().answer(Answer::No);
  // Declining is not a failure: the routine answers true and the item keeps "0000".
  EXPECT_TRUE(library::geraCfoMovite(session()));
  EXPECT_EQ(itens(), (std::map<std::string, std::string>{{"1/PROPRIA", "0000"}}));
}

TEST_P(Cfop, AFailedQueryIsShownAndAnswersFalseWithTheWorkAreaBack) {
  documento(1, "5102");
  item(1, "PROPRIA");
  run("DROP TABLE cadcfo");
  // On local tables the file has to be gone for the query to fail, whatever DROP TABLE has done
  // with it.
  if (GetParam() == BackEnd::LTB) std::filesystem::remove(test().folder / "cadcfo.dbf");
  auto& data = platform::tables::data_session(session());
  // An area other than the usual first one is selected, so that its return after the failure can
  // be seen.
  ASSERT_TRUE(data.select(7).ok());
  test().ui().answer(Answer::Yes);
  EXPECT_FALSE(library::geraCfoMovite(session()));
  EXPECT_EQ(data.selected(), 7);
  auto boxes = test().ui().boxes();
  // The question comes first and the error second.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FALSE(boxes[1].text.empty());  // the exception, as the framework shows it
  EXPECT_EQ(itens(), (std::map<std::string, std::string>{{"1/PROPRIA", "0000"}}));
}

// A refused update stops the run; the documents done before it keep their new codes, as there is
// no transaction. The refusal is the database's own (a trigger), which local tables do not have.
TEST_P(Cfop, AnUpdateRefusedMidwayKeepsTheDocumentsDoneBefore) {
  if (GetParam() == BackEnd::LTB) GTEST_SKIP() << "local tables have no triggers";
  operacao("5102", "5405");
  produto("PROPRIA", 1);
  documento(1, "5102");
  item(1, "PROPRIA");
  documento(2, "5102");
  item(2, "PROPRIA");
  documento(3, "5102");
  item(3, "PROPRIA");
  if (GetParam() == BackEnd::SQLite) {
    // SQLite raises the refusal inside the trigger itself, for document 2 alone, and undoes just
    // that statement.
    run("CREATE TRIGGER recusa BEFORE UPDATE ON movite WHEN NEW.docum = 2 BEGIN SELECT RAISE(ABORT, 'recusado'); END");
  } else {
    // PostgreSQL triggers run a function, so it must exist before the trigger that names it.
    run("CREATE FUNCTION recusa() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'recusado'; END $$ LANGUAGE plpgsql");
    run("CREATE TRIGGER recusa BEFORE UPDATE ON movite FOR EACH ROW WHEN (NEW.docum = 2) EXECUTE FUNCTION recusa()");
  }
  test().ui().answer(Answer::Yes);
  EXPECT_FALSE(library::geraCfoMovite(session()));
  // Document 1 was done before the refusal and keeps 5102; document 2 was refused, and document 3
  // was never reached.
  EXPECT_EQ(itens(), (std::map<std::string, std::string>{{"1/PROPRIA", "5102"}, {"2/PROPRIA", "0000"},
                                                         {"3/PROPRIA", "0000"}}));
  auto boxes = test().ui().boxes();
  ASSERT_EQ(boxes.size(), 2u);
  // The database's own message must come through to the box, not just a general notice.
  EXPECT_NE(boxes[1].text.find("recusado"), std::string::npos) << boxes[1].text;
}

INSTANTIATE_TEST_SUITE_P(AllBackEnds, Cfop, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return suffix_of(info.param); });

// The suite's rate-correcting component, counting its calls.
struct ProdutoAliquota : platform::Object {
  // Points to a counter owned by the test, which must outlive the component. The count survives
  // the object, which the routine may create and drop.
  int* chamadas;
  explicit ProdutoAliquota(int* c) : chamadas(c) {}
  std::string class_name() const override { return "PRODUTOALIQUOTA"; }
  std::optional<Value> call(platform::Session&, std::string_view method, platform::Arguments&) override {
    // The method name is matched without regard to case, and any other name gets an empty result
    // instead of a value, so the count covers corrigeProduto alone.
    if (!text::iequals(method, "corrigeProduto")) return std::nullopt;
    ++*chamadas;
    return Value(true);
  }
};

TEST(AjustaAliquotaIcms, RunsTheComponentThenSaysItIsDone) {
  TestSession t;
  library::register_tax(t.session);
  // This first call leaves the Stop box checked below as boxes[0].
  EXPECT_FALSE(library::ajustaAliquotaIcms(t.session));  // the suite has not given its component
  int chamadas = 0;
  // The class is defined by a function that makes a new component at each request, all of them
  // adding to the same counter.
  t.session.classes().define("PRODUTOALIQUOTA",
                             [&chamadas](platform::Session&) { return std::make_shared<ProdutoAliquota>(&chamadas); });
  EXPECT_TRUE(library::ajustaAliquotaIcms(t.session));
  EXPECT_EQ(chamadas, 1);
  auto boxes = t.ui().boxes();
  // Boxes add up over both calls: one for the missing component and one for the finished run.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].icon, Icon::Stop);
  EXPECT_EQ(boxes[1].text, "Procedimento finalizado.");
  EXPECT_EQ(boxes[1].icon, Icon::Exclamation);
  EXPECT_EQ(boxes[1].title, "");
}

}  // namespace
}  // namespace keldora::testing
