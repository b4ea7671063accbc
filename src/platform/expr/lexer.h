#pragma once
// Tokens of the expression language.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/result.h"

namespace keldora::platform::expr {

enum class Tok {
  End, Number, String, Date, Ident,
  True, False, Null, And, Or, Not,
  Plus, Minus, Star, Slash, Percent, Power,
  Equal, ExactEqual, NotEqual, Less, Greater, LessEqual, GreaterEqual, Dollar,
  LParen, RParen, LBracket, RBracket, Comma, Dot, Arrow, At
};

struct Token {
  Tok kind = Tok::End;
  std::string text;  // String: the content; Ident: as written; Date: inside the braces
  double number = 0;
  std::size_t position = 0;
};

// The whole text as tokens, ending with Tok::End.
Result<std::vector<Token>> tokenize(std::string_view source);

bool is_name_start(char c);
bool is_name_char(char c);

}  // namespace keldora::platform::expr
