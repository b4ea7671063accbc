/*
 * Chooses the layout of an invoice, prepares what that layout needs and hands it to the report
 * routine. IMPRIMI_NOTAFISCAL gathers flags, company and marker files into an EscolhaNotaFiscal,
 * and escolheLayoutNotaFiscal decides from that record alone, asking about existing layouts
 * through its callback. A grid layout also needs a size grid object and an index on the items
 * before printing; the grid object reaches the report through a private variable.
 * define_componentes_notafiscal registers plain versions of the two classes that are created here
 * by name.
 */
#include "library/business/notafiscal.h"

#include <algorithm>
#include <set>

#include "framework/base/f_pravix.h"
#include "library/business/consulta.h"
#include "platform/files/file_ops.h"
#include "platform/printing/session_printer.h"
#include "platform/session/session_values.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace files = platform::files;
namespace tables = platform::tables;
namespace text = platform::text;
namespace ui = platform::ui;
using platform::Arguments;
using platform::ObjectRef;
using platform::Session;
using platform::Value;

namespace {

const std::string kMarcadorInicio = "notaFiscalR-";
const std::string kMarcadorFim = ".txt";

// The layout, or its company variant when that exists.
std::string com_empresa(const EscolhaNotaFiscal& e, const std::string& layout) {
  // With company "02", "notafiscal" becomes "notafiscal02" if that layout exists. A blank company
  // leaves the name unchanged and skips the lookup; the base layout itself is returned without
  // checking that it exists.
  std::string variante = layout + std::string(text::trim(e.empresa));
  return variante != layout && e.existe(variante) ? variante : layout;
}

// Product items carry their reference in a text field refer; raw-material items their mater.
bool itens_de_produto(const tables::Table& itens) {
  auto i = itens.field_index("refer");
  return i && itens.fields()[*i].type == 'C';
}

// The quantity of an item and whether it counts as an entry or a sale, in the table language.
std::string quantidade(bool produto) {
  return produto ? "qtdsig_s + qtdven_s + ABS(qtdsig_a) + qtdcom_e + qtdace_e + qtdsig_d + qtdven_d + qtdcom_d + qtdace_d"
                 : "qtd_e + qtd_d";
}

std::string positivo(bool produto) {
  return produto ? "qtdcom_e + qtdace_e + qtdven_s + qtdsig_s + ABS(qtdsig_a) > 0" : "qtd_e > 0";
}

// "A" for the items entered or sold, "B" for the others; then the item, its net unit price and
// its variation and type.
std::string chave_da_grade(bool produto) {
  // 'A' sorts before 'B', so the entered or sold items come first. STR pads the net price to 12
  // characters: 10 less a discount of 0.5 gives "9.50" after eight spaces, which sorts before
  // "10.00" as text, as it does as a number.
  return "IIF(" + positivo(produto) + ", 'A', 'B') + " + (produto ? "refer" : "mater") +
         " + STR(preco - desco, 12, 2) + vr + tp";
}

// Empty when there is no table, no current record, no such field or a failed read, so callers give
// their default with value_or instead of testing each case.
std::optional<Value> campo(tables::Table* t, std::string_view nome) {
  if (!t || t->eof() || t->bof() || !t->field_index(nome)) return std::nullopt;
  auto v = t->get(nome);
  return v ? std::optional<Value>(*v) : std::nullopt;
}

// A call that fails gives false, so a caller expecting text must check the type of the result
// before using it.
Value chama(Session& session, const ObjectRef& objeto, std::string_view metodo, std::vector<Value> args) {
  Arguments a(std::move(args));
  return objeto->call(session, metodo, a).value_or(Value(false));
}

// The size grid of the items: the suite's dadosHorizontal, kept for the layout in
// voDadosHorizontal. False when it is not there (the user told).
bool monta_grade(Session& session, tables::Table& itens, bool produto) {
  ObjectRef grade = session.classes().create(session, "dadosHorizontal");
  if (!grade) {
    aviso(session, text::lit("O componente dadosHorizontal não está disponível."), ui::Icon::Stop);
    return false;
  }
  // The order of the three calls matters: the grid below builds its columns from the source alias
  // given to inicializa and into the collections given to defineColuna, and criaCursorTp fails if
  // either is missing.
  chama(session, grade, "inicializa",
        {Value(produto ? "refer" : "mater"), Value(quantidade(produto)), Value(""), Value("tp"), Value(itens.alias()),
         Value("voDadosHorizontal")});
  chama(session, grade, "defineColuna",
        {Value(ObjectRef(std::make_shared<platform::Collection>())),
         Value(ObjectRef(std::make_shared<platform::Collection>()))});
  chama(session, grade, "criaCursorTp", {});
  auto& vars = session.variables();
  // No level is entered here, so the variable belongs to the one IMPRIMI_NOTAFISCAL entered and is
  // still there when the report prints after this function has returned.
  vars.declare_private("voDadosHorizontal");
  vars.assign("voDadosHorizontal", Value(grade));
  return true;
}

// The least size grid: one caption and one column per size of its source, in order.
class dadosHorizontal : public framework::f_pravix {
 public:
  std::string class_name() const override { return "dadosHorizontal"; }
  std::optional<Value> get(std::string_view member) const override {
    if (text::iequals(member, "campoQuebra")) return Value(quebra_);
    if (text::iequals(member, "campoValor")) return Value(valor_);
    if (text::iequals(member, "campoTamanho")) return Value(tamanho_);
    if (text::iequals(member, "cursorOrigem")) return Value(origem_);
    if (text::iequals(member, "nomeObjeto")) return Value(nome_);
    // Until defineColuna has received a collection, this name and campos fall through to the base
    // class.
    if (text::iequals(member, "titulos") && titulos_) return Value(ObjectRef(titulos_));
    if (text::iequals(member, "campos") && campos_) return Value(ObjectRef(campos_));
    return f_pravix::get(member);
  }
  std::optional<Value> call(Session& session, std::string_view method, Arguments& a) override {
    if (text::iequals(method, "inicializa")) {
      quebra_ = a.text(0), valor_ = a.text(1), titulo_ = a.text(2), tamanho_ = a.text(3), origem_ = a.text(4),
      nome_ = a.text(5);
      return Value(true);
    }
    if (text::iequals(method, "defineColuna")) {
      // The collections are shared with the caller and filled in place later. An argument that is
      // not a Collection becomes null, which makes this call and criaCursorTp answer false.
      titulos_ = a[0].is_object() ? std::dynamic_pointer_cast<platform::Collection>(a[0].object()) : nullptr;
      campos_ = a[1].is_object() ? std::dynamic_pointer_cast<platform::Collection>(a[1].object()) : nullptr;
      return Value(titulos_ && campos_);
    }
    if (text::iequals(method, "criaCursorTp")) return Value(cria_cursor_tp(session));
    return f_pravix::call(session, method, a);
  }

