/*
 * Exercises f_excessao, which collects failure messages, and checks what the user gets to see.
 * setExcessao and setArrayExcessao record an entry, Message and ErrorNo hold the latest one, and
 * exibeExcessao shows it in a box, or writes it to a log, and then clears unless told to keep.
 * inicializaExcessao clears without showing. The boxes are read back from the scripted user
 * interface of TestSession, so no window is needed.
 */
#include <gtest/gtest.h>

#include "framework/base/f_pravix.h"
#include "platform/text/text.h"
#include "support/test_session.h"

using namespace keldora;
using framework::f_excessao;
using platform::text::lit;
using platform::ui::Icon;
using keldora::testing::TestSession;

TEST(Excessao, CreatedOnFirstReadAndRecordsMessages) {
  framework::f_pravix o;
  auto& e = *o.excessao();
  EXPECT_EQ(o.excessao().get(), &e);  // created once
  EXPECT_FALSE(e.ocorreuExcessao());
  EXPECT_TRUE(e.listaExcessao().empty());
  // A text of blanks alone counts as no message, so it records nothing.
  e.setExcessao("   ");
  EXPECT_FALSE(e.ocorreuExcessao());
  // The order of the arguments is message, key, code. A failure recorded from a plain text has
  // ErrorNo 0, and the next call without a key empties the key again.
  e.setExcessao("primeira", "CAMPO", "C1");
  EXPECT_EQ(e.Message, "primeira");
  EXPECT_EQ(e.ErrorNo, 0);
  EXPECT_EQ(e.getCodigo(), "C1");
  EXPECT_EQ(e.getChave(), "CAMPO");
  e.setExcessao("segunda");
  EXPECT_EQ(e.listaExcessao().size(), 2u);
  EXPECT_EQ(e.Message, "segunda");
  EXPECT_EQ(e.getChave(), "");
}

TEST(Excessao, ShowsOnlyTheLastAndClearsUnlessKept) {
  TestSession t;
  f_excessao e;
  e.setExcessao("primeira");
  e.setExcessao("segunda", std::nullopt, "X");
  // The true keeps the record, so the same failure can be shown once more by the next call, which
  // then clears it.
  e.exibeExcessao(t.session, true);
  EXPECT_TRUE(e.ocorreuExcessao());
  e.exibeExcessao(t.session);
  EXPECT_FALSE(e.ocorreuExcessao());
  EXPECT_EQ(e.getCodigo(), "X");  // the code survives clearing
  auto boxes = t.ui().boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "segunda");
  EXPECT_EQ(boxes[1].title, "");
  EXPECT_EQ(boxes[1].icon, Icon::Information);
  e.exibeExcessao(t.session);  // nothing recorded: nothing shown
  EXPECT_EQ(t.ui().boxes().size(), 2u);
}

TEST(Excessao, NestedObjectIsClearedWithTheOuter) {
  auto inner = std::make_shared<f_excessao>();
  inner->setExcessao("de dentro");
  f_excessao outer;
  outer.setExcessao(inner);
  EXPECT_EQ(outer.Message, "de dentro");
  outer.inicializaExcessao();
  EXPECT_FALSE(inner->ocorreuExcessao());
  EXPECT_TRUE(inner->listaExcessao().empty());

  // Two objects that recorded each other (and an object that recorded itself) clear and let go.
  auto a = std::make_shared<f_excessao>(), b = std::make_shared<f_excessao>();
  a->setExcessao("de a");
  b->setExcessao("de b");
  a->setExcessao(b);
  b->setExcessao(a);
  a->setExcessao(a);
  // The weak pointers see whether the objects are really freed. a holds b and itself, and b holds
  // a, so after the resets they would keep each other alive unless the clearing had dropped those
  // references.
  std::weak_ptr<f_excessao> watch_a = a, watch_b = b;
  a->inicializaExcessao();
  EXPECT_FALSE(b->ocorreuExcessao());
  EXPECT_TRUE(b->listaExcessao().empty());
  a.reset(), b.reset();
  EXPECT_TRUE(watch_a.expired() && watch_b.expired());
}

