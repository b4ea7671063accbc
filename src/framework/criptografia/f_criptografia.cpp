/*
 * Exposes the encoding, digest, signature and key operations by name. The dispatcher matches a
 * method name without regard to case, turns positional arguments into C++ parameters and wraps the
 * result in a Value. The two library routines go through that same dispatch, on the session's
 * global object if it has one and on a temporary instance otherwise. A session finds the class and
 * the routines by name only after the registration function has run on it.
 */
#include "framework/criptografia/f_criptografia.h"

#include "platform/session/session_values.h"
#include "platform/text/text.h"

namespace keldora::framework {

using platform::Arguments;
using platform::Session;
using platform::Value;

// The first matching name returns at once. A name that matches nothing here is handed to the base
// class, so an empty result can only come from there.
std::optional<Value> f_criptografia::call(Session& session, std::string_view m, Arguments& a) {
  auto is = [&](const char* name) { return platform::text::iequals(m, name); };
  if (is("encripta")) return Value(encripta(a.text(0), a.logical(1)));
  if (is("desenc")) return Value(desenc(a.text(0), a.logical(1)));
  if (is("md5")) return Value(md5(session, a.text(0), a.text(1)));
  if (is("md5Sistema")) return Value(md5Sistema(session, a.text(0)));
  if (is("criptografaNumero")) return Value(criptografaNumero(a.text(0)));
  if (is("descriptografaNumero")) return Value(descriptografaNumero(a.text(0)));
  if (is("assinaturaDigital")) return Value(assinaturaDigital(session, a.text(0)));
  if (is("insereRegistroEAD")) return Value(insereRegistroEAD(session, a.text(0)));
  if (is("geraTXTRegistroEAD")) return Value(geraTXTRegistroEAD(session, a.text(0)));
  if (is("criaArquivoChavePrivada")) return Value(criaArquivoChavePrivada(session, a.text(0)));
  if (is("criaArquivoChavePublica")) return Value(criaArquivoChavePublica(session, a.text(0), a.text(1)));
  if (is("modulo")) return Value(modulo(session));
  return f_pravix::call(session, m, a);
}

namespace {

// poCriptografia when the host made one; the encoding itself keeps no state, so without one a
// fresh instance gives the same answer.
Value pelo_objeto_global(Session& session, const char* metodo, std::string_view texto, bool flag) {
  // The order matters: call reads the text from position 0 and the flag from position 1, for
  // encripta and desenc alike.
  Arguments args({Value(texto), Value(flag)});
  // A global object that gives no value for the method does not end the attempt; control falls
  // through to the local instance.
  if (auto global = platform::SessionValues(session.variables()).poCriptografia())
    if (auto r = global->call(session, metodo, args)) return *r;
  // The result below is dereferenced unchecked, which holds because both callers pass names that
  // call always answers, "encripta" and "desenc". A new caller has to keep to such names.
  f_criptografia local;
  return *local.call(session, metodo, args);
}

}  // namespace

std::string ENCRIPTA(Session& session, std::string_view texto, bool flag) {
  return pelo_objeto_global(session, "encripta", texto, flag).text_or();
}

// Here the flag becomes tbPadrao: true decodes pairs even in a text of 20 characters or fewer,
// which desenc otherwise returns trimmed but undecoded.
std::string DESENC(Session& session, std::string_view texto, bool flag) {
  return pelo_objeto_global(session, "desenc", texto, flag).text_or();
}

void register_criptografia(Session& session) {
  session.classes().define("f_criptografia", [](Session&) { return std::make_shared<f_criptografia>(); });
  auto& r = session.routines();
  r.define("funcoesprincipal", "ENCRIPTA",
           [](Session& s, Arguments& a) { return Value(ENCRIPTA(s, a.text(0), a.logical(1))); }, {"tsSenha", "tbEcf"});
  r.define("funcoesprincipal", "DESENC",
           [](Session& s, Arguments& a) { return Value(DESENC(s, a.text(0), a.logical(1))); }, {"tsSenha", "tbPadrao"});
}

}  // namespace keldora::framework
