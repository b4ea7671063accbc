// The engine that reads the states' tables (inscricao_estados.cpp).
#include <algorithm>
#include <set>

#include "library/validation/inscricao_regras.h"
#include "platform/text/text.h"

namespace keldora::library::inscricao {

namespace {

bool digito(char c) { return c >= '0' && c <= '9'; }

// An empty list accepts any number. Otherwise one pattern has to fit from the left, '#' skipping a
// position: "##01" tests only the third and fourth digits, so 29010227836 passes.
bool casa_prefixo(const std::string& digitos, const std::vector<std::string>& prefixos) {
  if (prefixos.empty()) return true;
  return std::any_of(prefixos.begin(), prefixos.end(), [&](const std::string& p) {
    if (p.size() > digitos.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (p[i] != '#' && p[i] != digitos[i]) return false;
    return true;
  });
}

// Reads the leading digits as one number and returns the first range that holds it, both ends
// included: 030123459 gives 3012345, inside AP's 3000001 to 3017000. The string must have at least
// digitos_da_base digits.
const Faixa* faixa_de(const Digito& d, const std::string& digitos) {
  if (d.faixas.empty()) return nullptr;
  long base = 0;
  for (int i = 0; i < d.digitos_da_base; ++i) base = base * 10 + (digitos[static_cast<std::size_t>(i)] - '0');
  for (const Faixa& f : d.faixas)
    if (base >= f.de && base <= f.ate) return &f;
  return nullptr;
}

// The check digit the rule gives, and a second one it also accepts (-1 when none).
std::pair<int, int> calcula(const Digito& d, const std::string& digitos) {
  const Faixa* faixa = faixa_de(d, digitos);
  // For AP's 030123459 the sum starts at 5 and the products add 74; 79 leaves 2 by 11, so the
  // digit is 11 - 2 = 9.
  long soma = faixa ? faixa->parcela : 0;
  for (std::size_t i = 0; i < d.posicoes.size(); ++i) {
    int produto = (digitos[static_cast<std::size_t>(d.posicoes[i] - 1)] - '0') * d.pesos[i];
    // Splitting once by 10 is enough for MG, whose weights 1 and 2 keep a product at 18 or less:
    // 18 counts as 9.
    soma += d.soma_dos_algarismos ? produto / 10 + produto % 10 : produto;
  }
  int resto = static_cast<int>(soma % d.modulo);
  // SP's 110042490114 sums 164 for its ninth digit; the remainder by 11 is 10, which is written as
  // 0.
  int calculado = resto % 10;
  if (d.mapeamento == Mapeamento::Complemento) {
    calculado = d.modulo - resto;
    if (calculado == 10) calculado = faixa && faixa->se_dez ? *faixa->se_dez : d.se_dez;
    // AM's 00000000 keeps 11 here, a value no single written digit can equal, so that number is
    // refused.
    if (calculado == 11) calculado = faixa && faixa->se_onze ? *faixa->se_onze : d.se_onze;
  }
  return {calculado, faixa && faixa->tambem ? *faixa->tambem : -1};
}

}  // namespace

// The first form that fits in letter, length and prefix decides alone: a wrong digit returns at
// once, without trying later forms. The two flags remember how far the forms got, so that the
// final result can tell a wrong letter, length or prefix apart.
Resultado analisa(const Regra& regra, std::string_view inscricao) {
  char letra = 0;
  if (!inscricao.empty() && !digito(inscricao.front())) {
    letra = platform::text::to_upper(inscricao.front());
    inscricao.remove_prefix(1);
  }
  if (!std::all_of(inscricao.begin(), inscricao.end(), digito)) return Resultado::CaractereInvalido;
  bool letra_usada = false, tamanho_usado = false;
  const int n = static_cast<int>(inscricao.size());
  for (const Forma& forma : regra.formas) {
    if (forma.letra != letra) continue;
    letra_usada = true;
    if (n != forma.digitos && !(forma.minimo > 0 && n >= forma.minimo && n < forma.digitos)) continue;
    tamanho_usado = true;
    // Table positions count over the full length, so MT's 130000019 is checked as 00130000019.
    std::string digitos = std::string(static_cast<std::size_t>(forma.digitos - n), '0') + std::string(inscricao);
    if (!casa_prefixo(digitos, forma.prefixos)) continue;
    for (const Digito& d : forma.verificadores) {
      auto [calculado, tambem] = calcula(d, digitos);
      int escrito = digitos[static_cast<std::size_t>(d.posicao - 1)] - '0';
      if (escrito != calculado && escrito != tambem) return Resultado::DigitoErrado;
    }
    return Resultado::Valida;
  }
  if (!letra_usada) return Resultado::CaractereInvalido;
  return tamanho_usado ? Resultado::PrefixoErrado : Resultado::TamanhoErrado;
}

// The set sorts and merges the lengths, so BA's four forms name 8 and 9 once each.
std::string tamanhos(const Regra& regra) {
  auto uma_letra = [&](char letra) {
    std::set<int> comprimentos;
    int minimo = 0, maximo = 0;
    for (const Forma& f : regra.formas) {
      if (f.letra != letra) continue;
      comprimentos.insert(f.digitos);
      if (f.minimo > 0) minimo = f.minimo, maximo = f.digitos;
    }
    if (comprimentos.empty()) return std::string();
    if (minimo > 0 && comprimentos.size() == 1)
      return platform::text::lit("de ") + std::to_string(minimo) + " a " + std::to_string(maximo) +
             platform::text::lit(" dígitos");
    std::string texto;
    std::size_t i = 0;
    for (int c : comprimentos) {
      if (i > 0) texto += i + 1 == comprimentos.size() ? " ou " : ", ";
      texto += std::to_string(c);
      ++i;
    }
    texto += platform::text::lit(" dígitos");
    if (letra) texto = std::string(1, letra) + " seguido de " + texto;
    return texto;
  };
  std::string texto = uma_letra(0);
  std::set<char> letras;
  for (const Forma& f : regra.formas)
    if (f.letra) letras.insert(f.letra);
  for (char l : letras) texto += (texto.empty() ? "" : " ou ") + uma_letra(l);
  return texto;
}

}  // namespace keldora::library::inscricao