TEST(Excessao, DatabaseErrorsAreTranslatedByBackEnd) {
  struct Case { const char* back_end; const char* state; std::string expected; };
  const std::string driver = "ERROR: invalid input syntax for type date";
  // Three SQLSTATEs have a sentence of their own for "SQL". An unlisted one, 42P01, keeps the
  // driver's text, and so does a listed one when the back end is "LTB".
  for (const auto& c : {Case{"SQL", "22008", lit("Data inválida. Verifique as datas informadas.")},
                        Case{"SQL", "22001", lit("Tamanho do texto inválido. Verifique os textos informados.")},
                        Case{"SQL", "22003", lit("Estouro de campo numérico. Verifique os valores informados.")},
                        Case{"SQL", "42P01", driver}, Case{"LTB", "22008", driver}}) {
    TestSession t;
    framework::register_framework_base(t.session);
    t.session.variables().assign("psBancoDados", platform::Value(c.back_end));
    // One error is one row of seven columns: the number in column 1, the message in 2 and the
    // SQLSTATE in 4.
    platform::Array errors(1, 7);
    errors.at(1, 1) = platform::Value(1526);
    errors.at(1, 2) = platform::Value(driver);
    errors.at(1, 4) = platform::Value(c.state);
    f_excessao e;
    e.setArrayExcessao(t.session, errors);
    EXPECT_EQ(e.Message, c.expected) << c.back_end << " " << c.state;
    EXPECT_EQ(e.ErrorNo, 1526);
    e.exibeExcessao(t.session);
    EXPECT_EQ(t.ui().boxes().at(0).title, "");
  }
  TestSession t;
  f_excessao e;
  // An array with a single column has no room for a message, so it is ignored and nothing is
  // recorded.
  platform::Array one_column(1, 1);
  one_column.at(1, 1) = platform::Value(5);
  e.setArrayExcessao(t.session, one_column);
  EXPECT_FALSE(e.ocorreuExcessao());
  platform::Array other(1, 7);
  other.at(1, 1) = platform::Value(1705);
  other.at(1, 2) = platform::Value("em uso");
  e.setArrayExcessao(t.session, other);
  e.exibeExcessao(t.session);
  // An error number other than 1526 becomes the title of the box, while the database errors above
  // are shown with an empty title.
  EXPECT_EQ(t.ui().boxes().at(0).title, "1705");
}

TEST(Excessao, PrintableText) {
  f_excessao e;
  framework::Exception missing;
  missing.ErrorNo = 12;
  // For error 12 the printable text is built from Details, taken as the variable's name; for the
  // other number it is built from Message.
  missing.Details = "lsNome";
  EXPECT_EQ(e.trataMensagemExcecaoImpressao(missing),
            lit("Ocorreu uma falha.\r\nDetalhe: Erro nº 12 - Variável 'lsNome' não encontrada."));
  framework::Exception other;
  other.ErrorNo = 1705;
  other.Message = "Acesso negado";
  EXPECT_EQ(e.trataMensagemExcecaoImpressao(other), lit("Ocorreu uma falha.\r\nDetalhe: Erro nº1705 - Acesso negado"));
}

TEST(Excessao, InProcessComponentWritesTheLogInsteadOfAWindow) {
  TestSession t;
  // The flag makes exibeExcessao write a file in the session's folder instead of opening a box,
  // which nobody could answer inside a component.
  t.session.set_in_process_component(true);
  f_excessao e;
  e.setExcessao("falhou");
  e.exibeExcessao(t.session);
  EXPECT_TRUE(t.ui().boxes().empty());
  // The file name contains the time to the second, so it can be a constant here only because the
  // test session's clock stands still.
  EXPECT_EQ(keldora::testing::read_file(t.folder / "_logOcorrenciaDLL_20261221151512.log"), "Erro: 0\r\nfalhou");
}
