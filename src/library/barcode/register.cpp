#include "library/barcode/register.h"

#include "library/barcode/barras.h"
#include "library/barcode/etiqueta.h"
#include "library/barcode/produto.h"
#include "database/f_conexaoBD.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

void register_barcode(Session& session) {
  auto& r = session.routines();
  auto def = [&](const char* name, platform::Routine body, std::vector<std::string> params,
                 std::string_view takes = {}) {
    r.define("funcoesprincipal", name, std::move(body), std::move(params), takes);
  };
  def("MAPA_I25", [](Session&, Arguments& a) { return Value(MAPA_I25(a.text(0))); }, {"mbarra"}, "C");
  def("barraEAN13", [](Session&, Arguments& a) { return Value(barraEAN13(a.text(0))); }, {"tcnumero"}, "C");
  def("BARRA_BOLETA237", [](Session&, Arguments& a) { return Value(BARRA_BOLETA237(a.text(0), a.text(1))); },
      {"mcampo1", "mcampo2"}, "C C");
  def("LD_BOLETA237", [](Session&, Arguments& a) { return Value(LD_BOLETA237(a.text(0))); }, {"mnumero"}, "C");
}

}  // namespace keldora::library
