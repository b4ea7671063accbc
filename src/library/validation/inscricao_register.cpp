#include "library/validation/consiste_inscricao.h"
#include "library/validation/f_inscricaoEstadual.h"

#include <string>

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// A registration kept in a numeric field reaches here as a number: read it as the digits it shows.
std::string registro(const Arguments& a, std::size_t i) {
  return a[i].is_number() ? std::to_string(static_cast<long long>(a[i].number())) : a.text(i);
}

}  // namespace

void register_inscricao_estadual(Session& session) {
  session.classes().define("f_inscricaoEstadual", [](Session&) { return std::make_shared<f_inscricaoEstadual>(); });
  auto& r = session.routines();
  r.define("funcoesprincipal", "consisteInscricaoEstadual",
           [](Session& s, Arguments& a) {
             return Value(consisteInscricaoEstadual(s, registro(a, 0), a.text(1), a.logical(2)));
           },
           {"tsincricaoestadual", "tsuf", "tbmensagem"}, "CN C L");
  r.define("funcoesprincipal", "consisteNovaInscricaoEstadualPE",
           [](Session&, Arguments& a) { return Value(consisteNovaInscricaoEstadualPE(registro(a, 0))); }, {"tsinscricao"},
           "CN");
}

}  // namespace keldora::library
