/*
 * Works out the NF-e layout from the company's saved parameters and creates the matching structure
 * object. versao creates a parameter object, gives it the company and its state, has it restore
 * its values and compares the version it names. novaInstanciaNFe relies on that answer for version
 * 4 and on a company flag for the class. Calls to host objects go through ask, which turns a
 * missing object, an unknown method or an exception into no value.
 */
#include "library/fiscal_printer/nfe.h"

#include <exception>
#include <vector>

#include "framework/instancing/novaInstancia.h"
#include "platform/session/session_values.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace text = platform::text;
using platform::Arguments;
using platform::ObjectRef;
using platform::Session;
using platform::Value;

namespace {

constexpr const char* kParametros = "f_nfeMOParametroGerenciador.kmd";

// A method of the object; nullopt when it has none or it failed.
std::optional<Value> ask(Session& session, const ObjectRef& object, std::string_view method,
                         std::vector<Value> args = {}) {
  if (!object) return std::nullopt;
  Arguments a(std::move(args));
  // Only failures derived from std::exception are absorbed; they look the same to the caller as a
  // method that does not exist.
  try {
    return object->call(session, method, a);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ObjectRef empresa(Session& session) {
  ObjectRef sistema = session.variables().object("poSistema");
  if (!sistema) return nullptr;
  auto member = sistema->get("empresa");
  // A result of nullptr is fine for the callers here, because ask answers nullopt for it and flag
  // then gives false.
  if (!member || !member->is_object()) return nullptr;
  return member->object();
}

// A service flag of the company; false when there is no company to ask.
bool flag(Session& session, std::string_view method) {
  auto answer = ask(session, empresa(session), method);
  return answer && answer->logical_or(false);
}

enum class Versao { v2, v3, v4 };

bool versao(Session& session, Versao wanted) {
  // Held until the function returns, because the objects asked below may select another work area.
  auto keep_area = platform::tables::data_session(session).guard();
  const char* classe = "f_nfeMOParametroGerenciador";
  // Version 2 depends on getUtilizaMid, while versions 3 and 4 depend on getUtilizaMidE; the
  // chosen flag also picks the class suffix.
  if (wanted == Versao::v2 ? flag(session, "getUtilizaMid") : flag(session, "getUtilizaMidE"))
    classe = wanted == Versao::v2 ? "f_nfeMOParametroGerenciadorMid" : "f_nfeMOParametroGerenciadorMidE";
  // Receives the reason of a failed creation and is then dropped, since the version questions
  // answer only true or false.
  framework::f_excessao ignored;
  ObjectRef parametros = framework::novaInstancia(session, classe, kParametros, ignored);
  if (!parametros) return false;
  const std::string codigo = platform::SessionValues(session.variables()).pEmpresa();
  auto uf = ask(session, empresa(session), "retornaCodigoUf", {Value(codigo)});
  if (!uf) return false;
  // The || runs these in order, state and company before restauraMem, and stops at the first
  // without an answer. Only the presence of an answer counts: a setter that returns false does not
  // stop the sequence.
  if (!ask(session, parametros, "setUfCodigo", {*uf}) || !ask(session, parametros, "setEmpresa", {Value(codigo)}) ||
      !ask(session, parametros, "restauraMem"))
    return false;
  auto dada = ask(session, parametros, "getVersaoNFe");
  if (!dada || !dada->is_text()) return false;
  const char* esperada = wanted == Versao::v2 ? "2.00" : wanted == Versao::v3 ? "3.10" : "4.00";
  // Trailing spaces are ignored, so "3.10  " matches version 3, but the rest must be equal: "3.1"
  // does not.
  return text::rtrim(dada->text()) == esperada;
}

}  // namespace

bool versao2NFE(Session& session) { return versao(session, Versao::v2); }
bool versao3NFE(Session& session) { return versao(session, Versao::v3); }
bool versao4NFE(Session& session) { return versao(session, Versao::v4); }

ObjectRef novaInstanciaNFe(Session& session, framework::f_excessao& excessao) {
  // Any answer other than version 4, a failed check included, leads to the libraries without the 4
  // ending. Creation is still tried then, and its own failure goes to excessao.
  const bool quatro = versao4NFE(session);
  if (flag(session, "getUtilizaMidE"))
    return framework::novaInstancia(session, "f_nfeRNEstruturaMidE",
                                    quatro ? "nfeMidEEstrutura4.app" : "nfeMidEEstrutura.app", excessao);
  return framework::novaInstancia(session, "f_nfeRNEstrutura", quatro ? "nfeEstrutura4.app" : "nfeEstrutura3.app",
                                  excessao);
}

}  // namespace keldora::library
