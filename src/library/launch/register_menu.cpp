/*
 * Defines the menu routines and the suite's window starters under their callable names. Most
 * entries are thin wrappers around the functions of menu.h and starters.h, while library windows
 * that differ just in class, library and method come from one table and share a wrapper. The
 * wrappers run long after register_menu has returned, so whatever they need is captured by copy.
 * Routines without a result of their own answer true.
 */
#include "library/launch/menu.h"
#include "library/launch/starters.h"
#include "platform/text/text.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// Copies the optional arguments that follow the named ones, stopping at the number really passed:
// with three arguments, from 1 and limit 7, it returns the second and the third. Missing ones are
// not filled in here, which leaves that to the callee.
std::vector<Value> passed(const Arguments& a, std::size_t from, std::size_t limit) {
  std::vector<Value> out;
  for (std::size_t i = from; i < a.count() && i < from + limit; ++i) out.push_back(a[i]);
  return out;
}

// A value joined to a method name ("executa" + option): numbers without decimals.
std::string option_text(const Value& v) {
  // The cast cuts decimals off and does not round: 2 gives "2" and 2.9 also gives "2". Without it
  // a number would bring its decimals into the method name.
  if (v.is_number()) return std::to_string(static_cast<long long>(v.number()));
  return v.text_or();
}

// One row of the starter table. The pointers refer to string literals, so a copied row stays valid
// for as long as the program runs.
struct LibraryStarter {
  const char* procedure;
  const char* classe;
  const char* biblioteca;
  const char* metodo;
  // Also decides the routine's answer: with false the object's exception is not shown and the
  // caller gets true whatever happened.
  bool shows_exception;
  // Tells whether the first argument is joined to metodo or handed to it as a parameter.
  bool takes_argument;
};

}  // namespace

