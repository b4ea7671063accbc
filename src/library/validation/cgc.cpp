/*
 * Checks a taxpayer number by recomputing its two check digits modulo 11 and comparing them with
 * the last two positions. The trimmed length picks the rule: 14 for a company, 11 for a person;
 * blank passes and other lengths fail. The digits are worked out from the text as passed, not from
 * the trimmed one.
 */
#include "library/validation/cgc.h"

#include <array>
#include <cstddef>

#include "library/validation/numero.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace {

using platform::text::lit;

// The first digit uses the weights from index 1 on, the second those from index 0, with the last
// weight, 2, kept for the first digit. A 1 followed by eleven zeros gives 5, so digit 6, then 6 +
// 6 * 2 = 18, remainder 7, so digit 4.
constexpr std::array<int, 13> kPesosCnpj{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};

// Modulo 11: 0 for a remainder of 0 or 1, else 11 minus the remainder. The sum can be negative
// (a blank counts -16 in the alphanumeric form); the remainder is then taken as the runtime's
// MOD does, with the sign of the divisor.
int digito_modulo11(long soma) {
  // C++ gives -16 % 11 as -5; adding 11 makes it 6, so the digit is 5.
  long resto = ((soma % 11) + 11) % 11;
  return resto < 2 ? 0 : static_cast<int>(11 - resto);
}

// The two digits of a company number from the values of its first twelve positions.
std::array<int, 2> digitos_cnpj(const std::array<int, 12>& valores) {
  long soma1 = 0, soma2 = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    soma1 += valores[i] * kPesosCnpj[i + 1];
    soma2 += valores[i] * kPesosCnpj[i];
  }
  int d1 = digito_modulo11(soma1);
  soma2 += d1 * kPesosCnpj[12];
  return {d1, digito_modulo11(soma2)};
}

bool alfanumerico(std::string_view s) {
  for (char c : s) {
    char minuscula = static_cast<char>(c | 0x20);  // A-Z only, either case
    if (!((minuscula >= 'a' && minuscula <= 'z') || (c >= '0' && c <= '9') || c == ' ')) return false;
  }
  return true;
}

bool digito(char c) { return c >= '0' && c <= '9'; }

void avisa(platform::Session& session, const char* texto) {
  session.message({lit(texto), " ", platform::ui::Icon::Exclamation, platform::ui::Buttons::Ok, 1});
}

void entrega(std::string* tsdigito, int d1, int d2) {
  if (tsdigito) *tsdigito = std::string{static_cast<char>('0' + d1), static_cast<char>('0' + d2)};
}

constexpr const char* kCnpjInvalido = " Atenção: C.N.P.J. Inválido...   ";

}  // namespace

bool CGC(platform::Session& session, std::string_view mcgc, bool msg, std::string* tsdigito) {
  auto aparado = platform::text::trim(mcgc);
  if (aparado.empty()) return true;
  if (aparado.size() == 14 && alfanumerico(aparado)) {
    // The trimmed text has 14 characters, so mcgc has at least that many and these indexes exist.
    if (!digito(mcgc[12]) || !digito(mcgc[13])) {
      avisa(session, kCnpjInvalido);
      return false;
    }
    std::array<int, 12> valores{};
    for (std::size_t i = 0; i < 12; ++i) valores[i] = static_cast<unsigned char>(mcgc[i]) - 48;
    auto [d1, d2] = digitos_cnpj(valores);
    // Given out before the comparison, so that the caller gets the computed digits of a wrong
    // number too.
    entrega(tsdigito, d1, d2);
    if (d1 != mcgc[12] - '0' || d2 != mcgc[13] - '0') {
      if (!msg) avisa(session, kCnpjInvalido);
      return false;
    }
    return true;
  }
  if (aparado.size() == 14) {
    std::array<int, 12> valores{};
    for (std::size_t i = 0; i < 12; ++i) valores[i] = valor_da_posicao(mcgc, i + 1);
    auto [d1, d2] = digitos_cnpj(valores);
    entrega(tsdigito, d1, d2);
    if (d1 != valor_da_posicao(mcgc, 13) || d2 != valor_da_posicao(mcgc, 14)) {
      if (!msg) avisa(session, kCnpjInvalido);
      return false;
    }
    return true;
  }
  if (aparado.size() == 11) {
    // Weights run 10 to 2 and 11 to 3. For 123456789, soma1 is 210, remainder 1, digit 0; soma2 is
    // 255 + 0 * 2, remainder 2, digit 9.
    long soma1 = 0, soma2 = 0;
    for (std::size_t i = 0; i < 9; ++i) {
      int v = valor_da_posicao(mcgc, i + 1);
      soma1 += v * static_cast<long>(10 - i);
      soma2 += v * static_cast<long>(11 - i);
    }
    int d1 = digito_modulo11(soma1);
    int d2 = digito_modulo11(soma2 + d1 * 2);
    entrega(tsdigito, d1, d2);
    if (mcgc.substr(9, 2) != std::string{static_cast<char>('0' + d1), static_cast<char>('0' + d2)}) {
      if (!msg) avisa(session, " Atenção: C.P.F. Inválido...   ");
      return false;
    }
    return true;
  }
  if (!msg) avisa(session, " Atenção: Dígito Verificador Inválido...   ");
  return false;
}

}  // namespace keldora::library
