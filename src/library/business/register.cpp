/*
 * Publishes the business functions in the session's routine table under the module
 * funcoesprincipal, so that they can be called by name. Each entry is a small adapter: it reads
 * the call's arguments by position, converts them where needed, calls the C++ function and hands
 * its answer back as a Value. The parameter names and the type groups beside an adapter run in
 * parallel, one group per parameter, and must follow the positions the adapter reads. Further
 * registration functions then receive the same session and add their own routines.
 */
#include "library/business/register.h"

#include "library/business/acesso.h"
#include "library/business/impressao.h"
#include "library/business/pesquisa_produto.h"
#include "library/business/titulos.h"
#include "library/business/vendas.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// An optional text argument: omitted, or given as something other than a text (the suite passes
// .F. for "no calling window"), is none.
std::optional<std::string> texto_opcional(const Arguments& a, std::size_t i) {
  // An empty text still counts as given: it comes back as a present, empty string, which a routine
  // can tell from nullopt.
  if (!a.passed(i) || !a[i].is_text()) return std::nullopt;
  return a[i].text();
}

// Reads a number that may have been passed as text. strtod takes the leading number, so "1234/2"
// gives 1234, and a text that starts with no number gives 0 without an error.
double numero(const Arguments& a, std::size_t i) {
  if (a[i].is_text()) return std::strtod(a[i].text().c_str(), nullptr);
  return a.number(i);
}

}  // namespace

void register_business(Session& session) {
  auto& r = session.routines();
  // def holds r by reference and is used only during this call; the bodies it stores capture
  // nothing and receive their session on each call.
  auto def = [&](const char* name, platform::Routine body, std::vector<std::string> params,
                 std::string_view takes = {}) {
    r.define("funcoesprincipal", name, std::move(body), std::move(params), takes);
  };
  def("PARAMETROLIBERADO", [](Session& s, Arguments& a) {
        return Value(PARAMETROLIBERADO(s, a.text(0), a.text(1), a.text(2)));
      }, {"tsCentro", "tsParametro", "tsCursor"}, "C C C");
  def("ACESSOPARAMETROS", [](Session& s, Arguments& a) {
        return Value(ACESSOPARAMETROS(s, a.text(0), a.text(1), a.text(2)));
      }, {"tsCentro", "tsParametro", "tsMensagem"}, "C C C");
  def("SENHA_CENTRO", [](Session& s, Arguments& a) {
        return Value(SENHA_CENTRO(s, texto_opcional(a, 0), texto_opcional(a, 1), texto_opcional(a, 2)));
      }, {"tvFormulario", "tsCampo", "tsMensagem"}, "CL C C");
  def("formSenha", [](Session& s, Arguments& a) {
        return Value(formSenha(s, texto_opcional(a, 0), texto_opcional(a, 1)));
      }, {"tsFormulario", "tsSenha"}, "CL C");
  def("formSenha2", [](Session& s, Arguments&) { return Value(formSenha2(s)); }, {});
  def("ENCRIPTA_PRECO", [](Session& s, Arguments& a) { return Value(ENCRIPTA_PRECO(s, a.number(0))); }, {"tnValor"},
      "N");
  def("ACESSO", [](Session&, Arguments& a) { return Value(ACESSO(a.text(0))); }, {"tsCampo"}, "*");

  def("filtraCartao", [](Session& s, Arguments& a) {
        return Value(filtraCartao(s, a.text(0), a.text(1), a.logical(2)));
      }, {"tsTabela", "tsEmpresa", "tbCursor"}, "C C L");
  def("filtraCartaoOld", [](Session& s, Arguments& a) {
        return Value(filtraCartaoOld(s, a.text(0), a.text(1), a.logical(2)));
      }, {"tsTabela", "tsEmpresa", "tbCursor"}, "C C L");
  def("BUSCAVALORTOTALVENDA", [](Session& s, Arguments& a) {
        return Value(BUSCAVALORTOTALVENDA(s, a.text(0), a.text(1), numero(a, 2)));
      }, {"tsEmpresa", "tsOrigem", "tnDocumento"}, "C C NC");
  // The date is handed on as the Value itself, while the three codes before it are read as texts.
  def("ACERTOFORNECEDOR", [](Session& s, Arguments& a) {
        return Value(ACERTOFORNECEDOR(s, a.text(0), a.text(1), a.text(2), a[3]));
      }, {"tsRefer", "tsVr", "tsTp", "tdData"}, "C C C D");
  def("validaMovimentacao", [](Session& s, Arguments& a) {
        return Value(validaMovimentacao(s, a.text(0), a.text(1), a.text(2)));
      }, {"tsRefer", "tsVr", "tsTp"}, "C C C");
  def("isExpressaoOrigem", [](Session& s, Arguments& a) { return isExpressaoOrigem(s, a.text(0)); },
      {"tsExpressao"}, "C");
  register_impressao(session);
  def("quebraConcomitancia", [](Session& s, Arguments&) { return quebraConcomitancia(s); }, {});
  register_produtos(session);
  register_titulos(session);
  register_pesquisa_produto(session);
}

}  // namespace keldora::library