void register_menu(Session& session) {
  auto& r = session.routines();
  constexpr const char* module = "funcoesprincipal";
  // Wraps a function without a result into a routine that answers true. f is captured by copy
  // because the wrapper outlives this call.
  auto done = [](auto f) {
    return [f](Session& s, Arguments& a) {
      f(s, a);
      return Value(true);
    };
  };
  r.define(module, "salvaAcessoMenu", done([](Session& s, Arguments& a) { salvaAcessoMenu(s, a.number(0)); }),
           {"tnMenu"}, "N");
  r.define(module, "buscaCodigoMenu", [](Session& s, Arguments& a) { return Value(buscaCodigoMenu(s, a.text(0))); },
           {"tsComando"}, "C");
  r.define(module, "executaItemMenu",
           done([](Session& s, Arguments& a) { executaItemMenu(s, a.number(0), a.text(1)); }), {"tnMenu", "tsComando"}, "N C");
  r.define(module, "executaFormulario",
           done([](Session& s, Arguments& a) { executaFormulario(s, a.text(0), a.text(1)); }),
           {"tsComando", "tsComandoCapa"}, "C C");
  // The same as executaFormulario but with recording switched off, so neither the search for the
  // item's code nor the count takes place.
  r.define(module, "executaFormularioMenu",
           done([](Session& s, Arguments& a) { executaFormulario(s, a.text(0), a.text(1), false); }),
           {"tsComando", "tsComandoCapa"}, "C C");
  // Seven is the number of tvParametro variables that executaFormAPP defines; a higher limit here
  // would have no effect without changing it there too.
  r.define(module, "executaFormAPP",
           done([](Session& s, Arguments& a) { executaFormAPP(s, a.text(0), passed(a, 1, 7)); }), {"tsComando"}, "C");
  r.define(module, "doFormAPP", [](Session& s, Arguments& a) {
    // For an "_app" method the first two of these twelve are the class and the library, which
    // leaves ten for the method itself.
    auto result = doFormAPP(s, a.text(0), passed(a, 1, 12));
    // An error comes back only for the method names that doFormAPP leaves to its caller; other
    // call errors have already been shown there and arrive here as a plain true or false.
    if (result) return Value(*result);
    // Nobody handles errors here: they are shown as the runtime shows an unhandled one.
    s.message({result.error().message, "", platform::ui::Icon::Stop});
    return Value(false);
  }, {"tsMetodo"}, "C");
  r.define(module, "executaMetodoApp",
           [](Session& s, Arguments& a) { return Value(executaMetodoApp(s, a.text(0), a.text(1), a.text(2))); },
           {"tsMetodo", "tsApp", "tsClasse"}, "C C C");
  r.define(module, "executaMetodoClasse",
           [](Session& s, Arguments& a) { return Value(executaMetodoClasse(s, a.text(0), a.text(1), a.text(2))); },
           {"tsClasse", "tsMetodo", "tsAviso"}, "C C C");
  r.define(module, "unidadeExecutavel", [](Session& s, Arguments& a) { return Value(unidadeExecutavel(s, a.text(0))); },
           {"tsArquivo"}, "C");
  r.define(module, "CONFIGURA", [](Session& s, Arguments&) {
    // This platform has no layout designer for the user to edit a report in.
    s.message(platform::ui::information(platform::text::lit("O editor de relatórios não está disponível neste sistema.")));
    return Value(false);
  }, {"tsRelatorio", "tbEtiqueta"}, "C L");

  // A new library window needs just a row here. The columns are the routine's name, class,
  // library, method, whether the object's exception is shown, and whether the argument completes
  // the method name.
  static const LibraryStarter starters[] = {
      {"executaEFDApoio", "f_efdApoio", "EFDApoio.app", "executa", true, true},
      {"exibeInformacao", "f_informacao", "informacao.app", "exibeInformacao", true, true},
      {"executaSpedFiscal", "f_pafEscrituracaoFiscalDigital", "pafEscrituracaoFiscalDigital.app", "geraSpedFiscal", true, false},
      {"executaSpedFiscalPisCofins", "f_spedFiscalPisCofins", "spedFiscalPisCofins.app", "geraSpedFiscalPisCofins", true, false},
      {"exportacaoMastermaq", "f_exportacaoMasterMaq", "exportacaoMasterMaq.app", "executa", false, false},
      {"exportaDMS", "f_dms", "dms.app", "executaFormulario", false, false},
      {"manutencaoSolicitacaoIndenizacao", "f_indenizacao", "indenizacao.app", "manutencaoSolicitacaoIndenizacao", false, false},
      {"pesquisaSolicitacaoIndenizacao", "f_indenizacao", "indenizacao.app", "pesquisaSolicitacaoIndenizacao", false, false},
      {"alteraStatusSolicitacaoIndenizacao", "f_indenizacao", "indenizacao.app", "alteraStatusSolicitacaoIndenizacao", false, false},
      {"geraTransferenciaSolicitacaoIndenizacao", "f_indenizacao", "indenizacao.app", "geraTransferenciaSolicitacaoIndenizacao", false, false},
      {"geraDevolucaoSolicitacaoIndenizacao", "f_indenizacao", "indenizacao.app", "geraDevolucaoSolicitacaoIndenizacao", false, false},
      {"geraAbatimentoCtaPagDebitoCtaCor", "f_indenizacao", "indenizacao.app", "geraAbatimentoCtaPagDebitoCtaCor", false, false},
  };
  for (const auto& st : starters) {
    // The row is captured by copy, so the routine does not depend on the loop variable.
    r.define(module, st.procedure, [st](Session& s, Arguments& a) {
      std::string method = st.metodo;
      std::vector<Value> args;
      // With option 2, executaEFDApoio calls "executa2" on f_efdApoio without arguments. For rows
      // that do not take an option, a value is added only if one was passed, so the method can
      // tell a missing argument from a given one.
      if (st.takes_argument) method += option_text(a[0]);  // the option names the method
      else if (a.passed(0)) args.push_back(a[0]);          // the new status, where one is given
      // Compared as string_view so that the texts are compared and not the pointers. For the other
      // starters a failed call brings no message of its own.
      auto errors = std::string_view(st.procedure) == "exibeInformacao" ? CallErrors::Shown : CallErrors::Ignored;
      bool ok = executaMetodoBiblioteca(s, st.classe, st.biblioteca, method, args, st.shows_exception, errors);
      return st.shows_exception ? Value(ok) : Value(true);
    }, {st.takes_argument ? "tvOpcao" : "tvParametro"}, st.takes_argument ? "CN" : "");
  }
  r.define(module, "executaFCI", done([](Session& s, Arguments& a) { executaFCI(s, a.text(0)); }), {"tsTipo"}, "C");
  r.define(module, "executaCupomFiscal", [](Session& s, Arguments&) { return Value(executaCupomFiscal(s)); });
  r.define(module, "executaModelo2", [](Session& s, Arguments&) { return Value(executaModelo2(s)); });
  // These routines call the same method and differ only in its last argument.
  const std::pair<const char*, const char*> orvane[] = {
      {"enviarDadosOrvaneIO", "SomenteEnviar"}, {"receberDadosOrvaneIO", "SomenteReceber"}, {"sincronizarOrvaneIO", "Todos"}};
  for (const auto& [procedure, mode] : orvane) {
    std::string how = mode;
    // If the class cannot be created nothing is called, and the routine still answers true.
    r.define(module, procedure, [how](Session& s, Arguments&) {
      // A class loaded with the program itself.
      if (auto object = s.classes().create(s, "f_funcoesPrincipalApp")) {
        Arguments args({Value(false), Value(true), Value(how)});
        (void)object->call(s, "sincronizarDadosOrvaneIO", args);
      }
      return Value(true);
    });
  }
  r.define(module, "executaCtaRecPagCobranca", done([](Session& s, Arguments& a) { executaCtaRecPagCobranca(s, a.text(0)); }),
           {"tsTipo"}, "C");
  r.define(module, "executaModelo2NFCE", done([](Session& s, Arguments&) { executaModelo2NFCE(s); }));
  r.define(module, "executaNovoCadastroProduto",
           done([](Session& s, Arguments& a) { executaNovoCadastroProduto(s, a.logical(0)); }), {"tbExperiencia"}, "L");
  // The answer tells whether an export program was found and started, not whether the export
  // succeeded.
  r.define(module, "sintegra", [](Session& s, Arguments& a) { return Value(sintegra(s, a.text(0), a.logical(1))); },
           {"tsParametros", "tbMostrar"}, "C L");
  r.define(module, "suporteRemoto", done([](Session& s, Arguments&) { suporteRemoto(s); }));
  r.define(module, "executaManutencao", done([](Session& s, Arguments&) { executaManutencao(s); }));
  r.define(module, "executaPonto", done([](Session& s, Arguments& a) { executaPonto(s, a.number(0)); }), {"tnOpcao"}, "N");
  r.define(module, "executaGerenciadorCompromisso", done([](Session& s, Arguments&) { executaGerenciadorCompromisso(s); }));
  r.define(module, "finalizaGerenciadorCompromisso", done([](Session& s, Arguments&) { finalizaGerenciadorCompromisso(s); }));
  r.define(module, "finalizaDicaOrvaneVideo", done([](Session& s, Arguments&) { finalizaDicaOrvaneVideo(s); }));
}

}  // namespace keldora::library
