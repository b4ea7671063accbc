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

// Appends the digits of a whole non-negative number.
void digitos(long double n, std::string& s) {
  char buffer[64];
  // Whole numbers a double holds exactly go through one: converting a long double to an integer
  // costs more than writing the digits.
  if (n < 9007199254740992.0L) {
    const auto inteiro = static_cast<std::uint64_t>(static_cast<double>(n));
    s.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, inteiro).ptr);
    return;
  }
  if (n < 1e18L) {
    s.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned long long>(n)).ptr);
    return;
  }
  std::snprintf(buffer, sizeof buffer, "%.0Lf", n);
  s += buffer;
}

// Appends what a text field shows of a value that is not a text.
void texto_de(const platform::Value& v, std::string& s) {
  if (v.is_number()) digitos(escala(v.number(), 0, false), s);
  else if (v.is_date()) s += v.date().to_dtos();
}

// Appends the digits a number field holds, before its filling.
void numero(const Campo& campo, const Valor& valor, std::string& s) {
  const platform::Value& v = valor.valor;
  if (valor.e_vista() || v.is_text()) {
    for (char c : valor.e_vista() ? valor.texto_vista() : std::string_view(v.text()))
      if (c >= '0' && c <= '9') s += c;
    return;
  }
  if (!v.is_number() || !std::isfinite(v.number())) return;
  switch (campo.tipo) {
    case Tipo::Centavos: return digitos(escala(v.number(), 2, true), s);
    case Tipo::Centesimos: return digitos(escala(v.number(), 2, false), s);
    case Tipo::Milesimos: return digitos(escala(v.number(), 3, true), s);
    default: return digitos(escala(v.number(), 0, false), s);
  }
}

std::string data(const Valor& valor) {
  const platform::Value& v = valor.valor;
  if (!valor.e_vista() && v.is_date()) return v.date().to_dtos();
  if (!valor.e_vista() && v.is_datetime()) return v.datetime().date().to_dtos();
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
      if (v.e_vista()) linha.append(v.texto_vista().substr(0, largura));
      else if (v.valor.is_text()) linha.append(v.valor.text(), 0, largura);
      else texto_de(v.valor, linha), linha.resize(std::min(linha.size(), de + largura));
      linha.resize(de + largura, ' ');
      if (v.marcado)
        for (std::size_t i = de; i < linha.size(); ++i)
          if (linha[i] == ' ') linha[i] = '?';
    } else if (campo.tipo == Tipo::Data) {
      linha += data(v);
    } else {
      // The digits go after the line's end first: their count sets the filling before them.
      const std::size_t de = linha.size();
      numero(campo, v, linha);
      const std::size_t n = linha.size() - de;
      if (n > largura) {
        if (estouro) *estouro = {layout.tipo, campo.nome, linha.substr(de)};
        linha.resize(inicio);
        return false;
      }
      linha.insert(de, largura - n, campo.preenchimento);
    }
  }
  return true;
}

}  // namespace keldora::library::fiscal
