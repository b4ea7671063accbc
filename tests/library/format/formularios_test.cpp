/*
 * Checks the code formatter, the progress window, the enabling and disabling of a form's controls,
 * the transfer error message and the timed waits. The window tests call the routines by name
 * through the expression evaluator, so each session registers the format library and loads it
 * before the first call. Results are read back from the session's variables, where pFormMensagem
 * holds the window object, and from the scripted UI's transcript, which records what reached the
 * screen.
 */
#include "library/format/formularios.h"

#include <gtest/gtest.h>

#include <memory>

#include "library/format/register.h"
#include "platform/expr/expr.h"
#include "platform/text/text.h"
#include "support/test_session.h"

namespace keldora::testing {
namespace {

using library::PONTO;
using platform::Arguments;
using platform::Collection;
using platform::DynamicObject;
using platform::ObjectRef;
using platform::Value;

// The mask's dots split the code into levels, here mostly of widths 1, 2 and 3. Zero levels are
// blanked from the right until one is not zero: 102000 splits into 1, 02 and 000, so the last
// three digits become blanks and the text keeps its six characters.
TEST(Ponto, DropsTrailingZeroLevels) {
  struct Caso {
    Value codigo;
    const char* mascara;
    Value esperado;
  } casos[] = {
      {Value("102000"), "9.99.999", Value("102   ")},
      {Value("100005"), "9.99.999", Value("100005")},
      {Value("000000"), "9.99.999", Value("      ")},
      {Value("100000"), "9.99.999", Value("1     ")},
      {Value("000005"), "9.99.999", Value("000005")},  // a zero level before a kept one stays
      {Value("1 2   "), "9.99.999", Value("102   ")},  // each level trimmed and filled with zeros
      {Value("12"), "99.99", Value("12")},
      {Value(102000.0), "9.99.999", Value("102")},     // a number is not filled
  };
  for (const auto& c : casos) EXPECT_EQ(PONTO(c.codigo, c.mascara), c.esperado) << c.codigo.text_or("n");
}

// A step adds 9, and from 231 on also takes off 330, the full span of the track: 234 + 9 - 330
// gives -87. Positions that start between -90 and 239 therefore stay there.
TEST(MessageWindow, TheBarAdvancesAndWraps) {
  EXPECT_EQ(library::proximaPosicaoDaBarra(234), -87);
  EXPECT_EQ(library::proximaPosicaoDaBarra(0), 9);
  EXPECT_EQ(library::proximaPosicaoDaBarra(-90), -81);
  EXPECT_EQ(library::proximaPosicaoDaBarra(230), 239);  // below 231: still 9 on

  TestSession t;
  library::register_format(t.session);
  t.session.routines().load_library("funcoesprincipal");
  // A failed evaluation is reported with its expression and yields an empty value, so the
  // comparison that follows fails instead of reading a missing result.
  auto run = [&](const char* e) {
    auto r = platform::expr::evaluate_text(t.session, e);
    EXPECT_TRUE(r.ok()) << e << ": " << (r.ok() ? "" : r.error().message);
    return r.ok() ? *r : Value();
  };
  run("CHAMAMENSAGEM(.F.)");
  EXPECT_EQ(t.session.variables().object("pFormMensagem")->class_name(), "FORMMENSAGEM");
  EXPECT_EQ(run("pFormMensagem.Visible"), Value(true));
  run("MENSAGEM()");
  EXPECT_EQ(run("pFormMensagem.barra.left"), Value(-81.0));
  t.session.variables().object("pFormMensagem")->get("barra")->object()->set("left", Value(234.0));
  run("MENSAGEM()");
  EXPECT_EQ(run("pFormMensagem.barra.left"), Value(-87.0));
  run("ESCONDEMENSAGEM()");
  EXPECT_EQ(run("pFormMensagem.Visible"), Value(false));
  run("CHAMAMENSAGEM(.T.)");  // inside the current window: the other class
  EXPECT_EQ(t.session.variables().object("pFormMensagem")->class_name(), "formMensagemParaForm");
  run("DESTROIMENSAGEM()");
  EXPECT_EQ(t.session.variables().object("pFormMensagem"), nullptr);
  run("MENSAGEM()");  // nothing to move
}

// The window on the screen follows the object: shown with its text and bar, the bar moved on each
// MENSAGEM, hidden by ESCONDEMENSAGEM and by DESTROIMENSAGEM; nothing shown when no window exists.
TEST(MessageWindow, TheScreenShowsMovesAndHidesTheWindow) {
  using Kind = platform::ui::UiEvent::Kind;
  TestSession t;
  library::register_format(t.session);
  t.session.routines().load_library("funcoesprincipal");
  auto run = [&](const char* e) {
    auto r = platform::expr::evaluate_text(t.session, e);
    EXPECT_TRUE(r.ok()) << e << ": " << (r.ok() ? "" : r.error().message);
  };
  run("ESCONDEMENSAGEM()");
  run("MENSAGEM()");
  EXPECT_TRUE(t.ui().transcript().empty());

  run("CHAMAMENSAGEM(.F.)");
  run("MENSAGEM()");
  run("MENSAGEM()");
  run("MENSAGEM()");
  run("ESCONDEMENSAGEM()");
  // Moving the bar while the window is hidden adds no event; the position appears in the next show
  // event as 230.
  t.session.variables().object("pFormMensagem")->get("barra")->object()->set("left", Value(230.0));
  run("CHAMAMENSAGEM(.F.)");  // the same window again, its bar where it was left
  run("MENSAGEM()");
  run("MENSAGEM()");
  run("DESTROIMENSAGEM()");
  // Hide events are expected with a bar position of 0. After the second show, 230 moves to 239,
  // and 239 + 9 - 330 gives -82.
  struct Step {
    Kind kind;
    double bar_left;
  } expected[] = {
      {Kind::MessageWindowShow, -90}, {Kind::MessageWindowBar, -81}, {Kind::MessageWindowBar, -72},
      {Kind::MessageWindowBar, -63},  {Kind::MessageWindowHide, 0},  {Kind::MessageWindowShow, 230},
      {Kind::MessageWindowBar, 239},  {Kind::MessageWindowBar, -82}, {Kind::MessageWindowHide, 0},
  };
  const auto& seen = t.ui().transcript();
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].kind, expected[i].kind) << i;
    EXPECT_EQ(seen[i].bar_left, expected[i].bar_left) << i;
  }
  EXPECT_EQ(seen[0].text, "Aguarde");
  EXPECT_EQ(t.session.variables().object("pFormMensagem"), nullptr);
}

