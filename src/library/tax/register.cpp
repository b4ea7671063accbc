/*
 * Puts the tax functions in the session's routine table under their own names, so that they can be
 * called by name with a list of loosely typed arguments. Each wrapper turns its arguments into C++
 * types, calls the function and wraps the result in a Value.
 */
#include "library/tax/register.h"

#include "library/tax/cfop.h"
#include "library/tax/icms.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

void register_tax(Session& session) {
  auto& r = session.routines();
  auto def = [&r](const char* name, platform::Routine body, std::vector<std::string> parameters = {},
                  std::string_view takes = {}) { r.define("funcoesprincipal", name, std::move(body), std::move(parameters), takes); };
  auto text = [](Arguments& a, std::size_t i) { return a[i].text_or(); };
  // text is captured by copy, because the stored wrapper outlives this function and its locals;
  // def, which holds r by reference, is used only while the function runs.
  def("REDUCAOBASEICMS", [text](Session& s, Arguments& a) {
    return Value(REDUCAOBASEICMS(s, text(a, 0), text(a, 1), text(a, 2), a[3].logical_or(false)));
  }, {"tsCgc", "tsInscricao", "tsUf", "tbCfoPermite"}, "C C C L");
  def("reducaoBaseIcmsInsumo", [text](Session&, Arguments& a) {
    return Value(reducaoBaseIcmsInsumo(text(a, 0), text(a, 1), a[2].logical_or(false)));
  }, {"tsCgc", "tsInscricao", "tbCfoPermite"}, "C C L");
  def("PERCENTUALDESCONTOICMS", [](Session& s, Arguments& a) {
    return Value(PERCENTUALDESCONTOICMS(s, a[0].logical_or(false), a[1].number_or(0)));
  }, {"tbReducao", "tnReducaoProduto"}, "L N");
  def("PERCENTUALDESCONTOICMS_SINTEGRA", [](Session& s, Arguments& a) {
    return Value(PERCENTUALDESCONTOICMS_SINTEGRA(s, a[0].logical_or(false), a[1].number_or(0)));
  }, {"tbReducao", "tnReducaoProduto"}, "L N");
  def("geraCfoMovite", [](Session& s, Arguments&) { return Value(geraCfoMovite(s)); });
  def("ajustaAliquotaIcms", [](Session& s, Arguments&) { return Value(ajustaAliquotaIcms(s)); });
}

}  // namespace keldora::library
