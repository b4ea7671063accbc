/*
 * Makes bar-code and bank-slip functions callable by name, storing for each an adapter that
 * unpacks positional arguments, calls the C++ function and hands back a Value. Functions that
 * already give a Value are passed through, and text results are wrapped on the way out.
 */
#include "library/barcode/register.h"

#include "database/f_conexaoBD.h"
#include "library/barcode/barras.h"
#include "library/barcode/etiqueta.h"
#include "library/barcode/produto.h"
#include "library/barcode/etiqueta.h"
#include "library/barcode/produto.h"
#include "database/f_conexaoBD.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

void register_barcode(Session& session) {
  auto& r = session.routines();
  // Position ties an entry together: a.text(1) reads the second name in params, and takes, where
  // given, has one space-separated code per parameter, so the three change together. The adapters
  // capture nothing because they outlive this function; def holds r by reference and stays local.
  auto def = [&](const char* name, platform::Routine body, std::vector<std::string> params,
                 std::string_view takes = {}) {
    r.define("funcoesprincipal", name, std::move(body), std::move(params), takes);
  };
  def("MAPA_I25", [](Session&, Arguments& a) { return Value(MAPA_I25(a.text(0))); }, {"mbarra"}, "C");
  def("barraEAN13", [](Session&, Arguments& a) { return Value(barraEAN13(a.text(0))); }, {"tcnumero"}, "C");
  def("BARRA_BOLETA237", [](Session&, Arguments& a) { return Value(BARRA_BOLETA237(a.text(0), a.text(1))); },
      {"mcampo1", "mcampo2"}, "C C");
  def("LD_BOLETA237", [](Session&, Arguments& a) { return Value(LD_BOLETA237(a.text(0))); }, {"mnumero"}, "C");

  def("GERANOVABARRA", [](Session& s, Arguments&) { return GERANOVABARRA(s); }, {});
  def("leituraBarra", [](Session& s, Arguments& a) { return leituraBarra(s, a.text(0)); }, {"tsbarra", "tscursor"},
      "C *");
  def("leituraBarraChassi", [](Session& s, Arguments& a) { return leituraBarraChassi(s, a.text(0), a.text(1)); },
      {"tsbarra", "tscampovalida"}, "C CL");
  def("leituraBarraConjunto", [](Session& s, Arguments& a) { return Value(leituraBarraConjunto(s, a.text(0))); },
      {"tsbarra"}, "C");
  def("leituraBarraProduto", [](Session& s, Arguments& a) { return Value(leituraBarraProduto(s, a.text(0))); },
      {"tsbarra"}, "C");
  // The cast cuts any fraction toward zero, so a tisequencia of 2.9 asks for symbol 2.
  def("GETIMAGEMCOMPOSICAO",
      [](Session& s, Arguments& a) { return Value(GETIMAGEMCOMPOSICAO(s, a.text(0), static_cast<int>(a.number(1)))); },
      {"tsinstrucao", "tisequencia"}, "C I");
  def("IMPRIMIR_ETIQUETABARRA",
      [](Session& s, Arguments& a) {
        return IMPRIMIR_ETIQUETABARRA(s, a.number(0), a.number(1), a.logical(2), a.logical(3));
      },
      {"mopcoes", "mtab", "tlnovasbarras", "tlidentprodu"}, "N N L L");
  def("pesquisaCadastroEtqBarra",
      [](Session& s, Arguments& a) {
        // An argument that is no object, or an object of another class, leaves c null, and the
        // routine answers false without searching.
        auto c = a[0].is_object() ? std::dynamic_pointer_cast<database::f_conexaoBD>(a[0].object()) : nullptr;
        return c ? pesquisaCadastroEtqBarra(s, *c) : Value(false);
      },
      {"toconexaobd"}, "O");
  // The comma operator runs DEF_VARIAVEIS first and then gives true as the result.
  def("DEF_VARIAVEIS", [](Session& s, Arguments&) { return DEF_VARIAVEIS(s), Value(true); }, {});
}

}  // namespace keldora::library
