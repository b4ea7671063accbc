/*
 * Publishes the check-digit functions as routines that a session calls by name. Each entry pairs a
 * name and its parameter names with a lambda that takes the arguments by position, calls the C++
 * function and wraps the result in a Value. CGC alone also uses the session and hands a second
 * result back through an argument.
 */
#include "library/validation/register.h"

#include "library/validation/cgc.h"
#include "library/validation/digitos.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// Codes and amounts may reach these routines as numbers from an expression.
std::string texto(const Arguments& a, std::size_t i) {
  if (a[i].is_number()) {
    return std::to_string(a[i].number());
  }
  return a.text(i);
}

}  // namespace

void register_validation(Session& session) {
  auto& r = session.routines();
  auto def = [&](const char* name, platform::Routine body, std::vector<std::string> params,
                 std::string_view takes = {}) {
    r.define("funcoesprincipal", name, std::move(body), std::move(params), takes);
  };
  def("CGC",
      [](Session& s, Arguments& a) {
        std::string digito;
        bool ok = CGC(s, a.text(0), a.logical(1), &digito);
        // The digit goes back to the caller only when CGC produced one and a third argument was
        // passed; otherwise that argument stays untouched.
        if (!digito.empty() && a.passed(2)) a.at(2) = Value(digito);
        return Value(ok);
      },
      {"mcgc", "msg", "@tsdigito"}, "C L *");
  def("VERIF", [](Session&, Arguments& a) { return Value(VERIF(a.text(0))); }, {"num"}, "C");
  def("DV_CNAB", [](Session&, Arguments& a) { return Value(DV_CNAB(a.text(0), a.number(1))); },
      {"mnumero", "mbase"}, "C N");
  def("DV_CNAB_001", [](Session&, Arguments& a) { return Value(DV_CNAB_001(a.text(0), a.number(1))); },
      {"mnumero", "mbase"}, "C N");
  def("NOSSONUMERO", [](Session&, Arguments& a) { return Value(NOSSONUMERO(a.text(0), a.text(1))); },
      {"mcarteira", "mnossonumero"}, "C C");
  def("NOSSONUMERO_001", [](Session&, Arguments& a) { return Value(NOSSONUMERO_001(a.text(0))); },
      {"mnossonumero"}, "C");
  // The two routines declared "CN" read their argument through texto, because it may arrive as a
  // number.
  def("DIGITO_PONTO", [](Session&, Arguments& a) { return Value(DIGITO_PONTO(texto(a, 0))); }, {"mponto"}, "CN");
  def("DIGITO_LOG", [](Session&, Arguments& a) { return Value(DIGITO_LOG(texto(a, 0))); }, {"mvalor"}, "CN");
}

}  // namespace keldora::library
