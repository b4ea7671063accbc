#include "library/tax/icms.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/expr/numbers.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace text = platform::text;
using platform::Session;

namespace {

// A field of the company record as the host keeps it positioned; nullopt without one.
std::optional<platform::Value> empresa(Session& session, std::string_view field) {
  platform::tables::Table* t = platform::tables::data_session(session).find("cadUsu");
  if (!t || t->eof()) return std::nullopt;
  auto v = t->get(field);
  if (!v) return std::nullopt;
  return *v;
}

std::string uf_da_empresa(Session& session) {
  auto v = empresa(session, "uf");
  return v && v->is_text() ? std::string(text::trim(v->text())) : std::string();
}

double reducao_da_empresa(Session& session) {
  auto v = empresa(session, "descoicms");
  return v ? v->number_or(0) : 0;
}

bool base_reduzida(std::string_view cgc, std::string_view inscricao, bool cfo_permite) {
  return cfo_permite && !text::trim(inscricao).empty() && text::trim(cgc).size() == 14;
}

}  // namespace

double fator_reducao(double percent) {
  if (percent == 0) return 1;
  // Ten decimals are more than any reduction field holds; beyond them (or for absurd sizes)
  // the binary form is as good as any.
  const double rounded = platform::expr::round_places(percent, 10);
  if (!std::isfinite(rounded) || std::fabs(rounded) >= 1e12) return 1 - percent / 100;
  const std::string digits = platform::expr::shortest(rounded);
  bool negative = false;
  std::int64_t unscaled = 0;
  int scale = 0;
  bool after_point = false;
  for (char c : digits) {
    if (c == '-') negative = true;
    else if (c == '.') after_point = true;
    else if (c >= '0' && c <= '9') {
      unscaled = unscaled * 10 + (c - '0');
      if (after_point) ++scale;
    } else {
      return 1 - percent / 100;  // an exponent: not a percent anyone typed
    }
  }
  if (negative) unscaled = -unscaled;
  // (100 - p) / 100 with p = unscaled / 10^scale: the numerator over 10^(scale + 2).
  std::int64_t power = 1;
  for (int i = 0; i < scale; ++i) power *= 10;
  const std::int64_t numerator = 100 * power - unscaled;
  // The exact decimal text of the factor, read back as the nearest number.
  std::string out = std::to_string(numerator < 0 ? -numerator : numerator);
  const std::size_t places = static_cast<std::size_t>(scale) + 2;
  if (out.size() <= places) out.insert(0, places - out.size() + 1, '0');
  out.insert(out.size() - places, ".");
  if (numerator < 0) out.insert(0, "-");
  return platform::expr::val(out, '.');
}

bool REDUCAOBASEICMS(Session& session, std::string_view tsCgc, std::string_view tsInscricao, std::string_view tsUf,
                     bool tbCfoPermite) {
  if (!base_reduzida(tsCgc, tsInscricao, tbCfoPermite)) return false;
  return text::trim(tsUf) == uf_da_empresa(session);
}

bool reducaoBaseIcmsInsumo(std::string_view tsCgc, std::string_view tsInscricao, bool tbCfoPermite) {
  return base_reduzida(tsCgc, tsInscricao, tbCfoPermite);
}

double PERCENTUALDESCONTOICMS(Session& session, bool tbReducao, double tnReducaoProduto) {
  const double da_empresa = reducao_da_empresa(session);
  if (da_empresa != 0) return tbReducao ? fator_reducao(da_empresa) : 1;
  return tnReducaoProduto > 0 ? fator_reducao(tnReducaoProduto) : 1;
}

double PERCENTUALDESCONTOICMS_SINTEGRA(Session& session, bool tbReducao, double tnReducaoProduto) {
  if (tnReducaoProduto > 0) return fator_reducao(tnReducaoProduto);
  if (tbReducao) return fator_reducao(reducao_da_empresa(session));
  return 1;
}

}  // namespace keldora::library