 private:
  bool cria_cursor_tp(Session& session) {
    tables::Table* origem = tables::data_session(session).find(origem_);
    if (!origem || !titulos_ || !campos_) return false;
    // The set drops duplicates and sorts as text: items of sizes "P ", "G" and "P" give the
    // captions "G" and "P" with the columns "Tp1" and "Tp2". Values that are not text are passed
    // over.
    std::set<std::string> tamanhos;
    const std::uint32_t registro = origem->recno();
    if (origem->go_top())
      for (; !origem->eof(); (void)origem->skip(1))
        if (auto v = origem->get(tamanho_); v && v->is_text()) tamanhos.emplace(text::trim(v->text()));
    // The scan moves the record pointer of the caller's table, so it is put back. A number outside
    // the table, such as one past the last record, is not restored.
    if (registro > 0 && registro <= origem->record_count()) (void)origem->go(registro);
    int n = 0;
    for (const auto& t : tamanhos) {
      titulos_->add(Value(t));
      campos_->add(Value("Tp" + std::to_string(++n)));
    }
    return true;
  }
  std::string quebra_, valor_, titulo_, tamanho_, origem_, nome_;
  std::shared_ptr<platform::Collection> titulos_, campos_;
};

// The least header control: the layout prints as it is.
class f_controleCabecalhoRelatorio : public framework::f_pravix {
 public:
  std::string class_name() const override { return "f_controleCabecalhoRelatorio"; }
  std::optional<Value> call(Session& session, std::string_view method, Arguments& a) override {
    // Answers with its first argument, the layout name, so the caller replaces the layout with
    // itself.
    if (text::iequals(method, "processa")) return Value(a.text(0));
    return f_pravix::call(session, method, a);
  }
};

}  // namespace

LayoutNotaFiscal escolheLayoutNotaFiscal(const EscolhaNotaFiscal& e) {
  // A receipt is never printed with the order layout: with both flags set, the choice goes on to
  // the grid and plain layouts.
  if (e.pedido && !e.recibo) return {com_empresa(e, "notafiscal"), TipoNotaFiscal::Pedido};
  if (e.grade) return {com_empresa(e, "notafiscalrgrade"), TipoNotaFiscal::Grade};
  for (const auto& marcador : e.marcadores) {
    // At least one character must stand between the markers: "notaFiscalR-.txt" has exactly 16
    // characters, 12 and 4, and is passed over. The test also keeps the substr calls below within
    // the name.
    if (marcador.size() <= kMarcadorInicio.size() + kMarcadorFim.size()) continue;
    if (!text::iequals(marcador.substr(0, kMarcadorInicio.size()), kMarcadorInicio) ||
        !text::iequals(marcador.substr(marcador.size() - kMarcadorFim.size()), kMarcadorFim))
      continue;
    // "notaFiscalR-CX1.txt" asks for the layout "notaFiscalR-CX1". The first marker whose layout
    // exists wins, and no company variant is tried for it; if none matches, the plain layout is
    // used.
    std::string layout = marcador.substr(0, marcador.size() - kMarcadorFim.size());
    if (e.existe(layout)) return {layout, TipoNotaFiscal::Simples};
  }
  return {com_empresa(e, "notaFiscalR"), TipoNotaFiscal::Simples};
}

