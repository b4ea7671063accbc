#pragma once
// The number that a text shows, read as the runtime's VAL reads it: leading blanks, a sign,
// digits and a decimal point; reading stops at the first other character, and a text without
// digits shows 0.
#include <cstddef>
#include <string_view>

namespace keldora::library {

double numero_do_texto(std::string_view texto);

// The value of one position of a digit text: the digit it holds, 0 for anything else (also for
// a position beyond the end).
inline int valor_da_posicao(std::string_view texto, std::size_t posicao_1) {
  if (posicao_1 == 0 || posicao_1 > texto.size()) return 0;
  char c = texto[posicao_1 - 1];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

}  // namespace keldora::library
