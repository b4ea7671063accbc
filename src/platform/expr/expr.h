#pragma once
// The suite's expression language: compile a text once into a tree bound to nothing, then
// evaluate it as often as needed against a session (variables, fields through DataAccess,
// routines of the registry, objects).
//
//   auto e = expr::compile("PADL(ALLTRIM(STR(qtd)), 5, \"0\")");
//   if (!e) ... e.error().message ...
//   Result<Value> v = expr::evaluate(*e, session);
//
// Texts are Windows-1252. `&name` and `&name.` splice the text of a variable into a line before
// it is read; splice() does that, and Line does splice + compile with a cache for lines that are
// evaluated many times (label layouts, hooks). Errors carry the runtime's error number in
// Error::code (10 syntax, 12 unknown variable, 1 unknown routine, 11 wrong argument, 1229 and
// 1230 too few and too many arguments, 107 type mismatch, 31 subscript, 1307 division by zero,
// 1925 unknown member, 13 unknown alias, 47 unknown field, 39 numeric overflow, 1903 text too
// long, 2034 invalid date).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/value/result.h"
#include "platform/value/value.h"

namespace keldora::platform {
class Session;
}

namespace keldora::platform::expr {

struct Node;

class Expression {
 public:
  Expression() = default;
  const std::string& text() const { return text_; }
  const Node* root() const { return root_.get(); }
  // A plain name (or alias.name, array element, member chain) that a statement may assign to.
  bool assignable() const;
  // A call of a function, routine or method (which a statement may run alone for its effect).
  bool is_call() const;

 private:
  friend Result<Expression> compile(std::string_view text);
  friend class Parser;
  std::shared_ptr<const Node> root_;
  std::string text_;
};

// Reads one whole expression; anything left over is a syntax error.
Result<Expression> compile(std::string_view text);
Result<Value> evaluate(const Expression& expression, Session& session);
// evaluate() into a value the caller holds (statements that run many times).
Result<void> evaluate_into(const Expression& expression, Session& session, Value& out);
// compile + evaluate of a text after & splicing (EVALUATE(), TYPE(), one-off callers).
Result<Value> evaluate_text(Session& session, std::string_view text);
// Assigns to the place an assignable expression names (variable, array element, member).
Result<void> assign(const Expression& target, Session& session, Value value);

// Replaces every &name and &name. whose name is a text variable by that text. A & that names no
// text variable stays as it is (so "A&B" inside a text is untouched). `&&` is left alone.
std::string splice(Session& session, std::string_view line);
bool has_macro(std::string_view line);

// One line of a layout or hook: compiled once, or once per distinct spliced text when it holds
// & references.
class Line {
 public:
  explicit Line(std::string text) : text_(std::move(text)), macro_(has_macro(text_)) {}
  Result<Value> evaluate(Session& session);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool macro_;
  std::optional<Expression> fixed_;                        // a line without macros
  std::unordered_map<std::string, Expression> compiled_;  // spliced text -> expression
};

// The longest text an evaluation in this session may build: the runtime's 16,777,184 bytes unless
// lowered (for layouts from an untrusted source, or a fuzzer), down to 4096 at least.
void set_text_limit(Session& session, std::size_t bytes);

// The text a value shows as on the command line and in `?`: texts as they are, .T./.F., .NULL.,
// numbers as the shortest decimal that reads back to the same value (no exponent below 10^15),
// dates dd/mm/yyyy, datetimes dd/mm/yyyy hh:mm:ss, objects as (Object).
std::string display(const Value& value);

}  // namespace keldora::platform::expr
