/*
 * Makes the launching functions callable by name from the command language, all under one module.
 * The small wrappers unpack positional arguments and turn the outcome into a Value; register_menu
 * then adds the menu routines to the same module.
 */
#include "library/launch/register.h"

#include "library/launch/componentes.h"
#include "library/launch/launch.h"
#include "library/launch/starters.h"

namespace keldora::library {

void register_launch(platform::Session& session) {
  using platform::Arguments;
  using platform::Session;
  using platform::Value;
  auto& r = session.routines();
  constexpr const char* module = "funcoesprincipal";
  r.define(module, "WIN_EXEC", [](Session& s, Arguments& a) {
    WIN_EXEC(s, a.text(0), a.logical(1));
    return Value(true);
  }, {"tscomando", "tbmostrar"}, "C L");
  r.define(module, "executaPrograma", [](Session& s, Arguments& a) {
    // The limit of 11 pauses means about 5.5 seconds at most. Whether the command finished is
    // dropped, so the caller gets true even after a timeout.
    executaPrograma(s, a.text(0), 11);
    return Value(true);
  }, {"tscomando"}, "C");
  r.define(module, "executaProgramaExterno", [](Session& s, Arguments& a) {
    executaProgramaExterno(s, a.text(0));
    return Value(true);
  }, {"tscomando"}, "C");
  r.define(module, "executarDados", [](Session& s, Arguments&) {
    executarDados(s);
    return Value(true);
  });
  // The raw value is handed over instead of its text, so REGISTRAOCX sees the type the caller
  // passed.
  r.define(module, "REGISTRAOCX", [](Session& s, Arguments& a) { return Value(REGISTRAOCX(s, a[0])); },
           {"tsarquivo"});
  r.define(module, "OcxDllRegistrada", [](Session& s, Arguments& a) { return Value(OcxDllRegistrada(s, a[0])); },
           {"tsclasse"});
  // The error handler that OcxDllRegistrada installs: the failed statement is skipped.
  r.define(module, "OcxDllErro", [](Session&, Arguments&) { return Value(true); }, {"tncodigo"});
  r.define(module, "gerarArquivosBase64", [](Session& s, Arguments&) {
    gerarArquivosBase64(s);
    return Value(true);
  });
  register_menu(session);
}

}  // namespace keldora::library
