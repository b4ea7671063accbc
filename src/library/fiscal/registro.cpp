#include "library/fiscal/registro.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace keldora::library::fiscal {

int Layout::indice(std::string_view nome) const {
  for (std::size_t i = 0; i < campos.size(); ++i)
    if (nome == campos[i].nome) return static_cast<int>(i);
  return -1;
}

void marca(std::string& campo) {
  for (char& c : campo)
    if (c == ' ') c = '?';
}

long double escala(double valor, int casas, bool arredonda) {
  static constexpr double kPotencias[] = {1, 10, 100, 1000};
  double x = std::fabs(valor) * kPotencias[casas];
  // A decimal value held in binary lands a hair off its digits: snap to the nearest whole
  // number when it is that close, so truncation does not lose a unit.
  const double inteiro = std::round(x);
  if (std::fabs(x - inteiro) < 1e-6 * std::fmax(1.0, x) && std::fabs(x - inteiro) < 1e-3) x = inteiro;
  return arredonda ? std::floor(x + 0.5) : std::floor(x);
}

namespace {

// The digits of a whole non-negative number.
std::string digitos(long double n) {
  char buffer[64];
  // Whole numbers a double holds exactly go through one: converting a long double to an integer
  // costs more than writing the digits.
  if (n < 9007199254740992.0L) {
    const auto inteiro = static_cast<std::uint64_t>(static_cast<double>(n));
    auto fim = std::to_chars(buffer, buffer + sizeof buffer, inteiro).ptr;
    return std::string(buffer, fim);
  }
  if (n < 1e18L) {
    auto fim = std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned long long>(n)).ptr;
    return std::string(buffer, fim);
  }
  std::snprintf(buffer, sizeof buffer, "%.0Lf", n);
  return buffer;
}

std::string texto_de(const platform::Value& v) {
  if (v.is_text()) return v.text();
  if (v.is_number()) return digitos(escala(v.number(), 0, false));
  if (v.is_date()) return v.date().to_dtos();
  return {};
}

// The digits a number field holds, before its filling.
std::string numero(const Campo& campo, const platform::Value& v) {
  if (v.is_text()) {
    std::string s;
    for (char c : v.text())
      if (c >= '0' && c <= '9') s += c;
    return s;
  }
  if (!v.is_number() || !std::isfinite(v.number())) return {};
  switch (campo.tipo) {
    case Tipo::Centavos: return digitos(escala(v.number(), 2, true));
    case Tipo::Centesimos: return digitos(escala(v.number(), 2, false));
    case Tipo::Milesimos: return digitos(escala(v.number(), 3, true));
    default: return digitos(escala(v.number(), 0, false));
  }
}

std::string data(const platform::Value& v) {
  if (v.is_date()) return v.date().to_dtos();
  if (v.is_datetime()) return v.datetime().date().to_dtos();
  return std::string(8, ' ');
}

}  // namespace

bool codifica(const Layout& layout, const std::vector<Valor>& valores, std::string& linha, Estouro* estouro) {
  static const Valor kVazio{};
  const std::size_t inicio = linha.size();
  std::size_t proximo = 0;
  for (const Campo& campo : layout.campos) {
    const auto largura = static_cast<std::size_t>(campo.largura);
    if (campo.fixo) {
      const std::string_view fixo(campo.fixo);
      linha.append(fixo.substr(0, largura));
      linha.append(largura - std::min(largura, fixo.size()), campo.preenchimento);
      continue;
    }
    const Valor& v = proximo < valores.size() ? valores[proximo] : kVazio;
    ++proximo;
    if (campo.tipo == Tipo::Texto) {
      const std::size_t de = linha.size();
      if (v.valor.is_text()) linha.append(v.valor.text(), 0, largura);
      else linha.append(texto_de(v.valor), 0, largura);
      linha.resize(de + largura, ' ');
      if (v.marcado)
        for (std::size_t i = de; i < linha.size(); ++i)
          if (linha[i] == ' ') linha[i] = '?';
    } else if (campo.tipo == Tipo::Data) {
      linha += data(v.valor);
    } else {
      std::string s = numero(campo, v.valor);
      if (s.size() > largura) {
        if (estouro) *estouro = {layout.tipo, campo.nome, s};
        linha.resize(inicio);
        return false;
      }
      linha.append(largura - s.size(), campo.preenchimento);
      linha += s;
    }
  }
  return true;
}

}  // namespace keldora::library::fiscal