// A caption given to the window is its text on the screen.
TEST(MessageWindow, TheCaptionIsTheTextShown) {
  TestSession t;
  library::register_format(t.session);
  t.session.routines().load_library("funcoesprincipal");
  ASSERT_TRUE(platform::expr::evaluate_text(t.session, "CHAMAMENSAGEM(.T.)").ok());
  auto janela = std::dynamic_pointer_cast<DynamicObject>(t.session.variables().object("pFormMensagem"));
  ASSERT_NE(janela, nullptr);
  janela->add("Caption", Value(platform::text::lit("Gerando relatório")));
  // The second call shows the same object again, so the caption given in between is kept and
  // reaches the screen in the second event.
  ASSERT_TRUE(platform::expr::evaluate_text(t.session, "CHAMAMENSAGEM(.T.)").ok());
  const auto& seen = t.ui().transcript();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].text, platform::text::lit("Gerando relatório"));
}

// Carries the members that the two passes read or change. An empty Comment stands for a control
// not yet marked.
std::shared_ptr<DynamicObject> controle(const char* base, bool enabled = true) {
  auto c = std::make_shared<DynamicObject>(base);
  c->add("BaseClass", Value(base));
  c->add("Enabled", Value(enabled));
  c->add("ReadOnly", Value(false));
  c->add("Comment", Value(""));
  return c;
}

// The list holds references to the same objects the test keeps, so a change made while walking the
// tree shows up in the test's own variables. The member name is Controls for a form, container or
// page and Pages for a page frame.
std::shared_ptr<DynamicObject> com_filhos(const char* base, const char* membro,
                                          const std::vector<std::shared_ptr<DynamicObject>>& filhos) {
  auto o = controle(base);
  auto lista = std::make_shared<Collection>();
  for (const auto& f : filhos) lista->add(Value(ObjectRef(f)));
  o->add(membro, Value(ObjectRef(lista)));
  return o;
}

bool membro(const std::shared_ptr<DynamicObject>& o, const char* m) { return o->get(m)->logical_or(false); }

