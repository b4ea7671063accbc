#include "library/validation/consiste_inscricao.h"
#include "library/validation/f_inscricaoEstadual.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

void register_inscricao_estadual(Session& session) {
  session.classes().define("f_inscricaoEstadual", [](Session&) { return std::make_shared<f_inscricaoEstadual>(); });
  auto& r = session.routines();
  r.define("funcoesprincipal", "consisteInscricaoEstadual",
           [](Session& s, Arguments& a) {
             return Value(consisteInscricaoEstadual(s, a.text(0), a.text(1), a.logical(2)));
           },
           {"tsincricaoestadual", "tsuf", "tbmensagem"});
  r.define("funcoesprincipal", "consisteNovaInscricaoEstadualPE",
           [](Session&, Arguments& a) { return Value(consisteNovaInscricaoEstadualPE(a.text(0))); }, {"tsinscricao"});
}

}  // namespace keldora::library
