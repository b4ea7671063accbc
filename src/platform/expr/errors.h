/*
 * Builds the Error values that the evaluator returns when an expression cannot be worked out. Each
 * function joins a fixed Portuguese message with the name or detail it is handed, if it takes one,
 * and pairs it with a numeric code. No state is kept here: the caller returns the value through a
 * Result or stores it as its current error.
 */
#pragma once
// The errors of the expression language, with the runtime's error numbers.
#include <string>
#include <string_view>

#include "platform/text/text.h"
#include "platform/value/result.h"

namespace keldora::platform::expr::errors {

// The detail comes first and the source follows in quotes, so an expression without a tree reads:
// Erro de sintaxe: expressão vazia em "...".
inline Error syntax(std::string_view detail, std::string_view source) {
  return make_error(text::lit("Erro de sintaxe: ") + std::string(detail) + text::lit(" em \"") +
                        std::string(source) + "\"",
                    10);
}
inline Error unknown_variable(std::string_view name) {
  return make_error(text::lit("Variável não encontrada: ") + std::string(name), 12);
}
inline Error unknown_function(std::string_view name) {
  return make_error(text::lit("Função não encontrada: ") + std::string(name), 1);
}
inline Error argument(std::string_view function, std::string_view detail) {
  return make_error(text::lit("Argumento inválido em ") + std::string(function) + "(): " +
                        std::string(detail),
                    11);
}
inline Error type_mismatch(std::string_view op) {
  return make_error(text::lit("Tipos incompatíveis no operador ") + std::string(op), 107);
}
inline Error division_by_zero() { return make_error(text::lit("Divisão por zero"), 1307); }
inline Error subscript(std::string_view name) {
  return make_error(text::lit("Índice fora dos limites do vetor ") + std::string(name), 31);
}
inline Error unknown_member(std::string_view name) {
  return make_error(text::lit("Membro não encontrado: ") + std::string(name), 1925);
}
inline Error unknown_alias(std::string_view name) {
  return make_error(text::lit("Alias não encontrado: ") + std::string(name), 13);
}

}  // namespace keldora::platform::expr::errors