TEST(Controls, EnablingAgainTouchesOnlyWhatDisablingChanged) {
  TestSession t;
  auto texto = controle("TextBox"), ja_desligado = controle("TextBox", false), rotulo = controle("Label");
  auto edicao = controle("EditBox"), grade = controle("Grid"), relogio = controle("Timer"), botao = controle("CommandButton");
  auto dentro = controle("CheckBox"), na_pagina = controle("OptionGroup");
  auto caixa = com_filhos("Container", "Controls", {dentro});
  auto pagina = com_filhos("Page", "Controls", {na_pagina});
  auto abas = com_filhos("PageFrame", "Pages", {pagina});
  // The tree needs nesting of both kinds: a check box one level down in a container, and an option
  // group reached through Pages and then Controls.
  auto janela = com_filhos("Form", "Controls", {texto, ja_desligado, rotulo, edicao, grade, relogio, botao, caixa, abas});

  library::desabilitaObjetos(t.session, janela);
  EXPECT_FALSE(membro(texto, "Enabled"));
  EXPECT_FALSE(membro(botao, "Enabled"));
  EXPECT_TRUE(membro(edicao, "Enabled"));
  EXPECT_TRUE(membro(edicao, "ReadOnly"));
  EXPECT_TRUE(membro(grade, "ReadOnly"));
  EXPECT_TRUE(membro(relogio, "Enabled"));  // a timer is marked, never disabled
  EXPECT_EQ(relogio->get("Comment")->text(), "*");
  EXPECT_FALSE(membro(caixa, "Enabled"));
  EXPECT_FALSE(membro(dentro, "Enabled"));
  EXPECT_TRUE(membro(abas, "Enabled"));  // a page frame stays enabled, its pages' controls do not
  EXPECT_FALSE(membro(na_pagina, "Enabled"));
  EXPECT_EQ(rotulo->get("Comment")->text(), "");
  // The Comment stays empty because the pass changed nothing here, which leaves a way to tell this
  // control from those that must be enabled again.
  EXPECT_EQ(ja_desligado->get("Comment")->text(), "");

  library::habilitaObjetos(t.session, janela);
  for (const auto& c : {texto, botao, relogio, caixa, dentro, na_pagina, abas, edicao}) EXPECT_TRUE(membro(c, "Enabled"));
  EXPECT_FALSE(membro(edicao, "ReadOnly"));
  EXPECT_FALSE(membro(grade, "ReadOnly"));
  EXPECT_FALSE(membro(ja_desligado, "Enabled"));  // disabled before: stays so
}

// A list control: a name and the items added to it.
class Lista : public platform::Object {
 public:
  std::string class_name() const override { return "ListBox"; }
  std::optional<Value> get(std::string_view m) const override {
    if (platform::text::iequals(m, "Name")) return Value("lstStatus");
    return std::nullopt;
  }
  // Records the text of each added item as UTF-8, so it can be compared with plain literals. A
  // method other than AddItem is answered with an empty optional.
  std::optional<Value> call(platform::Session&, std::string_view m, Arguments& a) override {
    if (!platform::text::iequals(m, "AddItem")) return std::nullopt;
    itens.push_back(platform::text::to_utf8(a.text(0)));
    return Value(true);
  }
  std::vector<std::string> itens;
};

TEST(TransferError, AddsTheMessageOfItsNumberAndAlwaysSetsTheFlag) {
  TestSession t;
  library::register_format(t.session);
  t.session.routines().load_library("funcoesprincipal");
  auto lista = std::make_shared<Lista>();
  auto& vars = t.session.variables();
  // Three numbers leave two lines in the list, so one of them has no message; the flag must be set
  // for that one too.
  for (double numero : {1.0, 2.0, 3.0}) {
    vars.assign("mNumErro", Value(numero));
    // Cleared on each round, so that a true flag can only come from the call just made.
    vars.assign("mErro", Value(false));
    library::ERROFTP(t.session, Value(ObjectRef(lista)));
    EXPECT_EQ(vars.logical("mErro"), true) << numero;
  }
  EXPECT_EQ(lista->itens, (std::vector<std::string>{
                              "Não foi possível conectar a internet. Verifique configurações da internet.",
                              "Ocorreu erro ao transferir arquivos."}));
  vars.assign("mNumErro", Value(1.0));
  vars.assign("mErro", Value(false));
  // An argument that is not a list must not raise an error: the flag is set again and the list
  // keeps its two items.
  ASSERT_TRUE(platform::expr::evaluate_text(t.session, "ERROFTP(\"not a list\")").ok());
  EXPECT_EQ(vars.logical("mErro"), true);
  EXPECT_EQ(lista->itens.size(), 2u);
}

TEST(Waits, TimerReturnsOnceTheClockIsPastTheWholeSeconds) {
  TestSession t;  // the fake clock stands at 15:15:12.000
  // The wait ends when more than 2 whole seconds have passed: at 15:15:14 the difference is
  // exactly 2, so it goes on to 15:15:15, 3 seconds after the start.
  library::timer(t.session, 2);
  EXPECT_EQ(t.clock().elapsed(), std::chrono::seconds(3));
  library::AGUARDE(t.session, 11);
  library::formUnload(t.session, nullptr);
  std::vector<platform::ui::Pointer> ponteiros;
  for (const auto& e : t.ui().transcript())
    if (e.kind == platform::ui::UiEvent::Kind::Pointer) ponteiros.push_back(e.pointer);
  EXPECT_EQ(ponteiros, (std::vector<platform::ui::Pointer>{platform::ui::Pointer::Busy, platform::ui::Pointer::Default}));
}

}  // namespace
}  // namespace keldora::testing
