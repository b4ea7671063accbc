/*
 * Turns expression text into a tree of Nodes by recursive descent. compile() gets the tokens from
 * the lexer, and Parser::parse() takes them through one method for each level of precedence, from
 * OR, the loosest, down to primary(). These methods share pos_, the next unread token, and depth_,
 * the current nesting, and they never step back. The first error ends the parse and is handed up
 * to the caller. Built-in functions are looked up and their argument counts checked here, and date
 * literals are read, so those mistakes show before evaluation.
 */
#include <algorithm>
#include <charconv>

#include "platform/expr/ast.h"
#include "platform/expr/errors.h"
#include "platform/expr/functions.h"
#include "platform/expr/lexer.h"
#include "platform/text/text.h"
#include "platform/value/date.h"

namespace keldora::platform::expr {

namespace {

using NodePtr = std::unique_ptr<Node>;

NodePtr make(Node::Kind kind) {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  return n;
}

// Children raise their parent's height; evaluation and destruction recurse that deep.
void add_child(Node& parent, NodePtr child) {
  parent.height = std::max(parent.height, child->height + 1);
  parent.args.push_back(std::move(child));
}

NodePtr constant(Value v) {
  auto n = make(Node::Kind::Constant);
  n->constant = std::move(v);
  return n;
}

// Reads the parts of a date literal, left to right.
class DateReader {
 public:
  // Holds a view, so the text must outlive the reader. A read that fails leaves i_ where it was,
  // which lets the caller try another form at the same place.
  explicit DateReader(std::string_view s) : s_(s) {}
  bool number(int& out) {
    // At most 9 digits are taken, so the value fits an int. The rest of a longer run stays unread
    // and makes the literal fail at the next separator or at done().
    std::size_t j = i_;
    while (j < s_.size() && j - i_ < 9 && s_[j] >= '0' && s_[j] <= '9') ++j;
    if (j == i_) return false;
    std::from_chars(s_.data() + i_, s_.data() + j, out);
    i_ = j;
    return true;
  }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  bool blanks() {
    std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    return i_ > start;
  }
  bool word(std::string_view w) {
    if (!text::iequals(s_.substr(i_, w.size()), w)) return false;
    i_ += w.size();
    return true;
  }
  bool done() const { return i_ == s_.size(); }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// {^2026-12-21}, {^2026-12-21 10:30:00}, {21/12/2026}, {21/12/2026 10:30 PM}, {} and {//}.
std::optional<Value> read_date_literal(std::string_view raw) {
  std::string_view s = text::trim(raw);
  // Nothing but blanks and separators is an empty value, and a ':' among them makes it an empty
  // datetime instead of an empty date.
  if (s.find_first_not_of(" /-.:^") == std::string_view::npos) {
    if (s.find(':') != std::string_view::npos) return Value(DateTime());
    return Value(Date());
  }
  DateReader r(s);
  // Time parts that are not written stay 0, so 10:30 means 10:30:00.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (r.take('^')) {
    if (!r.number(y)) return std::nullopt;
    // The separator found after the year must come again after the month: 2026-12-21 is read,
    // 2026-12/21 is refused.
    char sep = 0;
    for (char c : {'-', '/', '.'})
      if (!sep && r.take(c)) sep = c;
    if (!sep || !r.number(mo) || !r.take(sep) || !r.number(d)) return std::nullopt;
  } else if (!r.number(d) || !r.take('/') || !r.number(mo) || !r.take('/') || !r.number(y)) {
    return std::nullopt;
  }
  bool has_time = false;
  // The time needs a blank before it, and the hour alone is enough. Minutes and seconds are each
  // read only after their colon.
  if (r.blanks() && r.number(h)) {
    has_time = true;
    if (r.take(':') && r.number(mi) && r.take(':')) r.number(sec);
    r.blanks();
    // 10 PM becomes 22 and 12 PM stays 12; 12 AM becomes 0.
    if (r.word("PM")) h += h < 12 ? 12 : 0;
    else if (r.word("AM") && h == 12) h = 0;
  }
  r.blanks();
  // Text left over, such as a third word, makes the whole literal invalid.
  if (!r.done()) return std::nullopt;
  if (has_time) {
    // Ranges are not tested in this function; a date or time that from_parts() or from_ymd() does
    // not give makes the literal invalid.
    auto t = DateTime::from_parts(y, mo, d, h, mi, sec);
    if (!t) return std::nullopt;
    return Value(*t);
  }
  auto date = Date::from_ymd(y, mo, d);
  if (!date) return std::nullopt;
  return Value(*date);
}

}  // namespace

// Parses one text, once: pos_ only moves forward and parse() moves the tree out. The token list
// must hold at least the closing Tok::End, because peek() falls back on the last token.
class Parser {
 public:
  Parser(std::string_view source, std::vector<Token> tokens) : source_(source), t_(std::move(tokens)) {}

