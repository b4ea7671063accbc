/*
 * Makes the fiscal annexes callable by name: each routine is a small lambda that unpacks its
 * arguments, calls the function of the fiscal namespace and wraps what comes back in a Value where
 * it is not one already.
 */
#include "library/fiscal/register.h"

#include "library/fiscal/anexos.h"
#include "library/fiscal/comum.h"
#include "library/fiscal/controle.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

void register_fiscal(Session& session) {
  auto& r = session.routines();
  // `takes` holds one letter per parameter, in the same order and parted by spaces, so a change to
  // `params` needs the same change there.
  auto def = [&](const char* name, platform::Routine body, std::vector<std::string> params = {},
                 std::string_view takes = {}) {
    r.define("funcoesprincipal", name, std::move(body), std::move(params), takes);
  };
  def("geraAnexoI", [](Session& s, Arguments&) { return fiscal::geraAnexoI(s); });
  def("geraAnexoV", [](Session& s, Arguments&) { return fiscal::geraAnexoV(s); });
  def("geraAnexoIII", [](Session& s, Arguments&) { return fiscal::geraAnexoIII(s); });
  def("geraAnexoIV", [](Session& s, Arguments&) { return fiscal::geraAnexoIV(s); });
  def("geraAnexoVI", [](Session& s, Arguments& a) {
    std::string arquivo = a.text(0);
    Value feito = fiscal::geraAnexoVI(s, arquivo, a[1]);
    // The function works on a local copy of the name, so the result must be put back in the first
    // argument for the caller to see it.
    a.at(0) = Value(arquivo);
    return feito;
  }, {"@tsArquivo", "tdData"}, "C D");
  def("PafEcfInclusaoExclusao", [](Session& s, Arguments& a) {
    return Value(fiscal::PafEcfInclusaoExclusao(s, a.text(0)));
  }, {"tsTabela"}, "C");
  def("anexoCodigoProduto", [](Session& s, Arguments& a) {
    const std::string cursor = a.text(0);
    // The rule is chosen first, then turned into an expression over the same cursor; geraAnexoV
    // uses the rule itself.
    return Value(fiscal::expressaoCodigo(fiscal::anexoCodigoProduto(s, cursor), cursor));
  }, {"tsCursor"}, "C");
  def("insereConteudoPrimeiraLinha", [](Session& s, Arguments& a) {
    return Value(fiscal::insereConteudoPrimeiraLinha(s, a.text(0), a.text(1)));
  }, {"tsConteudo", "tsArquivo"}, "C C");
}

}  // namespace keldora::library
