/*
 * Copies the [banco] settings into fields once, at construction, so a later change of the settings
 * does not reach this object. The getters return those fields, and call() offers five of them by
 * method name, ignoring case, with nullopt for other names.
 */
#include "database/parameters.h"

#include <algorithm>
#include <charconv>
#include <thread>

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
  // A setting that is no whole number of at least `least` keeps its default.
  auto whole = [&](const char* key, int least, int& out) {
    auto t = get(key);
    int n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The parse must use up the whole text: "5000" is taken, while "5000ms", an empty text or a
    // number too large for int leaves `out` as it was.
    if (!t.empty() && ec == std::errc() && p == t.data() + t.size() && n >= least) out = n;
  };
  whole("espera", 0, espera_);
  // hardware_concurrency() may return 0, hence the lower bound of 1. The setting read next may
  // exceed 8.
  leitores_ = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  whole("leitores", 1, leitores_);
  whole("linhasPorParte", 1, linhas_por_parte_);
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