void IMPRIMI_NOTAFISCAL(Session& session, std::string_view tsModo, bool tbDireto, bool tbRecibo) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  // This level holds the private variables set below and lasts until the function returns, so the
  // report can read them while it prints.
  auto nivel = session.variables().enter();
  // Whatever way this ends, documents go to the default printer afterwards.
  struct Padrao {
    Session& session;
    ~Padrao() { session.extension<platform::printing::SessionPrinter>().to_default(); }
  } padrao{session};

  tables::Table* empresa = data.find("cadUsu");
  if (!empresa) {
    aviso(session, text::lit("Alias 'CADUSU' não encontrado."), ui::Icon::Information);
    return;
  }
  // Taken before anything else can change the selected area. It may be null; the grid and its
  // index are then left out and printing goes on.
  tables::Table* itens = data.current();
  platform::SessionValues valores(session.variables());

  EscolhaNotaFiscal escolha;
  escolha.pedido = campo(empresa, "ped").value_or(Value(false)).logical_or(false);
  escolha.recibo = tbRecibo;
  escolha.grade = campo(data.find("CENTRO_CUSTO"), "imprigrade").value_or(Value(false)).logical_or(false);
  escolha.empresa = valores.pEmpresa();
  for (const auto& f : files::list(session.paths(), "C:\\" + kMarcadorInicio + "*" + kMarcadorFim))
    escolha.marcadores.push_back(f.name);
  escolha.existe = [&](const std::string& layout) { return files::exists(session.paths(), layout + ".FRX"); };
  LayoutNotaFiscal escolhido = escolheLayoutNotaFiscal(escolha);

  if (escolhido.tipo == TipoNotaFiscal::Grade) {
    auto& vars = session.variables();
    vars.declare_private("lsMascaraValor");
    // "@Z" is the picture function that shows zeros as blanks; a pMascara of "999.99" gives "@Z
    // 999.99".
    vars.assign("lsMascaraValor", Value("@Z " + vars.text("pMascara").value_or(std::string())));
    if (itens) {
      const bool produto = itens_de_produto(*itens);
      if (!monta_grade(session, *itens, produto)) return;
      // The grid layout relies on this grouping of the items, so without the index nothing is
      // printed.
      if (auto ordem = itens->index_on(chave_da_grade(produto), "idxgrade"); !ordem) {
        aviso(session, ordem.error().message, ui::Icon::Stop);
        return;
      }
    }
  }
  // Order layouts skip the header control. For the others it may answer with another layout name;
  // a blank or non-text answer, including the false of a failed call, keeps the chosen one.
  if (escolhido.tipo != TipoNotaFiscal::Pedido)
    if (ObjectRef cabecalho = session.classes().create(session, "f_controleCabecalhoRelatorio")) {
      Value dado = chama(session, cabecalho, "processa", {Value(escolhido.layout), Value("relCabecalhoModelo")});
      if (dado.is_text() && !text::trim(dado.text()).empty()) escolhido.layout = std::string(text::trim(dado.text()));
    }

  std::string modo = text::upper(text::trim(tsModo));
  double vias = 1;
  // A direct call passes the mode untouched and prints one copy. Otherwise "C" and "V" also print
  // one, and anything else becomes "I" with the company's nviasr copies: 3 gives three, while 0 or
  // a missing field gives one. A company that prints orders gets one copy, receipts included.
  if (tbDireto) {
    modo = std::string(tsModo);
  } else if (modo != "C" && modo != "V") {
    modo = "I";
    if (!escolha.pedido) vias = std::max(1.0, campo(empresa, "nviasr").value_or(Value(0)).number_or(0));
  }
  auto impresso = session.routines().call(session, "ImpressaoGeral", {Value(escolhido.layout), Value(modo), Value(vias)});
  // Only a failed call is reported here, because ImpressaoGeral shows its own layout and print
  // errors.
  if (!impresso) aviso(session, impresso.error().message, ui::Icon::Stop);
}

void define_componentes_notafiscal(Session& session) {
  // The check is made at the time of the call, so a class has to be defined before this runs to be
  // kept.
  if (!session.classes().defined("dadosHorizontal"))
    session.classes().define("dadosHorizontal", [](Session&) { return std::make_shared<dadosHorizontal>(); });
  if (!session.classes().defined("f_controleCabecalhoRelatorio"))
    session.classes().define("f_controleCabecalhoRelatorio",
                             [](Session&) { return std::make_shared<f_controleCabecalhoRelatorio>(); });
}

}  // namespace keldora::library
