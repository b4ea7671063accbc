#include "database/parameters.h"

#include <charconv>

#include "platform/text/text.h"

namespace keldora::database {

namespace text = platform::text;
using platform::Value;

f_parametroConexaoBD::f_parametroConexaoBD(const platform::Settings& s) {
  auto get = [&](const char* key, const char* fallback = "") {
    return std::string(text::trim(s.get_or("banco", key, fallback)));
  };
  servidor_ = get("servidor");
  nome_ = get("nome");
  usuario_ = get("usuario");
  senha_ = s.get_or("banco", "senha", "");  // blanks may belong to a password
  arquivo_ = get("arquivo", "keldora.db");
  auto wait = get("espera", "5000");
  int ms = 0;
  auto [p, ec] = std::from_chars(wait.data(), wait.data() + wait.size(), ms);
  if (ec == std::errc() && p == wait.data() + wait.size() && ms >= 0) espera_ = ms;
}

std::optional<Value> f_parametroConexaoBD::call(platform::Session&, std::string_view m, platform::Arguments&) {
  if (text::iequals(m, "getServidor")) return Value(getServidor());
  if (text::iequals(m, "getNomeBancoDados")) return Value(getNomeBancoDados());
  if (text::iequals(m, "getAutenticacaoWindows")) return Value(getAutenticacaoWindows());
  if (text::iequals(m, "getUsuario")) return Value(getUsuario());
  if (text::iequals(m, "getSenha")) return Value(getSenha());
  return std::nullopt;
}

}  // namespace keldora::database
