// The key expressions a table can carry without the expression language: field names (also
// alias.field), `+` of text parts, UPPER(), LOWER(), ALLTRIM(), STR(), DTOS(), text literals,
// and .T./.F. as conditions. A null goes through each of them as a null, as in the language.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/tables/table.h"
#include "platform/text/text.h"

namespace keldora::platform::tables {

namespace {

// Recursive descent over the expression text: parse() calls sum(), sum() joins what term()
// returns, and a call's arguments go back through sum(), so calls nest. The result is a closure
// tree, not a value: the text is read once and the closures are run later against a Table. Syntax
// errors therefore show up while parsing, and operand types are checked only on evaluation.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<KeyFunction> parse() {
    auto f = sum();
    if (!f) return f;
    skip();
    // A complete expression may be followed by blanks only: `refer cod` stops after `refer` and is
    // refused here instead of losing its second half.
    if (p_ != s_.size()) return fail();
    return f;
  }

 private:
  Error fail() const { return make_error(text::lit("Expressão de chave não reconhecida: ") + std::string(s_), 10); }
  void skip() { while (p_ < s_.size() && s_[p_] == ' ') ++p_; }
  bool eat(char c) {
    skip();
    if (p_ < s_.size() && s_[p_] == c) { ++p_; return true; }
    return false;
  }

  Result<KeyFunction> sum() {
    auto left = term();
    if (!left) return left;
    KeyFunction f = *left;
    // Chains group to the left: `a + b + c` becomes (a + b) + c, each turn wrapping the closure
    // built so far.
    while (eat('+')) {
      auto right = term();
      if (!right) return right;
      // The operands are copied because `f` is overwritten on the next line; capturing it by
      // reference would make the sum call itself.
      KeyFunction a = f, b = *right;
      f = [a, b](const Table& t) -> Result<Value> {
        auto x = a(t);
        if (!x) return x;
        auto y = b(t);
        if (!y) return y;
        // Both sides have already been evaluated, so an error on the right wins over a null on the
        // left, while a null wins over a type mismatch.
        if (x->is_null() || y->is_null()) return Value::null();  // as the language does
        if (x->is_text() && y->is_text()) return Value(x->text() + y->text());
        if (x->is_number() && y->is_number()) return Value(x->number() + y->number());
        return make_error(text::lit("Tipos de operador e operando incompatíveis"), 107);
      };
    }
    return f;
  }

