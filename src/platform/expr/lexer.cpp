/*
 * Cuts expression text into tokens, from left to right. tokenize() looks at the current byte, and
 * at the next where an operator may have two, and picks a branch that fills a token and moves the
 * index past what it took. The one piece of context is the token before, which decides whether '['
 * opens a text or an index. An unknown byte or an unclosed text or date ends the scan with an
 * error and no tokens.
 */
#include "platform/expr/lexer.h"

#include <charconv>
#include <cstdlib>

#include "platform/expr/errors.h"
#include "platform/text/text.h"

namespace keldora::platform::expr {

// The cast matters where char is signed: a byte of 0xC0 or more would be negative there and fail
// the last test. Bytes 0x80 to 0xBF cannot be part of a name.
bool is_name_start(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0xC0;
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// .T. .F. .Y. .N. .NULL. .AND. .OR. .NOT. at `i` (which holds the first dot), or End.
Tok dotted_word(std::string_view s, std::size_t i, std::size_t& length) {
  static const struct { std::string_view word; Tok tok; } kWords[] = {
      {".T.", Tok::True}, {".F.", Tok::False}, {".Y.", Tok::True}, {".N.", Tok::False},
      {".NULL.", Tok::Null}, {".AND.", Tok::And}, {".OR.", Tok::Or}, {".NOT.", Tok::Not}};
  for (const auto& w : kWords) {
    // Written as a subtraction, so `i` must not be beyond the end of `s`. `length` is set on a
    // match alone.
    if (s.size() - i < w.word.size()) continue;
    if (text::iequals(s.substr(i, w.word.size()), w.word)) {
      length = w.word.size();
      return w.tok;
    }
  }
  return Tok::End;
}

// A number: digits with an optional fraction and exponent; "1." reads as 1 unless a name follows
// the dot (1.AND. is the number 1 and .AND.).
std::size_t scan_number(std::string_view s, std::size_t i, double& value) {
  std::size_t j = i;
  while (j < s.size() && is_digit(s[j])) ++j;
  if (j < s.size() && s[j] == '.') {
    std::size_t ignored;
    // In "1.5" the dot belongs to the number. In "1.x" it is left unread, which gives the tokens
    // 1, Dot and x.
    if (dotted_word(s, j, ignored) == Tok::End && !(j + 1 < s.size() && is_name_start(s[j + 1]))) {
      ++j;
      while (j < s.size() && is_digit(s[j])) ++j;
    }
  }
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    // `k` looks ahead and `j` follows once a digit is found, so "2e" reads as 2 and leaves the e
    // to start a name.
    std::size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < s.size() && is_digit(s[k])) {
      while (k < s.size() && is_digit(s[k])) ++k;
      j = k;
    }
  }
  // strtod() needs a terminating zero, which a view does not promise; the copy also ends the
  // number exactly where this scan did.
  std::string digits(s.substr(i, j - i));
  value = std::strtod(digits.c_str(), nullptr);
  return j;
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  // After a name or ']' a '[' is an index, as in a[1] or a[1][2]; elsewhere it opens a text, as in
  // a = [x]. AND, OR, NOT and NULL have their own kinds, so a '[' after them opens a text too.
  auto previous_ends_operand = [&] {
    if (out.empty()) return false;
    Tok k = out.back().kind;
    return k == Tok::Ident || k == Tok::RBracket;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    Token t;
    t.position = i;
    auto single = [&](Tok k, std::size_t n = 1) {
      t.kind = k;
      i += n;
    };
    // The zero byte stands for "no next byte" and matches none of the operator tests below.
    char next = i + 1 < s.size() ? s[i + 1] : '\0';
    // Tested before the lone dot further down, so ".5" is one number and not Dot followed by 5.
    if (is_digit(c) || (c == '.' && is_digit(next))) {
      t.kind = Tok::Number;
      i = scan_number(s, i, t.number);
    } else if (is_name_start(c)) {
      std::size_t j = i;
      while (j < s.size() && is_name_char(s[j])) ++j;
      t.text = std::string(s.substr(i, j - i));
      i = j;
      // Word forms of the logical operators; NULL is the null value.
      if (text::iequals(t.text, "AND")) t.kind = Tok::And;
      else if (text::iequals(t.text, "OR")) t.kind = Tok::Or;
      else if (text::iequals(t.text, "NOT")) t.kind = Tok::Not;
      else if (text::iequals(t.text, "NULL")) t.kind = Tok::Null;
      else t.kind = Tok::Ident;
    } else if (c == '"' || c == '\'' || (c == '[' && !previous_ends_operand())) {
      // The first closing mark ends the text, with no escape for it: a text holding one kind of
      // quote is written between another kind.
      char close = c == '[' ? ']' : c;
      std::size_t end = s.find(close, i + 1);
      if (end == std::string_view::npos)
        return errors::syntax(text::lit("texto sem fim"), s);
      t.kind = Tok::String;
      t.text = std::string(s.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '{') {
      std::size_t end = s.find('}', i + 1);
      if (end == std::string_view::npos) return errors::syntax(text::lit("data sem fim"), s);
      t.kind = Tok::Date;
      // The content is kept unread; the parser interprets it and reports a bad date.
      t.text = std::string(s.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '.') {
      std::size_t length = 0;
      Tok word = dotted_word(s, i, length);
      if (word != Tok::End) single(word, length);
      else single(Tok::Dot);
    } else if (c == '&') {
      std::size_t j = i + 1;
      while (j < s.size() && is_name_char(s[j])) ++j;
      return make_error(text::lit("Macro sem variável de texto: ") + std::string(s.substr(i, j - i)), 12);
    } else {
      switch (c) {
        case '+': single(Tok::Plus); break;
        case '-': if (next == '>') single(Tok::Arrow, 2); else single(Tok::Minus); break;
        case '*': if (next == '*') single(Tok::Power, 2); else single(Tok::Star); break;
        case '/': single(Tok::Slash); break;
        case '%': single(Tok::Percent); break;
        case '^': single(Tok::Power); break;
        case '=': if (next == '=') single(Tok::ExactEqual, 2); else single(Tok::Equal); break;
        case '<':
          if (next == '>') single(Tok::NotEqual, 2);
          else if (next == '=') single(Tok::LessEqual, 2);
          else single(Tok::Less);
          break;
        case '>': if (next == '=') single(Tok::GreaterEqual, 2); else single(Tok::Greater); break;
        case '!': if (next == '=') single(Tok::NotEqual, 2); else single(Tok::Not); break;
        case '#': single(Tok::NotEqual); break;
        case '$': single(Tok::Dollar); break;
        case '(': single(Tok::LParen); break;
        case ')': single(Tok::RParen); break;
        case '[': single(Tok::LBracket); break;
        case ']': single(Tok::RBracket); break;
        case ',': single(Tok::Comma); break;
        case '@': single(Tok::At); break;
        default:
          return errors::syntax(text::lit("caractere inesperado '") + std::string(1, c) + "'", s);
      }
    }
    out.push_back(std::move(t));
  }
  // The closing Tok::End is there even for blank input. The parser relies on it: its lookahead
  // stops at the last token, and a list of size 1 means an empty expression.
  Token end;
  end.position = s.size();
  out.push_back(end);
  return out;
}

}  // namespace keldora::platform::expr
