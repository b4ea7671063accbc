/*
 * Computes check digits over number strings and returns them as text, either alone or appended to
 * the number. Two weighted modulo 11 sums serve the NOSSONUMERO functions, which replace a
 * two-character result by a single character so that the digit takes one place.
 */
#include "library/validation/digitos.h"

#include <cmath>
#include <cstdio>

#include "library/validation/numero.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace {

bool digito(char c) { return c >= '0' && c <= '9'; }
int valor(char c) { return digito(c) ? c - '0' : 0; }

}  // namespace

std::string VERIF(std::string_view num) {
  int soma = 0;
  for (std::size_t i = 1; i <= 12; ++i) soma += valor_da_posicao(num, i) * (i % 2 ? 1 : 3);
  // Weights 1 and 3 alternate over the first twelve positions: 123456789012 gives 92 and so digit
  // 8. The outer % 10 turns 10 into 0.
  int d = (10 - soma % 10) % 10;
  std::string r(num);
  r += static_cast<char>('0' + d);
  return r;
}

std::string DV_CNAB(std::string_view mnumero, double mbase) {
  long soma = 0;
  int peso = 2;
  for (auto it = mnumero.rbegin(); it != mnumero.rend(); ++it) {
    soma += valor(*it) * peso;
    if (++peso > mbase) peso = 2;
  }
  // Runs from 1 to 11, so it can be two characters; 123 with base 7 gives 16, remainder 5, result
  // 6.
  return std::to_string(11 - soma % 11);
}

std::string DV_CNAB_001(std::string_view mnumero, double) {
  long soma = 0;
  int peso = 9;
  for (auto it = mnumero.rbegin(); it != mnumero.rend(); ++it) {
    soma += valor(*it) * peso;
    if (--peso < 2) peso = 9;
  }
  return std::to_string(soma % 11);
}

std::string NOSSONUMERO(std::string_view mcarteira, std::string_view mnossonumero) {
  std::string numero(platform::text::trim(mcarteira));
  numero += mnossonumero;
  std::string v = DV_CNAB(numero, 7);
  std::string r(mnossonumero);
  r += v == "11" ? "0" : v == "10" ? "P" : v;
  return r;
}

std::string NOSSONUMERO_001(std::string_view mnossonumero) {
  std::string v = DV_CNAB_001(mnossonumero);
  std::string r(mnossonumero);
  r += v == "10" ? "X" : v;
  return r;
}

std::string DIGITO_PONTO(std::string_view mponto) {
  // Beyond any clock code the value is cut to its last 15 digits, so the arithmetic stays exact.
  long long n = static_cast<long long>(std::fmod(std::fabs(std::trunc(numero_do_texto(mponto))), 1e15));
  // s is at most 90 and fits the two places that n * 100 opens: 42 gives remainder 9, then 81, so
  // 0004281.
  long long s = 9 * (n % 11);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%07lld", n * 100 + s);
  return buffer;
}

std::string DIGITO_LOG(std::string_view mvalor) {
  double x = numero_do_texto(mvalor);
  if (!(x > 0)) return "00";
  // 33 has the natural logarithm 3.4965, rounded to 3.5, and gives 50.
  double r = std::round(std::log(x) * 100) / 100;  // binary double, as the runtime holds it
  double f = (r - std::trunc(r)) * 100;
  int d = static_cast<int>(std::fabs(std::trunc(f)));
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", d);
  return buffer;
}

}  // namespace keldora::library
