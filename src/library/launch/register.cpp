#include "library/launch/register.h"

#include "library/launch/launch.h"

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
  }, {"tscomando", "tbmostrar"});
  r.define(module, "executaPrograma", [](Session& s, Arguments& a) {
    executaPrograma(s, a.text(0), 11);
    return Value(true);
  }, {"tscomando"});
  r.define(module, "executaProgramaExterno", [](Session& s, Arguments& a) {
    executaProgramaExterno(s, a.text(0));
    return Value(true);
  }, {"tscomando"});
  r.define(module, "executarDados", [](Session& s, Arguments&) {
    executarDados(s);
    return Value(true);
  });
  r.define(module, "gerarArquivosBase64", [](Session& s, Arguments&) {
    gerarArquivosBase64(s);
    return Value(true);
  });
}

}  // namespace keldora::library