  Result<KeyFunction> term() {
    skip();
    if (p_ >= s_.size()) return fail();
    char c = s_[p_];
    if (c == '"' || c == '\'' || c == '[') {
      // A literal ends at the first closing mark and has no escape, so a text containing one kind
      // of quote has to be written with another kind or in brackets.
      char close = c == '[' ? ']' : c;
      std::size_t end = s_.find(close, p_ + 1);
      if (end == std::string_view::npos) return fail();
      std::string lit(s_.substr(p_ + 1, end - p_ - 1));
      p_ = end + 1;
      return KeyFunction([lit](const Table&) -> Result<Value> { return Value(lit); });
    }
    // Letters, digits, underscores and dots are taken as one token, so `.T.`, `alias.field` and
    // `1.5` each arrive whole and are told apart below. A character outside that set, such as a
    // stray `)`, leaves the token empty and fails.
    std::size_t b = p_;
    while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_' || s_[p_] == '.')) ++p_;
    std::string name = text::upper(s_.substr(b, p_ - b));
    if (name.empty()) return fail();
    if (name == ".T." || name == ".F.") {
      bool v = name == ".T.";
      return KeyFunction([v](const Table&) -> Result<Value> { return Value(v); });
    }
    if (eat('(')) {
      std::vector<KeyFunction> args;
      // The empty list is tested first because sum() needs at least one term; the functions then
      // check their own argument counts.
      if (!eat(')')) {
        do {
          auto a = sum();
          if (!a) return a;
          args.push_back(*a);
        } while (eat(','));
        if (!eat(')')) return fail();
      }
      return function(name, std::move(args));
    }
    if (std::isdigit(static_cast<unsigned char>(name[0]))) {
      double n = std::atof(name.c_str());
      return KeyFunction([n](const Table&) -> Result<Value> { return Value(n); });
    }
    // The alias is dropped: `cli.refer` reads REFER from whatever Table is passed on evaluation.
    // The field's existence is not checked while parsing.
    if (auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    return KeyFunction([name](const Table& t) { return t.get(name); });
  }

  Result<KeyFunction> function(const std::string& name, std::vector<KeyFunction> args) {
    // Shared shell of the one-argument text functions: it passes errors and nulls through
    // unchanged and applies `op` to text only. The argument is copied out of `args`, which is gone
    // by the time the closure runs.
    auto text_fn = [&](auto op) -> Result<KeyFunction> {
      if (args.size() != 1) return fail();
      KeyFunction a = args[0];
      return KeyFunction([a, op](const Table& t) -> Result<Value> {
        auto v = a(t);
        if (!v || v->is_null()) return v;
        if (!v->is_text()) return make_error(text::lit("Valor, tipo ou número de argumentos da função inválido"), 11);
        return Value(op(v->text()));
      });
    };
    if (name == "UPPER") return text_fn([](const std::string& s) { return text::upper(s); });
    if (name == "LOWER") return text_fn([](const std::string& s) { return text::lower(s); });
    if (name == "ALLTRIM") return text_fn([](const std::string& s) { return std::string(text::trim(s)); });
    if (name == "DTOS") {
      if (args.size() != 1) return fail();
      KeyFunction a = args[0];
      return KeyFunction([a](const Table& t) -> Result<Value> {
        auto v = a(t);
        if (!v || v->is_null()) return v;
        if (v->is_date()) return Value(v->date().to_dtos());
        if (v->is_datetime()) return Value(v->datetime().date().to_dtos());
        return make_error(text::lit("Valor, tipo ou número de argumentos da função inválido"), 11);
      });
    }
    if (name == "STR") {
      if (args.empty() || args.size() > 3) return fail();
      return KeyFunction([args](const Table& t) -> Result<Value> {
        // Defaults for omitted arguments: STR(x) is 10 wide with no decimals, so 42 comes out as
        // eight blanks and `42`. A null in any argument, width included, makes the result null.
        double parts[3] = {0, 10, 0};
        for (std::size_t i = 0; i < args.size(); ++i) {
          auto v = args[i](t);
          if (!v || v->is_null()) return v;
          if (!v->is_number()) return make_error(text::lit("Valor, tipo ou número de argumentos da função inválido"), 11);
          parts[i] = v->number();
        }
        int width = static_cast<int>(parts[1]), dec = static_cast<int>(parts[2]);
        if (width < 1 || width > 255) return make_error(text::lit("Valor, tipo ou número de argumentos da função inválido"), 11);
        char buf[300];
        int n = std::snprintf(buf, sizeof buf, "%*.*f", width, dec, parts[0]);
        // snprintf returns the length the full text needs, even when the buffer cut it.
        // STR(12345.6, 5, 1) needs 7 characters and gives `*****`; a text that passes this test
        // has at most 255 characters and fits the buffer whole.
        if (n > width) return Value(std::string(static_cast<std::size_t>(width), '*'));
        return Value(std::string(buf));
      });
    }
    return fail();
  }

  // A view of the caller's text, needed only until parse() returns, because the closures keep
  // copies of names and literals.
  std::string_view s_;
  std::size_t p_ = 0;
};

}  // namespace

const ExpressionCompiler& default_compiler() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // usable.
  static const ExpressionCompiler compiler{
      [](std::string_view text) { return Parser(text).parse(); },
      [](std::string_view text) -> Result<RecordPredicate> {
        // Conditions use the same grammar as keys. Whether the result is logical is known only on
        // evaluation, so a text key given as a condition compiles and then yields error 107.
        auto key = Parser(text).parse();
        if (!key) return key.error();
        KeyFunction f = *key;
        return RecordPredicate([f](const Table& t) -> Result<bool> {
          auto v = f(t);
          if (!v) return v.error();
          if (!v->is_logical()) return make_error(text::lit("Tipos de operador e operando incompatíveis"), 107);
          return v->logical();
        });
      }};
  return compiler;
}

}  // namespace keldora::platform::tables
