/*
 * Adds the product, filter and invoice routines to the module funcoesprincipal, through adapters
 * that read arguments by position. Optional texts go through one helper that turns an omitted or
 * non-text argument into an empty string, so the C++ functions never have to handle a missing one.
 * The last two calls leave the remaining definitions to functions that take the same session.
 */
#include "library/business/register.h"

#include "library/business/notafiscal.h"
#include "library/business/produtos.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// A text argument that may be omitted (or passed as .F.): empty.
std::string texto(const Arguments& a, std::size_t i) { return a.passed(i) && a[i].is_text() ? a[i].text() : std::string(); }

}  // namespace

void register_produtos(Session& session) {
  auto& r = session.routines();
  auto def = [&](const char* name, platform::Routine body, std::vector<std::string> params,
                 std::string_view takes = {}) {
    r.define("funcoesprincipal", name, std::move(body), std::move(params), takes);
  };
  // A reference that is not a text has no picture: the routines answer "" rather than refuse it.
  def("existeImagemProduto", [](Session& s, Arguments& a) { return Value(existeImagemProduto(s, a[0], a[1])); },
      {"tsRefer", "tsVariacao"}, "* *");
  def("existeImagemInsumo", [](Session& s, Arguments& a) { return Value(existeImagemInsumo(s, a[0], a[1])); },
      {"tsRefer", "tsVariacao"}, "* *");
  def("descricaoProduto", [](Session& s, Arguments& a) { return Value(descricaoProduto(s, a.text(0), a.text(1))); },
      {"tsRefer", "tsIdioma"}, "C C");
  def("descricaoVariacao", [](Session& s, Arguments& a) { return Value(descricaoVariacao(s, a.text(0), a.text(1))); },
      {"tsVariacao", "tsIdioma"}, "C C");
  def("descricaoImpressao", [](Session& s, Arguments&) { return Value(descricaoImpressao(s)); }, {});
  // The CL groups let a caller pass a logical in place of a text; texto then reads it as empty, as
  // it does an omitted argument.
  def("filtroCentro", [](Session& s, Arguments& a) {
        return Value(filtroCentro(s, texto(a, 0), texto(a, 1), texto(a, 2)));
      }, {"tsConectivo", "tsCursor", "tsCampo"}, "CL CL CL");
  def("filtroEmpresa", [](Session& s, Arguments& a) {
        return Value(filtroEmpresa(s, texto(a, 0), texto(a, 1), texto(a, 2)));
      }, {"tsConectivo", "tsCursor", "tsCampo"}, "CL CL CL");
  // The C++ function returns nothing, so the constant true only gives the caller a value and says
  // nothing about the outcome.
  def("converteInsumoParaProduto", [](Session& s, Arguments&) {
        converteInsumoParaProduto(s);
        return Value(true);
      }, {});
  // The answer is again a constant true. An omitted tsModo arrives as an empty string, since it is
  // read by texto and not by a.text.
  def("IMPRIMI_NOTAFISCAL", [](Session& s, Arguments& a) {
        IMPRIMI_NOTAFISCAL(s, texto(a, 0), a.logical(1), a.logical(2));
        return Value(true);
      }, {"tsModo", "tbDireto", "tbRecibo"}, "C L L");
  define_converteCadMatCadPro(session);
  define_componentes_notafiscal(session);
}

}  // namespace keldora::library
