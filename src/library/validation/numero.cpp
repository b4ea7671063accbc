/*
 * Finds by hand where the number at the start of a text begins and ends, and leaves its conversion
 * to std::from_chars.
 */
#include "library/validation/numero.h"

#include <charconv>

namespace keldora::library {

double numero_do_texto(std::string_view texto) {
  std::size_t i = 0;
  while (i < texto.size() && texto[i] == ' ') ++i;
  bool negativo = false;
  if (i < texto.size() && (texto[i] == '-' || texto[i] == '+')) negativo = texto[i++] == '-';
  std::size_t inicio = i;
  auto digitos = [&] { while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') ++i; };
  digitos();
  if (i < texto.size() && texto[i] == '.') ++i, digitos();
  double valor = 0;
  // A lone point makes from_chars fail, which leaves valor at 0.
  if (i > inicio) std::from_chars(texto.data() + inicio, texto.data() + i, valor, std::chars_format::fixed);
  return negativo ? -valor : valor;
}

}  // namespace keldora::library