  Result<Expression> parse() {
    auto root = expression();
    if (!root) return root.error();
    // expression() stops at the first token it cannot use, so "1 2" gets here with the 2 unread.
    if (peek().kind != Tok::End) return fail(text::lit("símbolo inesperado"));
    Expression e;
    // The tree is const from here on, so copies of the Expression can share it.
    e.root_ = std::shared_ptr<const Node>(std::move(*root));
    // source_ is a view of the caller's text; the Expression needs a copy of its own.
    e.text_ = std::string(source_);
    return e;
  }

 private:
  using R = Result<NodePtr>;

  // Looking beyond the end gives Tok::End again, so peek(1) needs no check by the caller.
  const Token& peek(std::size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  bool accept(Tok k) {
    if (peek().kind != k) return false;
    ++pos_;
    return true;
  }
  Error fail(std::string detail) const {
    // The position reported is that of the next unread token, counted from 1. At the end of the
    // text the given detail is replaced, as what is wrong there is that something is missing.
    const Token& t = peek();
    if (t.kind == Tok::End) detail = text::lit("expressão incompleta");
    return errors::syntax(detail + text::lit(" na posição ") + std::to_string(t.position + 1), source_);
  }

  // The nesting depth is bounded so that no text can exhaust the stack.
  struct Depth {
    Parser& p;
    // Counting in the constructor and destructor keeps depth_ right on each early return.
    explicit Depth(Parser& parser) : p(parser) { ++p.depth_; }
    ~Depth() { --p.depth_; }
  };
  // Limits how deep the parser itself recurses, through parentheses, arguments, NOT and signs.
  static constexpr int kMaxDepth = 200;
  // Limits trees that grow without recursion: in 1+1+1+... the loop adds a level on the left for
  // each operator while depth_ stays the same.
  static constexpr int kMaxHeight = 1000;
  Error too_deep() const { return fail(text::lit("expressão aninhada demais")); }

  R expression() {
    Depth guard(*this);
    if (depth_ > kMaxDepth) return fail(text::lit("expressão aninhada demais"));
    return disjunction();
  }

  // Parses a chain of operators of equal rank, where `operand` is the next tighter level. The tree
  // built so far becomes the left child of each new node, so 10-4-3 is (10-4)-3. A token not in
  // `ops` is left unread for the caller.
  R binary_chain(R (Parser::*operand)(), std::initializer_list<std::pair<Tok, Op>> ops) {
    auto left = (this->*operand)();
    if (!left) return left;
    for (;;) {
      const Op* op = nullptr;
      for (const auto& [tok, o] : ops)
        if (peek().kind == tok) op = &o;
      if (!op) return left;
      Op chosen = *op;
      ++pos_;
      auto right = (this->*operand)();
      if (!right) return right;
      auto n = make(Node::Kind::Binary);
      n->op = chosen;
      add_child(*n, std::move(*left));
      add_child(*n, std::move(*right));
      left = std::move(n);
      if ((*left)->height > kMaxHeight) return too_deep();
    }
  }

  // Works like binary_chain() for a single token, but the operator is told by the node's kind and
  // op is not set.
  R logical_chain(R (Parser::*operand)(), Tok tok, Node::Kind kind) {
    auto left = (this->*operand)();
    if (!left) return left;
    while (accept(tok)) {
      auto right = (this->*operand)();
      if (!right) return right;
      auto n = make(kind);
      add_child(*n, std::move(*left));
      add_child(*n, std::move(*right));
      left = std::move(n);
      if ((*left)->height > kMaxHeight) return too_deep();
    }
    return left;
  }

  // AND is the operand level of OR, so a OR b AND c is a OR (b AND c).
  R disjunction() { return logical_chain(&Parser::conjunction, Tok::Or, Node::Kind::Or); }
  R conjunction() { return logical_chain(&Parser::negation, Tok::And, Node::Kind::And); }

  R negation() {
    if (accept(Tok::Not)) {
      // negation() calls itself without passing through expression(), so it has to count its own
      // depth.
      Depth guard(*this);
      if (depth_ > kMaxDepth) return fail(text::lit("expressão aninhada demais"));
      auto operand = negation();
      if (!operand) return operand;
      auto n = make(Node::Kind::Not);
      add_child(*n, std::move(*operand));
      return n;
    }
    // Relations are read below NOT, so NOT a = b means NOT (a = b).
    return relation();
  }

  R relation() {
    // All relations share one rank and group from the left: a < b = c is (a < b) = c.
    return binary_chain(&Parser::sum, {{Tok::Equal, Op::Equal},
                                       {Tok::ExactEqual, Op::ExactEqual},
                                       {Tok::NotEqual, Op::NotEqual},
                                       {Tok::Less, Op::Less},
                                       {Tok::Greater, Op::Greater},
                                       {Tok::LessEqual, Op::LessEqual},
                                       {Tok::GreaterEqual, Op::GreaterEqual},
                                       {Tok::Dollar, Op::Contains}});
  }
  R sum() { return binary_chain(&Parser::product, {{Tok::Plus, Op::Add}, {Tok::Minus, Op::Subtract}}); }
  R product() {
    return binary_chain(&Parser::signed_operand,
                        {{Tok::Star, Op::Multiply}, {Tok::Slash, Op::Divide}, {Tok::Percent, Op::Modulo}});
  }

  // A sign binds tighter than * and looser than a power: -2^2 is -(2^2), and -2*3 is (-2)*3.
  R signed_operand() {
    if (peek().kind == Tok::Minus || peek().kind == Tok::Plus) {
      Op op = peek().kind == Tok::Minus ? Op::Negate : Op::Plus;
      ++pos_;
      Depth guard(*this);
      if (depth_ > kMaxDepth) return fail(text::lit("expressão aninhada demais"));
      auto operand = signed_operand();
      if (!operand) return operand;
      auto n = make(Node::Kind::Unary);
      n->op = op;
      add_child(*n, std::move(*operand));
      return n;
    }
    return power();
  }

  R power() {
    auto left = postfix();
    if (!left) return left;
    // Powers group from the left: 2^3^2 is (2^3)^2, which is 64.
    while (accept(Tok::Power)) {
      auto right = signed_operand_of_power();
      if (!right) return right;
      auto n = make(Node::Kind::Binary);
      n->op = Op::Power;
      add_child(*n, std::move(*left));
      add_child(*n, std::move(*right));
      left = std::move(n);
      if ((*left)->height > kMaxHeight) return too_deep();
    }
    return left;
  }

  // Allows a sign after the operator, as in 2^-1. It ends in postfix() and not in power(), so the
  // sign covers one operand: 2^-1^2 is (2^-1)^2.
  R signed_operand_of_power() {
    if (peek().kind == Tok::Minus || peek().kind == Tok::Plus) {
      Op op = peek().kind == Tok::Minus ? Op::Negate : Op::Plus;
      ++pos_;
      Depth guard(*this);
      if (depth_ > kMaxDepth) return fail(text::lit("expressão aninhada demais"));
      auto operand = signed_operand_of_power();
      if (!operand) return operand;
      auto n = make(Node::Kind::Unary);
      n->op = op;
      add_child(*n, std::move(*operand));
      return n;
    }
    return postfix();
  }

  // Arguments of a call up to the closing token; @name passes by reference, an empty place is
  // an omitted argument.
  Result<bool> arguments(Node& call, Tok close) {
    if (accept(close)) return true;
    for (;;) {
      if (peek().kind == Tok::Comma || peek().kind == close) {
        // The false is a placeholder that keeps args and modes in step; the mode tells it from a
        // real argument. A comma before the closing token counts as well: f(1,) has two arguments,
        // the second omitted.
        call.args.push_back(constant(Value(false)));
        call.modes.push_back(ArgMode::Omitted);
      } else if (accept(Tok::At)) {
        // Reads a postfix only, so an operator after the name, as in @a + 1, fails where a comma
        // or the closing token is expected.
        auto target = postfix();
        if (!target) return target.error();
        if (!assignable_node(**target)) return fail(text::lit("@ pede o nome de uma variável"));
        call.args.push_back(std::move(*target));
        call.modes.push_back(ArgMode::Reference);
      } else {
        auto arg = expression();
        if (!arg) return arg.error();
        call.args.push_back(std::move(*arg));
        call.modes.push_back(ArgMode::Value);
      }
      if (accept(close)) return true;
      if (!accept(Tok::Comma)) return fail(text::lit("falta ',' ou o fechamento da lista"));
    }
  }

  // Takes the members, method calls and fields that follow an operand, from left to right: in
  // a.b(1).c the tree so far becomes the child of each new node.
  R postfix() {
    auto base = primary();
    if (!base) return base;
    NodePtr node = std::move(*base);
    for (;;) {
      // A dot with no name after it is not consumed here, and is reported by whichever caller
      // finds it unexpected.
      if (peek().kind == Tok::Dot && peek(1).kind == Tok::Ident) {
        ++pos_;
        // The reference stays valid because t_ does not change during the parse.
        const Token& member = t_[pos_++];
        if (accept(Tok::LParen)) {
          auto call = make(Node::Kind::Method);
          call->name = text::upper(member.text);
          call->spelled = member.text;
          // The object is args[0] of a method node, and its own entry in modes keeps the two lists
          // aligned: a.b(1) has the arguments a and 1.
          add_child(*call, std::move(node));
          call->modes.push_back(ArgMode::Value);
          auto ok = arguments(*call, Tok::RParen);
          if (!ok) return ok.error();
          node = std::move(call);
        } else {
          auto m = make(Node::Kind::Member);
          m->name = text::upper(member.text);
          m->spelled = member.text;
          // m.name is always a memory variable.
          if (node->kind == Node::Kind::Name && node->name == "M") {
            m->kind = Node::Kind::Variable;
          } else {
            add_child(*m, std::move(node));
          }
          node = std::move(m);
        }
        if (node->height > kMaxHeight) return too_deep();
        continue;
      }
      // The arrow is accepted only after a plain name; after a call or an index it is left unread.
      if (peek().kind == Tok::Arrow && node->kind == Node::Kind::Name && peek(1).kind == Tok::Ident) {
        ++pos_;
        const Token& field = t_[pos_++];
        auto f = make(Node::Kind::Field);
        f->alias = node->name;
        f->name = text::upper(field.text);
        f->spelled = node->spelled + "->" + field.text;
        // M->x names a memory variable just as M.x does, and is spelled without the prefix.
        if (node->name == "M") {
          f->kind = Node::Kind::Variable;
          f->spelled = field.text;
        }
        node = std::move(f);
        if (node->height > kMaxHeight) return too_deep();
        continue;
      }
      return node;
    }
  }

  R primary() {
    const Token& t = peek();
    switch (t.kind) {
      case Tok::Number: ++pos_; return constant(Value(t.number));
      case Tok::String: ++pos_; return constant(Value(t.text));
      case Tok::True: ++pos_; return constant(Value(true));
      case Tok::False: ++pos_; return constant(Value(false));
      case Tok::Null: ++pos_; return constant(Value::null());
      case Tok::Date: {
        ++pos_;
        auto v = read_date_literal(t.text);
        // The date token is already consumed, so fail() would point at the token after it.
        if (!v) return make_error(text::lit("Data inválida: {") + t.text + "}", 2034);
        return constant(std::move(*v));
      }
      case Tok::LParen: {
        ++pos_;
        auto inner = expression();
        if (!inner) return inner;
        if (!accept(Tok::RParen)) return fail(text::lit("falta ')'"));
        // Parentheses leave no node behind: the grouping shows in the shape of the tree alone.
        return inner;
      }
      case Tok::Ident: return name();
      default: return fail(text::lit("símbolo inesperado"));
    }
  }

  R name() {
    const Token& t = t_[pos_++];
    // The upper-case name is for lookup; `spelled` keeps the name as the user wrote it.
    std::string upper = text::upper(t.text);
    if (accept(Tok::LParen)) {
      if (upper == "IIF") {
        auto n = make(Node::Kind::Iif);
        n->name = upper;
        n->spelled = t.text;
        auto ok = arguments(*n, Tok::RParen);
        if (!ok) return ok.error();
        // Omitted places count, so IIF(a,,b) passes this test.
        if (n->args.size() != 3) return fail(text::lit("IIF() pede três argumentos"));
        return n;
      }
      auto n = make(Node::Kind::Call);
      n->name = upper;
      n->spelled = t.text;
      // nullptr is no error here: the call may be an array element in parentheses, so the argument
      // counts are checked for built-ins alone.
      n->builtin = find_builtin(upper);
      auto ok = arguments(*n, Tok::RParen);
      if (!ok) return ok.error();
      if (n->builtin) {
        n->foldable = is_pure(*n->builtin);
        // Each argument must be a constant passed by value. The mode test rules out omitted ones,
        // whose placeholder is a constant too. In ABS(-1) the argument is a Unary node, so that
        // call is not marked foldable.
        for (std::size_t i = 0; i < n->args.size(); ++i)
          n->foldable = n->foldable && n->modes[i] == ArgMode::Value && n->args[i]->kind == Node::Kind::Constant;
        int count = static_cast<int>(n->args.size());
        if (count < n->builtin->min_args)
          return make_error(text::lit("Faltam argumentos em ") + t.text + "()", 1229);
        if (n->builtin->max_args >= 0 && count > n->builtin->max_args)
          return make_error(text::lit("Argumentos demais em ") + t.text + "()", 1230);
      }
      return n;
    }
    if (accept(Tok::LBracket)) {
      auto n = make(Node::Kind::Index);
      n->name = upper;
      n->spelled = t.text;
      auto ok = arguments(*n, Tok::RBracket);
      if (!ok) return ok.error();
      // An index has one or two subscripts; a[] is refused.
      if (n->args.empty() || n->args.size() > 2) return fail(text::lit("índice de vetor inválido"));
      return n;
    }
    auto n = make(Node::Kind::Name);
    n->name = std::move(upper);
    n->spelled = t.text;
    return n;
  }

 public:
  // Shared by the check on @ arguments and by Expression::assignable(), which is why it is static
  // and public.
  static bool assignable_node(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Name:
      case Node::Kind::Variable:
      case Node::Kind::Member:
      case Node::Kind::Index:
        return true;
      case Node::Kind::Call:
        return !n.builtin;  // an array element written with parentheses
      default:
        return false;
    }
  }

 private:
  // A view of the text given to compile(), used for error messages and copied at the end of
  // parse().
  std::string_view source_;
  std::vector<Token> t_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// An Expression without a tree is neither assignable nor a call.
bool Expression::assignable() const { return root_ && Parser::assignable_node(*root_); }

bool Expression::is_call() const {
  // IIF() has its own node kind and does not count as a call here.
  return root_ && (root_->kind == Node::Kind::Call || root_->kind == Node::Kind::Method);
}

Result<Expression> compile(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens) return tokens.error();
  // One token means the closing Tok::End alone, so the text is empty or blank.
  if (tokens->size() == 1) return errors::syntax(text::lit("expressão vazia"), text);
  return Parser(text, std::move(*tokens)).parse();
}

}  // namespace keldora::platform::expr
