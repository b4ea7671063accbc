/*
 * Gives forms their shared behaviour: the busy pointer, one progress window, locking and unlocking
 * of controls, a timed wait, transfer error reporting and the layout of level codes. The progress
 * window lives in the public variable pFormMensagem; CHAMAMENSAGEM creates or shows it, MENSAGEM
 * moves its bar, and the window can then be hidden for reuse or destroyed. Locking leaves a mark
 * in each control it changes, and unlocking relies on that mark, so the two calls belong together
 * in that order. The last function makes all this callable by name.
 */
#include "library/format/formularios.h"

#include <cmath>
#include <memory>

#include "platform/text/text.h"

namespace keldora::library {

namespace text = platform::text;
namespace ui = platform::ui;
using platform::Arguments;
using platform::DynamicObject;
using platform::ObjectRef;
using platform::Session;
using platform::Value;

void AGUARDE(Session& session, int shape) {
  session.ui().set_pointer(shape == 11 ? ui::Pointer::Busy : ui::Pointer::Default);
}

namespace {

ObjectRef janela_de_mensagem(Session& session) { return session.variables().object("pFormMensagem"); }

bool classe(const ObjectRef& o, std::string_view nome) { return o && text::iequals(o->class_name(), nome); }

// Gives null when the window has no bar object, which callers must test.
ObjectRef barra_de(const ObjectRef& janela) {
  auto barra = janela->get("barra");
  return barra && barra->is_object() ? barra->object() : nullptr;
}

double posicao_da_barra(const ObjectRef& janela) {
  ObjectRef barra = barra_de(janela);
  auto left = barra ? barra->get("left") : std::nullopt;
  return left ? left->number_or(0) : 0;
}

// What the window says: its caption when a caller gave it one.
std::string texto_da_janela(const ObjectRef& janela) {
  auto caption = janela->get("Caption");
  if (caption && caption->is_text() && !text::trim(caption->text()).empty()) return std::string(text::trim(caption->text()));
  return "Aguarde";
}

}  // namespace

// A window of the wanted class is reused with its bar where it stood; one of the other class is
// replaced in pFormMensagem by a new window whose bar starts at -90.
void CHAMAMENSAGEM(Session& session, bool inside) {
  ObjectRef atual = janela_de_mensagem(session);
  const char* nome = inside ? "formMensagemParaForm" : "FORMMENSAGEM";
  if (!classe(atual, nome)) {
    auto janela = std::make_shared<DynamicObject>(nome);
    auto barra = std::make_shared<DynamicObject>("Shape");
    barra->add("left", Value(-90.0));
    janela->add("barra", Value(ObjectRef(barra)));
    janela->add("Visible", Value(false));
    // After DESTROIMENSAGEM the variable still exists but holds null, so it is only assigned
    // again, not declared.
    if (!session.variables().exists("pFormMensagem")) session.variables().declare_public("pFormMensagem");
    session.variables().assign("pFormMensagem", Value(ObjectRef(janela)));
    atual = janela;
  }
  atual->set("Visible", Value(true));
  session.ui().message_window_show(texto_da_janela(atual), posicao_da_barra(atual));
}

// The window object stays in pFormMensagem, so the next CHAMAMENSAGEM of the same kind continues
// from the same bar position.
void ESCONDEMENSAGEM(Session& session) {
  if (ObjectRef j = janela_de_mensagem(session)) {
    j->set("Visible", Value(false));
    session.ui().message_window_hide();
  }
}

void DESTROIMENSAGEM(Session& session) {
  if (ObjectRef j = janela_de_mensagem(session)) {
    j->set("Visible", Value(false));
    // Dropping the object is what makes the next CHAMAMENSAGEM start with a new window.
    session.variables().assign("pFormMensagem", Value());
    session.ui().message_window_hide();
  }
}

// Moves the bar 9 to the right and wraps, keeping the result from -90 up to but not including 240.
// From -90 it goes to -81; from 234, 333 leaves a remainder of 3, so it goes to -87.
double proximaPosicaoDaBarra(double left) {
  double m = std::fmod(left + 99, 330);
  if (m < 0) m += 330;  // the runtime's MOD takes the divisor's sign
  return m - 90;
}

// Does nothing until CHAMAMENSAGEM has created a window, so long-running work may call it freely.
void MENSAGEM(Session& session) {
  ObjectRef j = janela_de_mensagem(session);
  if (!j) return;
  ObjectRef barra = barra_de(j);
  if (!barra) return;
  const double left = proximaPosicaoDaBarra(posicao_da_barra(j));
  barra->set("left", Value(left));
  session.ui().message_window_bar(left);
}

namespace {

std::string base(const ObjectRef& o) {
  auto b = o->get("BaseClass");
  return b ? b->text_or() : std::string();
}

bool e(const ObjectRef& o, std::string_view nome) { return text::iequals(base(o), nome); }

// The children of a window, page or container (Controls), or the pages of a page frame (Pages).
std::vector<ObjectRef> filhos(Session& session, const ObjectRef& o, const char* membro) {
  std::vector<ObjectRef> out;
  auto c = o->get(membro);
  if (!c || !c->is_object() || !c->object()) return out;
  auto count = c->object()->get("Count");
  // Items are numbered from 1. They are gathered into a list before the caller changes any of
  // them; without a Count the list is empty.
  for (int i = 1; count && i <= count->number_or(0); ++i) {
    Arguments a({Value(static_cast<double>(i))});
    auto item = c->object()->call(session, "Item", a);
    if (item && item->is_object() && item->object()) out.push_back(item->object());
  }
  return out;
}

// The "*" is written by percorre when it locks a control, and tells unlocking which ones to
// restore.
bool marcado(const ObjectRef& o) {
  auto c = o->get("Comment");
  return c && c->text_or() == "*";
}

// Declared ahead because altera and percorre call each other to descend through nested containers
// and page frames.
void altera(Session& session, const ObjectRef& objeto, bool desabilita);

void percorre(Session& session, const ObjectRef& objeto, bool desabilita) {
  for (const ObjectRef& c : filhos(session, objeto, "Controls")) {
    if (e(c, "Label")) continue;
    auto enabled = c->get("Enabled");
    const bool editavel = e(c, "EditBox") || e(c, "Grid");
    if (desabilita) {
      // Were such a control marked, unlocking would enable something that was disabled beforehand.
      // A disabled container is skipped with all its contents.
      if (enabled && !enabled->logical_or(false)) continue;  // already disabled: left alone, unmarked
      // The mark replaces whatever the control held in Comment.
      c->set("Comment", Value(std::string("*")));
      // Edit boxes and grids become read-only instead of disabled.
      if (editavel) {
        c->set("ReadOnly", Value(true));
      } else if (e(c, "PageFrame")) {
        // The page frame keeps its own Enabled; only the controls on its pages are changed.
        altera(session, c, true);
      } else if (e(c, "Container")) {
        c->set("Enabled", Value(false));
        altera(session, c, true);
      } else if (enabled && !e(c, "Timer")) {
        c->set("Enabled", Value(false));
      }
    } else {
      if (editavel) {
        if (marcado(c)) c->set("ReadOnly", Value(false));
      } else if (e(c, "PageFrame")) {
        altera(session, c, false);
      } else if (e(c, "Container")) {
        if (marcado(c)) c->set("Enabled", Value(true));
        // The contents are visited even when the container itself carries no mark; each control
        // inside is judged by its own.
        altera(session, c, false);
      } else if (enabled && marcado(c) && !e(c, "Timer")) {
        c->set("Enabled", Value(true));
      }
    }
  }
}

// A page frame keeps its children in Pages and other objects keep theirs in Controls. A null
// object is ignored, so the registered routines may pass one on.
void altera(Session& session, const ObjectRef& objeto, bool desabilita) {
  if (!objeto) return;
  if (e(objeto, "PageFrame")) {
    for (const ObjectRef& p : filhos(session, objeto, "Pages")) percorre(session, p, desabilita);
    return;
  }
  percorre(session, objeto, desabilita);
}

}  // namespace

void desabilitaObjetos(Session& session, const ObjectRef& objeto) { altera(session, objeto, true); }
void habilitaObjetos(Session& session, const ObjectRef& objeto) { altera(session, objeto, false); }

// Shape 1 stands for the default pointer here, as does any value but 11.
void formUnload(Session& session, const ObjectRef&) { AGUARDE(session, 1); }

void timer(Session& session, int seconds) {
  auto& clock = session.clock();
  // Whole seconds, as the runtime's clock counts them.
  auto segundo = [&] {
    const platform::DateTime t = clock.now();
    // Removes the milliseconds so that both sides of the comparison are whole seconds.
    return t.add_seconds(-(t.milliseconds() % 1000) / 1000.0);
  };
  // The loop ends only once the clock is past this second, so the wait is longer than asked by up
  // to a second: 2 seconds begun at 10:00:00.7 end at about 10:00:03. A count of 0 waits for the
  // next second, and a negative one returns at once.
  const platform::DateTime fim = segundo().add_seconds(seconds);
  while (!(segundo() > fim)) clock.sleep_for(platform::ui::Milliseconds(100));
}

// Only error numbers 1 and 2 have a message; for others, or without a usable list, nothing is
// added, but mErro is set in every case.
void ERROFTP(Session& session, const Value& lista) {
  const double numero = session.variables().number("mNumErro").value_or(0);
  const char* mensagem = numero == 1   ? "Não foi possível conectar a internet. Verifique configurações da internet."
                         : numero == 2 ? "Ocorreu erro ao transferir arquivos."
                                       : nullptr;
  if (mensagem && lista.is_object() && lista.object()) {
    auto nome = lista.object()->get("Name");
    // The list is used only if it has a Name that is a text and not empty.
    if (nome && nome->is_text() && !nome->text().empty()) {
      Arguments a({Value(text::lit(mensagem))});
      (void)lista.object()->call(session, "AddItem", a);
    }
  }
  session.variables().assign("mErro", Value(true));
}

// Cuts the code into levels as wide as the parts of the mask, fills each with zeros on the left
// and drops empty levels at the end. With mask "9.99.99" the text "1 2  " splits into "1", "02"
// and "00"; the last is dropped and the result is "102" followed by two blanks. A zero level
// between others stays, since removing it would shift the levels after it.
Value PONTO(const Value& codigo, std::string_view mascara) {
  std::string c;
  if (codigo.is_text()) c = codigo.text();
  else if (codigo.is_number()) c = std::to_string(static_cast<long long>(codigo.number()));
  std::vector<std::string> niveis;
  std::size_t pos = 0, inicio = 0;
  while (inicio <= mascara.size()) {
    std::size_t ponto = mascara.find('.', inicio);
    std::size_t largura = (ponto == std::string_view::npos ? mascara.size() : ponto) - inicio;
    // A code shorter than the mask gives empty levels here, which become zeros below.
    std::string nivel = pos < c.size() ? c.substr(pos, largura) : std::string();
    nivel = std::string(text::trim(nivel));
    if (nivel.size() < largura) nivel = std::string(largura - nivel.size(), '0') + nivel;
    niveis.push_back(nivel);
    pos += largura;
    if (ponto == std::string_view::npos) break;
    inicio = ponto + 1;
  }
  while (!niveis.empty() && niveis.back().find_first_not_of('0') == std::string::npos) niveis.pop_back();
  std::string out;
  for (const auto& n : niveis) out += n;
  // Only a text is padded back to its former length. It may also grow: "12" with mask "9.99" gives
  // "102".
  if (!codigo.is_text()) return Value(out);
  if (out.size() < c.size()) out += std::string(c.size() - out.size(), ' ');
  return Value(out);
}

void register_formularios(Session& session) {
  auto& r = session.routines();
  auto def = [&](const char* name, platform::Routine body, std::vector<std::string> params, std::string_view takes = {}) {
    r.define("funcoesprincipal", name, std::move(body), std::move(params), takes);
  };
  // An argument that is not an object becomes null, which the routines taking it accept. The
  // stored routines hold their own copy of this helper because they outlive this call.
  auto objeto = [](const Arguments& a, std::size_t i) { return a[i].is_object() ? a[i].object() : nullptr; };
  // The comma runs the void function and then answers true, as the other routines here do, except
  // PONTO, which returns its code.
  def("AGUARDE", [](Session& s, Arguments& a) { return AGUARDE(s, static_cast<int>(a.number(0))), Value(true); },
      {"tnforma"}, "N");
  def("CHAMAMENSAGEM", [](Session& s, Arguments& a) { return CHAMAMENSAGEM(s, a.logical(0)), Value(true); },
      {"tbdentro"}, "L");
  def("ESCONDEMENSAGEM", [](Session& s, Arguments&) { return ESCONDEMENSAGEM(s), Value(true); }, {});
  def("DESTROIMENSAGEM", [](Session& s, Arguments&) { return DESTROIMENSAGEM(s), Value(true); }, {});
  def("MENSAGEM", [](Session& s, Arguments&) { return MENSAGEM(s), Value(true); }, {});
  def("desabilitaObjetos", [objeto](Session& s, Arguments& a) { return desabilitaObjetos(s, objeto(a, 0)), Value(true); },
      {"toobjeto"}, "O");
  def("habilitaObjetos", [objeto](Session& s, Arguments& a) { return habilitaObjetos(s, objeto(a, 0)), Value(true); },
      {"toobjeto"}, "O");
  def("formUnload", [objeto](Session& s, Arguments& a) { return formUnload(s, objeto(a, 0)), Value(true); },
      {"toform"}, "O");
  def("timer", [](Session& s, Arguments& a) { return timer(s, static_cast<int>(a.number(0))), Value(true); },
      {"tisegundos"}, "I");
  def("ERROFTP", [](Session& s, Arguments& a) { return ERROFTP(s, a[0]), Value(true); }, {"tolista"}, "*");
  def("PONTO", [](Session&, Arguments& a) { return PONTO(a[0], a.text(1)); }, {"tscodigo", "tsmascara"}, "CN C");
}

}  // namespace keldora::library
