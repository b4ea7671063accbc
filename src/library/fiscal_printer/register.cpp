/*
 * Makes the fiscal-printer functions and the f_ecf class available to programs running in the
 * session. Each routine is a thin lambda that takes its values from Arguments, calls the C++
 * function and wraps the result in a Value. Output parameters are written back into their slots,
 * and an f_excessao is looked up in the caller's argument. It has to run before a program uses
 * these names.
 */
#include "library/fiscal_printer/register.h"

#include <cstdlib>
#include <memory>

#include "library/fiscal_printer/balcao.h"
#include "library/fiscal_printer/cupom.h"
#include "library/fiscal_printer/ecf.h"
#include "library/fiscal_printer/f_ecf.h"
#include "library/fiscal_printer/nfe.h"
#include "library/fiscal_printer/nota.h"
#include "platform/text/text.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// Where novaInstanciaNFe reports a failure: the excessao passed to it (an f_excessao, or an object
// that has one, such as the caller's THIS); without one the failure is shown.
std::shared_ptr<framework::f_excessao> callers_excessao(const Value& v) {
  if (!v.is_object() || !v.object()) return nullptr;
  // A direct f_excessao wins over an excessao member. A member of some other class gives nullptr,
  // which the caller treats as if none had been passed.
  if (auto e = std::dynamic_pointer_cast<framework::f_excessao>(v.object())) return e;
  if (auto member = v.object()->get("excessao"); member && member->is_object())
    return std::dynamic_pointer_cast<framework::f_excessao>(member->object());
  return nullptr;
}

}  // namespace

void register_fiscal_printer(Session& session) {
  auto& r = session.routines();
  // Captures the routine table by reference, which is fine because def is used only inside this
  // function. takes carries one mark per parameter, in order, and stays empty for routines that do
  // not need it.
  auto def = [&r](const char* name, platform::Routine body, std::vector<std::string> parameters = {},
                  std::string_view takes = {}) {
    r.define("funcoesprincipal", name, std::move(body), std::move(parameters), takes);
  };
  def("SERIEECF", [](Session& s, Arguments&) { return Value(SERIEECF(s)); });
  def("SERIEECFNFCE", [](Session& s, Arguments&) { return Value(SERIEECFNFCE(s)); });
  def("ULTIMOCUPOM", [](Session& s, Arguments&) { return Value(ULTIMOCUPOM(s)); });
  // Both parameters are declared so that calls may pass them, but the body reads neither: brand
  // and port belong to the oEcf object.
  def("ECF_NUMSERIE", [](Session& s, Arguments&) { return Value(ECF_NUMSERIE(s)); }, {"tnMarca", "tvPorta"});
  def("retornaMarcaECF", [](Session&, Arguments& a) { return Value(retornaMarcaECF(a.number(0))); }, {"tnMarca"},
      "N");
  def("BALCAO", [](Session& s, Arguments&) { return Value(BALCAO(s)); });
  def("NOVALEGISLACAOECF", [](Session& s, Arguments&) { return Value(NOVALEGISLACAOECF(s)); });
  def("converteECFParaKeldora", [](Session& s, Arguments&) {
    converteECFParaKeldora(s);
    // The function returns nothing, so true says only that it ran, not that files were moved.
    return Value(true);
  });
  def("VERIFICAEXISTENCIAPRODUTOINSUMO", [](Session& s, Arguments& a) {
    return Value(VERIFICAEXISTENCIAPRODUTOINSUMO(s, a.text(0), a.text(1), a.text(2), a.logical(3)));
  }, {"tsReferencia", "tsVariacao", "tsTipo", "tbInsumo"}, "C C C L");
  def("InsereObservacaoNotaReferenciada", [](Session& s, Arguments&) {
    return Value(InsereObservacaoNotaReferenciada(s));
  });
  def("retornaNumeroCupom", [](Session& s, Arguments& a) {
    // The datetime test drops the time of day; a value that is neither kind becomes a default
    // Date.
    platform::Date dia = a[1].is_datetime() ? a[1].datetime().date() : a[1].is_date() ? a[1].date() : platform::Date();
    double primeiro = 0, ultimo = 0;
    bool ok = retornaNumeroCupom(s, a.text(0), dia, primeiro, ultimo, a.text(4), a.text(5));
    // Slots 2 and 3 match the names marked with @. They are written even when ok is false, so the
    // caller then finds 0 in both.
    a.at(2) = Value(primeiro);
    a.at(3) = Value(ultimo);
    return Value(ok);
  }, {"tsSerie", "tdData", "@tnPrimeiro", "@tnUltimo", "tsCursor", "tsEmpresa"}, "C D * * C C");
  def("versao2NFE", [](Session& s, Arguments&) { return Value(versao2NFE(s)); });
  def("versao3NFE", [](Session& s, Arguments&) { return Value(versao3NFE(s)); });
  def("versao4NFE", [](Session& s, Arguments&) { return Value(versao4NFE(s)); });
  def("novaInstanciaNFe", [](Session& s, Arguments& a) {
    auto target = callers_excessao(a[0]);
    // The function needs somewhere to record a failure, so a temporary one stands in when the
    // caller gave none.
    auto local = target ? target : std::make_shared<framework::f_excessao>();
    auto object = novaInstanciaNFe(s, *local);
    if (object) return Value(object);
    // Shown only for the temporary object; with the caller's own, the reason is left there for the
    // caller to handle.
    if (!target) local->exibeExcessao(s);
    // The program receives false in place of an object, so it must test the result before using
    // it.
    return Value(false);
  }, {"toExcessao"}, "O");
  session.classes().define("f_ecf", [](Session& s) -> platform::ObjectRef {
    // This is the brand the driver speaks, while the port takes its brand from [ecf_simulado].
    // With 2 here and 1 there, numeroSerie fails with the message that the printer is not a SWEDA.
    const std::string marca(platform::text::trim(s.settings().get_or("ecf", "marca", "1")));
    // Built anew for each object created, so changed settings take effect with the next f_ecf.
    auto port = std::make_shared<SimulatedPrinter>(SimulatedPrinter::from_settings(s.settings()));
    return std::make_shared<f_ecf>(std::atoi(marca.c_str()), std::move(port));
  });
}

}  // namespace keldora::library
