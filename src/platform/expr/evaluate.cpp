/*
 * Walks compiled expression trees and works out their values, or assigns through them, for one
 * session. The public entry points build a short-lived Evaluator, whose eval_into() handles the
 * frequent node kinds in place and hands the rest to eval(), which hands those frequent kinds
 * back. Failures travel as Result values or, on the in-place path, as false with the error kept in
 * the Evaluator. Lookups, folded constants and argument slots are kept in the nodes themselves, so
 * one tree must not be evaluated by two threads at once, and a node entered again while busy needs
 * other storage.
 */
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <new>
#include <span>

#include "platform/expr/ast.h"
#include "platform/expr/environment.h"
#include "platform/expr/errors.h"
#include "platform/expr/functions.h"
#include "platform/expr/numbers.h"
#include "platform/expr/operators.h"
#include "platform/session/session.h"
#include "platform/text/text.h"
#include "platform/value/currency.h"

namespace keldora::platform::expr {

// The settings are read on the first call for a session and the marks then stay in its extension,
// so a later change of the settings is not seen here. A setting that is not exactly one byte long,
// such as an empty one or a multi-byte character, leaves the default in place.
NumberMarks& number_marks(Session& session) {
  auto& marks = session.extension<NumberMarks>();
  if (!marks.loaded) {
    auto point = session.settings().get("ambiente", "ponto");
    auto separator = session.settings().get("ambiente", "separador");
    if (point && point->size() == 1) marks.point = (*point)[0];
    if (separator && separator->size() == 1) marks.separator = (*separator)[0];
    marks.loaded = true;
  }
  return marks;
}

namespace {

using R = Result<Value>;

const char* op_text(Op op) {
  switch (op) {
    case Op::Add: return "+";
    case Op::Subtract: return "-";
    case Op::Multiply: return "*";
    case Op::Divide: return "/";
    case Op::Modulo: return "%";
    case Op::Power: return "^";
    case Op::Equal: return "=";
    case Op::ExactEqual: return "==";
    case Op::NotEqual: return "<>";
    case Op::Less: return "<";
    case Op::Greater: return ">";
    case Op::LessEqual: return "<=";
    case Op::GreaterEqual: return ">=";
    case Op::Contains: return "$";
    case Op::Negate: return "-";
    case Op::Plus: return "+";
  }
  return "?";
}

// Turns an infinite or undefined result into error 39, so that arithmetic never hands on a number
// that is not finite. Both 10 ^ 400 and (-8) ^ 0.5 end here.
R checked(double n) {
  if (!std::isfinite(n)) return make_error(text::lit("Estouro numérico"), 39);
  return Value(n);
}

// The difference of the days and that of the times of day are added with their signs: from
// 23:59:59 to 00:00:01 of the next day is 86400 + (1000 - 86399000) / 1000 = 2 seconds.
double seconds_between(const DateTime& a, const DateTime& b) {
  double days = static_cast<double>(a.date().julian()) - static_cast<double>(b.date().julian());
  return days * 86400.0 + (a.milliseconds() - b.milliseconds()) / 1000.0;
}

DateTime as_datetime(const Value& v) { return v.is_date() ? DateTime(v.date(), 0) : v.datetime(); }

// Tries the operand kinds in turn and falls through to a type mismatch when no pair fits the
// operator. Null on either side wins over every check, including division by zero. The left side
// is taken by value so that the text branches can grow its storage and return it.
R arithmetic(Op op, Value a, const Value& b, EvalContext& c) {
  if (a.is_null() || b.is_null()) return Value::null();
  // Only + and - of two currencies stay in currency units; their other operations are worked out
  // as doubles below and give a plain number.
  if (a.is_currency() && b.is_currency() && (op == Op::Add || op == Op::Subtract)) {  // exact
    auto r = op == Op::Add ? currency_add(a.currency_units(), b.currency_units())
                           : currency_subtract(a.currency_units(), b.currency_units());
    if (!r) return make_error(text::lit("Estouro numérico"), 39);
    return Value::currency(*r);
  }
  if (a.is_number() && b.is_number()) {
    double x = a.number(), y = b.number();
    switch (op) {
      case Op::Add: return checked(x + y);
      case Op::Subtract: return checked(x - y);
      case Op::Multiply: return checked(x * y);
      case Op::Divide:
        if (y == 0) return errors::division_by_zero();
        return checked(x / y);
      case Op::Modulo:
        if (y == 0) return errors::division_by_zero();
        // The floor gives the result the sign of the divisor: -7 % 3 is -7 - 3 * (-3) = 2, and 7 %
        // -3 is 7 - (-3) * (-3) = -2. std::fmod would follow the dividend instead.
        return checked(x - y * std::floor(x / y));
      case Op::Power: return checked(std::pow(x, y));
      default: break;
    }
  }
  if (a.is_text() && b.is_text()) {
    // Checked before anything is appended, so the text never grows past the limit. The check comes
    // before the operator is looked at, so two long texts under * report the length and not the
    // mismatch.
    if (too_long(c, a.text().size() + b.text().size())) return text_too_long();
    if (op == Op::Add) {
      a.text() += b.text();
      return a;
    }
    // "ab  " - "cd" gives "abcd  ": the length is that of both texts together. A left side of
    // blanks only keeps nothing, so all its blanks follow the right side.
    if (op == Op::Subtract) {  // the left side's trailing blanks move to the end
      std::string& s = a.text();
      std::size_t kept = s.find_last_not_of(' ');
      kept = kept == std::string::npos ? 0 : kept + 1;
      std::size_t blanks = s.size() - kept;
      s.resize(kept);
      s += b.text();
      s.append(blanks, ' ');
      return a;
    }
  }
  // Days and seconds beyond some thousands of years cannot make a date.
  auto out_of_range = [] { return make_error(text::lit("Data ou hora fora dos limites"), 2034); };
  // These bounds also guard the cast in whole_days: converting a double that does not fit
  // std::int32_t is undefined, so the range must be tested before any date is moved.
  auto days_ok = [](double n) { return std::isfinite(n) && std::fabs(n) < 3e6; };
  auto seconds_ok = [](double n) { return std::isfinite(n) && std::fabs(n) < 2.5e11; };
  // The fraction is dropped toward zero, so a date plus 1.9 moves one day and a date plus -1.9
  // goes back one.
  auto whole_days = [](double n) { return static_cast<std::int32_t>(std::trunc(n)); };
  if ((a.is_date() || b.is_date()) && (a.is_number() || b.is_number()) &&
      !days_ok(a.is_number() ? a.number() : b.number()))
    return out_of_range();
  if ((a.is_datetime() || b.is_datetime()) && (a.is_number() || b.is_number()) &&
      !seconds_ok(a.is_number() ? a.number() : b.number()))
    return out_of_range();
  // A date moves by whole days and a datetime, further down, by seconds. Number - date has no
  // branch, nor has a date minus a datetime, so both end as type mismatches although order() can
  // compare the latter pair.
  if (a.is_date() && b.is_number() && (op == Op::Add || op == Op::Subtract))
    return Value(a.date().add_days(op == Op::Add ? whole_days(b.number()) : -whole_days(b.number())));
  if (a.is_number() && b.is_date() && op == Op::Add) return Value(b.date().add_days(whole_days(a.number())));
  if (a.is_date() && b.is_date() && op == Op::Subtract)
    return Value(static_cast<double>(a.date().julian() - b.date().julian()));
  if (a.is_datetime() && b.is_number() && (op == Op::Add || op == Op::Subtract))
    return Value(a.datetime().add_seconds(op == Op::Add ? b.number() : -b.number()));
  if (a.is_number() && b.is_datetime() && op == Op::Add) return Value(b.datetime().add_seconds(a.number()));
  if (a.is_datetime() && b.is_datetime() && op == Op::Subtract)
    return Value(seconds_between(a.datetime(), b.datetime()));
  return errors::type_mismatch(op_text(op));
}

}  // namespace

// <0, 0, >0; nullopt when the two cannot be compared.
std::optional<int> order(const Value& a, const Value& b) {
  // Needs only < from the type, so it serves numbers, dates, datetimes and logicals alike; for
  // logicals .F. comes before .T.
  auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (a.is_number() && b.is_number()) return sign(a.number(), b.number());
  if (a.is_text() && b.is_text()) return text::compare(a.text(), b.text());
  if (a.is_date() && b.is_date()) return sign(a.date(), b.date());
  // Reached when at least one side is a datetime; a plain date then counts as midnight of its day,
  // so it sorts before any later time of the same day.
  if ((a.is_date() || a.is_datetime()) && (b.is_date() || b.is_datetime()))
    return sign(as_datetime(a), as_datetime(b));
  if (a.is_logical() && b.is_logical()) return sign(a.logical(), b.logical());
  return std::nullopt;
}

// Null on either side gives null for every operator, before any type check. Texts and objects have
// their own rules for equality; what remains goes through order(), which also decides < and >
// between texts.
R comparison(Op op, const Value& a, const Value& b) {
  if (a.is_null() || b.is_null()) return Value::null();
  if (op == Op::Contains) {
    if (!a.is_text() || !b.is_text()) return errors::type_mismatch("$");
    // The left side is looked for inside the right one: "b" $ "abc" is true. An empty left side
    // answers false, although find() would report it at position 0.
    return Value(!a.text().empty() && b.text().find(a.text()) != std::string::npos);
  }
  if (a.is_object() && b.is_object() && (op == Op::Equal || op == Op::ExactEqual || op == Op::NotEqual))
    return Value((a.object() == b.object()) == (op != Op::NotEqual));
  if (a.is_text() && b.is_text()) {
    switch (op) {
      case Op::Equal: return Value(text::equal_as_far(a.text(), b.text()));
      case Op::ExactEqual: return Value(a.text() == b.text());
      case Op::NotEqual: return Value(!text::equal_as_far(a.text(), b.text()));
      default: break;
    }
  }
  auto o = order(a, b);
  if (!o) return errors::type_mismatch(op_text(op));
  switch (op) {
    case Op::Equal:
    case Op::ExactEqual: return Value(*o == 0);
    case Op::NotEqual: return Value(*o != 0);
    case Op::Less: return Value(*o < 0);
    case Op::Greater: return Value(*o > 0);
    case Op::LessEqual: return Value(*o <= 0);
    case Op::GreaterEqual: return Value(*o >= 0);
    default: return errors::type_mismatch(op_text(op));
  }
}

// The clamp keeps the limit at or above kMinTextLimit, which the shortcut in too_long() depends
// on.
void set_text_limit(Session& session, std::size_t bytes) {
  session.extension<TextLimit>().bytes = std::clamp(bytes, kMinTextLimit, kMaxText);
}

// Short texts pass without a look at the session, which is right only while no limit is below
// kMinTextLimit. The limit is read once per context, zero meaning not yet read, so a change made
// during an evaluation does not reach a context that has already read it.
bool too_long(EvalContext& c, std::size_t size) {
  if (size <= kMinTextLimit) return false;
  if (!c.max_text) c.max_text = c.session.extension<TextLimit>().bytes;
  return size > c.max_text;
}

Error text_too_long() {
  return make_error(text::lit("Texto longo demais"), 1903);
}

namespace {

Error not_an_array(std::string_view name) {
  return make_error(text::lit("A variável não é um vetor: ") + std::string(name), 232);
}

// The arguments of a built-in call on the stack, only as many as the call has.
class InlineArguments {
 public:
  static constexpr std::size_t kCapacity = 6;
  // The count must not exceed kCapacity; nothing here checks it, and eval_into() sends longer
  // calls elsewhere. The constructor builds exactly count_ values and the destructor ends exactly
  // those, the other slots staying raw bytes.
  explicit InlineArguments(std::size_t count) : count_(count) {
    for (std::size_t i = 0; i < count_; ++i) new (&slots_[i]) Value();
  }
  ~InlineArguments() {
    for (std::size_t i = 0; i < count_; ++i) std::launder(reinterpret_cast<Value*>(&slots_[i]))->~Value();
  }
  InlineArguments(const InlineArguments&) = delete;
  InlineArguments& operator=(const InlineArguments&) = delete;
  Value& operator[](std::size_t i) { return *std::launder(reinterpret_cast<Value*>(&slots_[i])); }
  std::span<const Value> span() { return {std::launder(reinterpret_cast<Value*>(&slots_[0])), count_}; }

 private:
  // The size and alignment are those of Value, so the slots lie one after another like an array of
  // Value, which span() relies on.
  struct alignas(Value) Slot {
    unsigned char bytes[sizeof(Value)];
  };
  Slot slots_[kCapacity];
  std::size_t count_;
};

// Marks a node's kept slots (Node::arguments) in use for as long as it lives.
class SlotsInUse {
 public:
  // The flag is cleared by the destructor, so early returns and exceptions release the node too.
  // Without that, later evaluations would keep taking the slower path with fresh storage.
  explicit SlotsInUse(const Node& n) : n_(n) { n_.arguments_busy = true; }
  ~SlotsInUse() { n_.arguments_busy = false; }
  SlotsInUse(const SlotsInUse&) = delete;
  SlotsInUse& operator=(const SlotsInUse&) = delete;

 private:
  const Node& n_;
};

// Evaluates or assigns one tree. eval_into() and eval() call each other, and this ends because
// every kind that eval() passes back is one that eval_into() finishes itself. A false or null
// pointer answer means that error_ holds the reason.
class Evaluator {
 public:
  // The engine is taken once as a plain pointer, so the session's slot must keep it alive until
  // the evaluation ends; a null pointer means that no name is a field.
  explicit Evaluator(Session& session)
      : c_{session, session.extension<DataAccessSlot>().access.get()} {}

  // The hot paths of label lines without a Result per node: evaluates into `out`; false when it
  // failed, the error then in error_.
  bool eval_into(const Node& n, Value& out) {
    switch (n.kind) {
      case Node::Kind::Constant: out = n.constant; return true;
      case Node::Kind::Name:
        // Fields are asked first because a bare name is a field of the current area before it is a
        // variable; without an engine or such a field the variable is read.
        if (c_.data && c_.data->cached_field("", n.name, n.field_cache, out)) return true;
        return read_variable(n, out);
      case Node::Kind::Variable: return read_variable(n, out);
      case Node::Kind::Call: {
        if (n.folded) {
          out = *n.folded;
          return true;
        }
        // What leaves here goes through eval() to call(): array elements, routines, calls with too
        // many arguments, and a foldable call that has yet to be worked out and kept.
        if (!n.builtin || n.foldable || n.args.size() > InlineArguments::kCapacity) break;
        if (!n.arguments_busy) return call_with_kept_arguments(n, out);
        return call_with_arguments_on_stack(n, out);
      }
      case Node::Kind::Binary: {
        // The left side goes into `out` (a chain of + appends there), or is read where it is when
        // it is a constant or a variable and working out the right side cannot change it.
        const Value* left = &out;
        // Both sides must be plain reads. In x + f() the routine could change or release x while
        // `left` still points at it, so there the left value is first copied into `out`.
        if (reads_only(*n.args[0]) && reads_only(*n.args[1])) {
          left = peek(*n.args[0], out);
          if (!left) return false;
        } else if (!eval_into(*n.args[0], out)) {
          return false;
        }
        // The right side is worked out in the node's own slot, where a text keeps its storage
        // from one evaluation to the next; in a fresh value when a routine that the right side
        // runs has come back to the same node.
        if (n.arguments_busy) {
          Value right_value;
          return operate(n, *left, right_value, out);
        }
        if (n.arguments.empty()) n.arguments.resize(1);
        bool done;
        {
          // The inner scope releases the slot before it is inspected below. The left side was
          // finished before this point, so only the right side and the operation can meet the node
          // busy.
          SlotsInUse in_use(n);
          done = operate(n, *left, n.arguments[0], out);
        }
        if (n.arguments[0].is_object()) n.arguments[0] = Value();  // an object is not kept alive here
        return done;
      }
      default: break;
    }
    return take(eval(n), out);
  }

  // Works out the right side of a binary node (into `scratch` unless it is read where it is) and
  // the operation into `out`, where the left side is or goes.
  bool operate(const Node& n, const Value& left, Value& scratch, Value& out) {
    const Value* right = peek(*n.args[1], scratch);
    if (!right) return false;
    // Relies on the order of Op: the comparison operators must stay together, from Equal through
    // Contains.
    if (n.op >= Op::Equal && n.op <= Op::Contains) return take(comparison(n.op, left, *right), out);
    if (plain_arithmetic(n.op, left, *right, out)) return true;
    // `left` may be a constant of the tree or a live variable, so it is copied before it is
    // changed. In a chain such as a + b + c only a is copied; b and c are appended to the same
    // text.
    if (&left != &out) out = left;
    // A text that would be too long is not appended here and goes on to arithmetic(), which
    // measures it again and returns the error.
    if (n.op == Op::Add && out.is_text() && right->is_text() &&
        !too_long(c_, out.text().size() + right->text().size())) {
      out.text() += right->text();
      return true;
    }
    return take(arithmetic(n.op, std::move(out), *right, c_), out);
  }

  // A built-in's call while its node's slots are in use further up (kept apart so that the
  // common path does not set up the stack room).
  [[gnu::noinline]] bool call_with_arguments_on_stack(const Node& n, Value& out) {
    InlineArguments args(n.args.size());
    for (std::size_t i = 0; i < n.args.size(); ++i)
      if (!eval_into(*n.args[i], args[i])) return false;
    return run_builtin(*n.builtin, args.span(), out);
  }

  // A built-in's call with the node's own argument slots, where its constant arguments already
  // are; an argument that runs a routine may come back to the same node, which then takes the
  // slots on the stack.
  bool call_with_kept_arguments(const Node& n, Value& out) {
    auto& args = n.arguments;
    // True only at the first call of a node that has arguments. Constants are copied once and
    // skipped by the loop below, so both tests of the kind must agree; the other slots keep their
    // last value and with it the storage.
    if (args.size() != n.args.size()) {
      args.assign(n.args.size(), Value());
      for (std::size_t i = 0; i < n.args.size(); ++i)
        if (n.args[i]->kind == Node::Kind::Constant) args[i] = n.args[i]->constant;
    }
    // Stays in force until the built-in has returned, since its body still reads these slots and
    // must not find them overwritten by a nested call of the same node.
    SlotsInUse in_use(n);
    for (std::size_t i = 0; i < n.args.size(); ++i)
      if (n.args[i]->kind != Node::Kind::Constant && !eval_into(*n.args[i], args[i])) return false;
    return run_builtin(*n.builtin, args, out);
  }

  // A built-in that can write goes straight into `out`; the others answer a value moved there.
  bool run_builtin(const Builtin& builtin, std::span<const Value> args, Value& out) {
    // A value answered by body() is moved into `out` and its error into error_; into() reports the
    // same failure through its own result.
    if (!builtin.into) return take(builtin.body(c_, args), out);
    auto done = builtin.into(c_, args, out);
    if (!done) {
      error_ = done.error();
      return false;
    }
    return true;
  }

  // + - * of two plain numbers whose result is finite; false leaves the rest (currencies,
  // overflow, other kinds) to arithmetic().
  static bool plain_arithmetic(Op op, const Value& left, const Value& right, Value& out) {
    // Division is left out because it needs the test for zero.
    if (op != Op::Add && op != Op::Subtract && op != Op::Multiply) return false;
    const double* x = left.plain_number();
    const double* y = right.plain_number();
    if (!x || !y) return false;
    double r = op == Op::Add ? *x + *y : op == Op::Subtract ? *x - *y : *x * *y;
    // `out` is untouched here, which matters because it may be the left operand: arithmetic()
    // works the operation out again from it and reports the overflow.
    if (!std::isfinite(r)) return false;
    out.set_number(r);
    return true;
  }

  // Whether evaluating the node can change no variable (so a value read before stays valid).
  static bool reads_only(const Node& n) {
    return n.kind == Node::Kind::Constant || n.kind == Node::Kind::Variable || n.kind == Node::Kind::Name;
  }

  // The value of a node where it already is (a constant, a variable's value) without copying
  // it, else evaluated into `scratch`; nullptr when that failed (error_ holds why). The pointer
  // is good until anything else is evaluated.
  const Value* peek(const Node& n, Value& scratch) {
    switch (n.kind) {
      case Node::Kind::Constant: return &n.constant;
      case Node::Kind::Call:
        if (n.folded) return &*n.folded;
        break;
      case Node::Kind::Name:
        if (c_.data && c_.data->cached_field("", n.name, n.field_cache, scratch)) return &scratch;
        [[fallthrough]];
      case Node::Kind::Variable:
        // Only a single value can be pointed at. An array or an unknown name goes on to
        // eval_into(), where read_variable() picks the first element or sets the error.
        if (const Variable* v = c_.session.variables().find_upper(n.name, n.variable_cache))
          if (const auto* value = std::get_if<Value>(v)) return value;
        break;
      default: break;
    }
    return eval_into(n, scratch) ? &scratch : nullptr;
  }

  bool read_variable(const Node& n, Value& out) {
    if (const Variable* v = c_.session.variables().find_upper(n.name, n.variable_cache)) {
      if (const auto* value = std::get_if<Value>(v)) out = *value;
      else out = std::get<Array>(*v).at(1, 1);  // an array name alone reads its first element
      return true;
    }
    error_ = errors::unknown_variable(n.spelled);
    return false;
  }

  bool take(R result, Value& out) {
    if (!result) {
      error_ = result.error();
      return false;
    }
    out = std::move(*result);
    return true;
  }

  Error& error() { return error_; }

  // The general path, with one Result per node. Kinds that eval_into() handles are sent there, and
  // their error is copied back out of error_.
  R eval(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Constant: return n.constant;
      case Node::Kind::Name:
      case Node::Kind::Variable: {
        Value v;
        if (!eval_into(n, v)) return error_;
        return v;
      }
      case Node::Kind::Field: return field(n, n.alias, n.spelled);
      case Node::Kind::Member: return member(n);
      case Node::Kind::Method: return method(n);
      case Node::Kind::Call: return call(n);
      case Node::Kind::Index: return element(n);
      case Node::Kind::Unary: {
        auto v = eval(*n.args[0]);
        if (!v) return v;
        // Null passes through both signs unchanged, before the type check; any other value must be
        // a number.
        if (v->is_null()) return v;
        if (!v->is_number()) return errors::type_mismatch(op_text(n.op));
        return n.op == Op::Negate ? Value(-v->number()) : *v;
      }
      case Node::Kind::Binary: {
        Value v;
        if (!eval_into(n, v)) return error_;
        return v;
      }
      case Node::Kind::And:
      case Node::Kind::Or: return logical(n);
      case Node::Kind::Not: {
        auto v = eval(*n.args[0]);
        if (!v) return v;
        if (v->is_null()) return v;
        if (!v->is_logical()) return errors::type_mismatch("NOT");
        return Value(!v->logical());
      }
      case Node::Kind::Iif: {
        auto c = eval(*n.args[0]);
        if (!c) return c;
        if (!c->is_logical() && !c->is_null()) return errors::argument("IIF", text::lit("a condição não é lógica"));
        // Only the chosen branch is evaluated, so the other one may hold something that would
        // fail. A null condition takes the third argument, as a false one does.
        return eval(*n.args[c->is_logical() && c->logical() ? 1 : 2]);
      }
    }
    return Value::null();
  }

  // Serves both assign() and the return of by-reference arguments. A bare name always writes the
  // variable, even where reading it would find a field of the current area first.
  Result<void> assign_to(const Node& n, Value&& v) {
    auto& vars = c_.session.variables();
    switch (n.kind) {
      case Node::Kind::Name:
      case Node::Kind::Variable: vars.assign_upper(n.name, std::move(v), n.variable_cache); return {};
      // An element written with parentheses, v(2), is compiled as a call, so as a target it can
      // only mean an array. A variable that does not exist is an error here and is not created.
      case Node::Kind::Call:
      case Node::Kind::Index: {
        Variable* var = vars.find_upper(n.name, n.variable_cache);
        if (!var) return errors::unknown_variable(n.spelled);
        auto* array = std::get_if<Array>(var);
        if (!array) return not_an_array(n.spelled);
        auto cell = locate(n, *array);
        if (!cell) return cell.error();
        **cell = std::move(v);
        return {};
      }
      case Node::Kind::Member: {
        // The base must be an object: unlike member(), this does not try alias.field, so a table
        // field cannot be written this way.
        auto base = object_of(*n.args[0]);
        if (!base) return base.error();
        if (!(*base)->set(n.name, v)) return errors::unknown_member(n.spelled);
        return {};
      }
      default: return make_error(text::lit("Não é possível atribuir a esta expressão"), 10);
    }
  }

 private:
  Variable* find(const Node& n) { return c_.session.variables().find_upper(n.name, n.variable_cache); }

  // Field n.name of the work area `alias`.
  R field(const Node& n, const std::string& alias, const std::string& spelled) {
    if (c_.data) {
      if (Value f; c_.data->cached_field(alias, n.name, n.field_cache, f)) return f;
      // Tells a missing field of an open table, error 47, from an alias that is not open. Without
      // an engine every alias is unknown.
      if (c_.data->alias_open(alias))
        return make_error(text::lit("Campo não encontrado: ") + spelled, 47);
    }
    return errors::unknown_alias(alias);
  }

  // The object a member chain starts from.
  Result<ObjectRef> object_of(const Node& base) {
    auto v = eval(base);
    if (!v) return v.error();
    // A value of object kind may still hold no object; it is refused here, so callers can use the
    // reference without another test.
    if (!v->is_object() || !v->object())
      return make_error(text::lit("Não é um objeto: ") + (base.spelled.empty() ? std::string("?") : base.spelled), 1924);
    return v->object();
  }

  R member(const Node& n) {
    const Node& base = *n.args[0];
    // alias.field when the name before the dot is no object variable
    if (base.kind == Node::Kind::Name) {
      const Variable* var = find(base);
      const Value* v = var ? std::get_if<Value>(var) : nullptr;
      // An object variable wins over an alias of the same name. Any other variable, an array
      // included, does not hide the alias.
      if (!v || !v->is_object()) return field(n, base.name, base.spelled + "." + n.spelled);
    }
    auto object = object_of(base);
    if (!object) return object.error();
    auto value = (*object)->get(n.name);
    if (!value) return errors::unknown_member(n.spelled);
    return std::move(*value);
  }

  // Evaluates the arguments of a call; by-reference ones are read from their variables.
  Result<std::vector<Value>> arguments(const Node& n, std::size_t first) {
    std::vector<Value> values;
    values.reserve(n.args.size() - first);
    for (std::size_t i = first; i < n.args.size(); ++i) {
      auto v = eval(*n.args[i]);
      if (!v) return v.error();
      values.push_back(std::move(*v));
    }
    return values;
  }

  // A whole array passed by reference arrives as its first element; writing that back would
  // overwrite every element, so an array name is not written back.
  bool names_array(const Node& n) {
    if (n.kind != Node::Kind::Name && n.kind != Node::Kind::Variable) return false;
    const Variable* v = find(n);
    return v && std::holds_alternative<Array>(*v);
  }

  // The routine also sees a copy of each array passed by reference whole.
  void pass_arrays(const Node& n, std::size_t first, Arguments& args) {
    // n.modes runs parallel to n.args, the object of a method included, while the routine counts
    // its own arguments from zero; hence modes[i] beside i - first.
    for (std::size_t i = first; i < n.args.size(); ++i)
      if (n.modes[i] == ArgMode::Reference && names_array(*n.args[i]))
        args.set_array(i - first, std::make_shared<Array>(std::get<Array>(*find(*n.args[i]))));
  }

  // Runs after the routine has succeeded and goes from left to right, so when one variable is
  // passed twice by reference the later argument's value stays. A failure stops the loop, but what
  // was written before it remains.
  Result<void> write_back(const Node& n, std::size_t first, Arguments& args) {
    for (std::size_t i = first; i < n.args.size(); ++i) {
      if (n.modes[i] != ArgMode::Reference) continue;
      if (!names_array(*n.args[i])) {
        auto ok = assign_to(*n.args[i], Value(args[i - first]));
        if (!ok) return ok;
      } else if (const auto& copy = args.array(i - first)) {
        std::get<Array>(*find(*n.args[i])) = *copy;
      }
    }
    return {};
  }

  // Turns a C++ exception from a routine or method into error 1098 naming it, so it fails like any
  // other expression. Only types derived from std::exception are caught.
  R guarded(std::string_view name, const std::function<Value()>& body) {
    try {
      return body();
    } catch (const std::exception& e) {
      return make_error(text::lit("Erro interno em ") + std::string(name) + ": " + e.what(), 1098);
    }
  }

  R method(const Node& n) {
    auto object = object_of(*n.args[0]);
    if (!object) return object.error();
    // Tested before the arguments are evaluated, so recursion through routines ends with an error
    // and not with an exhausted stack.
    if (c_.session.variables().depth() > kMaxCallDepth) return nested_too_deep();
    auto values = arguments(n, 1);
    if (!values) return values.error();
    Arguments args(std::move(*values));
    pass_arrays(n, 1, args);
    std::optional<Value> result;
    auto ran = guarded(n.spelled, [&] {
      // call() answers an optional, empty when the object has no such method, which does not fit
      // guarded(); so it is stored outside and a dummy value is returned.
      result = (*object)->call(c_.session, n.name, args);
      return Value();
    });
    if (!ran) return ran;
    if (!result) return errors::unknown_member(n.spelled + "()");
    auto ok = write_back(n, 1, args);
    if (!ok) return ok.error();
    return std::move(*result);
  }

  // A name with parentheses is tried as a built-in, then as an array variable, then as a routine.
  // A variable that is not an array does not hide a routine of the same name.
  R call(const Node& n) {
    if (n.folded) return *n.folded;
    if (n.foldable) {
      // Cleared first, so that the inner call does the work instead of coming back here. When it
      // fails nothing is kept, and later evaluations run the call again in the ordinary way.
      n.foldable = false;
      auto v = call(n);
      if (v) n.folded = *v;
      return v;
    }
    if (n.builtin) {
      // This bound must not exceed InlineArguments::kCapacity: eval_into() would hand a longer
      // call back to eval(), and the two would call each other without end.
      if (n.args.size() <= 6) {  // most calls: arguments on the stack
        Value v;
        if (!eval_into(n, v)) return error_;
        return v;
      }
      auto values = arguments(n, 0);
      if (!values) return values.error();
      return n.builtin->body(c_, *values);
    }
    if (const Variable* var = find(n))
      if (std::holds_alternative<Array>(*var)) return element(n);
    auto& routines = c_.session.routines();
    const RoutineSpec* routine = routines.find_upper(n.name, n.routine_cache);
    if (!routine) return errors::unknown_function(n.spelled);
    if (c_.session.variables().depth() > kMaxCallDepth) return nested_too_deep();
    auto values = arguments(n, 0);
    if (!values) return values.error();
    Arguments args(std::move(*values));
    pass_arrays(n, 0, args);
    // Checked after pass_arrays(), so the check sees whole arrays as well as single values, and
    // before any code of the routine runs.
    if (auto wrong = Routines::wrong_argument(*routine, args)) return *wrong;
    auto result = guarded(n.spelled, [&] { return routines.invoke(c_.session, *routine, args); });
    if (!result) return result;
    auto ok = write_back(n, 0, args);
    if (!ok) return ok.error();
    return result;
  }

  // Finds the cell that the subscripts name; the pointer leads into the variable's own array, so
  // it serves for reading and writing.
  Result<Value*> locate(const Node& n, Array& array) {
    std::size_t index[2] = {1, 1};
    if (n.args.empty() || n.args.size() > 2) return errors::subscript(n.spelled);
    for (std::size_t i = 0; i < n.args.size(); ++i) {
      auto v = eval(*n.args[i]);
      if (!v) return v.error();
      if (!v->is_number()) return errors::subscript(n.spelled);
      double d = std::trunc(v->number());
      // The fraction is already gone, so v(2.9) means v(2). Written as a negation, the test also
      // refuses a value that is not a number, and the upper bound keeps the cast within range.
      if (!(d >= 1 && d <= 1e9)) return errors::subscript(n.spelled);
      index[i] = static_cast<std::size_t>(d);
    }
    std::size_t row = index[0], col = index[1];
    if (n.args.size() == 1 && array.two_dimensional()) {  // one subscript counts cells row by row
      if (row > array.size()) return errors::subscript(n.spelled);
      // With 4 columns, subscript 6 gives column 5 % 4 + 1 = 2 and row 5 / 4 + 1 = 2. The column
      // must be worked out first, because the next line overwrites row.
      col = (row - 1) % array.cols() + 1;
      row = (row - 1) / array.cols() + 1;
    }
    if (!array.contains(row, col)) return errors::subscript(n.spelled);
    return &array.at(row, col);
  }

  R element(const Node& n) {
    Variable* var = find(n);
    if (!var) return n.kind == Node::Kind::Index ? Result<Value>(errors::unknown_variable(n.spelled))
                                                 : Result<Value>(errors::unknown_function(n.spelled));
    auto* array = std::get_if<Array>(var);
    if (!array) return not_an_array(n.spelled);
    auto cell = locate(n, *array);
    if (!cell) return cell.error();
    return **cell;
  }

  // Three-valued logic: .F. decides AND and .T. decides OR, even against a null, so .NULL. AND .F.
  // is .F. while .NULL. AND .T. is null. The right side is not evaluated, nor its type checked,
  // when the left one decides.
  R logical(const Node& n) {
    bool is_and = n.kind == Node::Kind::And;
    const char* name = is_and ? "AND" : "OR";
    auto a = eval(*n.args[0]);
    if (!a) return a;
    if (!a->is_logical() && !a->is_null()) return errors::type_mismatch(name);
    if (a->is_logical() && a->logical() != is_and) return *a;  // decided by the left side
    auto b = eval(*n.args[1]);
    if (!b) return b;
    if (!b->is_logical() && !b->is_null()) return errors::type_mismatch(name);
    if (b->is_logical() && b->logical() != is_and) return *b;
    if (a->is_null() || b->is_null()) return Value::null();
    // Neither side decided and neither is null, so both equal is_and: two true values for AND, two
    // false ones for OR.
    return Value(is_and);
  }

  EvalContext c_;
  Error error_;
};

}  // namespace

Result<Value> evaluate(const Expression& expression, Session& session) {
  if (!expression.root()) return errors::syntax(text::lit("expressão vazia"), expression.text());
  Evaluator evaluator(session);
  Value v;
  // The error is moved out, which is fine because the Evaluator ends with this call.
  if (!evaluator.eval_into(*expression.root(), v)) return std::move(evaluator.error());
  return v;
}

// Lets a caller reuse the storage of `out` between evaluations. After a failure `out` may have
// been partly overwritten.
Result<void> evaluate_into(const Expression& expression, Session& session, Value& out) {
  if (!expression.root()) return errors::syntax(text::lit("expressão vazia"), expression.text());
  Evaluator evaluator(session);
  if (!evaluator.eval_into(*expression.root(), out)) return std::move(evaluator.error());
  return {};
}

Result<void> assign(const Expression& target, Session& session, Value value) {
  if (!target.assignable()) return make_error(text::lit("Não é possível atribuir a ") + target.text(), 10);
  return Evaluator(session).assign_to(*target.root(), std::move(value));
}

Error nested_too_deep() { return make_error(text::lit("Chamadas aninhadas acima do limite"), 0); }

namespace {
struct EvaluationDepth {
  int depth = 0;
};
}  // namespace

// Macros are spliced into the text before it is compiled, and the tree lives only for this call,
// so nothing its nodes cache is reused.
Result<Value> evaluate_text(Session& session, std::string_view source) {
  auto e = compile(has_macro(source) ? splice(session, source) : std::string(source));
  if (!e) return e.error();
  auto& nesting = session.extension<EvaluationDepth>();
  // The count belongs to the session, so text that evaluates further text is stopped at the limit
  // however the calls are nested. Compiling comes first, so a syntax error is reported even at the
  // limit.
  if (nesting.depth >= kMaxEvaluationDepth) return nested_too_deep();
  ++nesting.depth;
  auto v = evaluate(*e, session);
  --nesting.depth;
  return v;
}

// Text without macros is compiled at its first evaluation and kept in fixed_; when compiling fails
// nothing is kept, so the next call tries again. Text with macros is spliced every time, and the
// tree is looked up by the spliced result.
Result<Value> Line::evaluate(Session& session) {
  if (!macro_) {
    if (!fixed_) {
      auto e = compile(text_);
      if (!e) return e.error();
      fixed_ = std::move(*e);
    }
    return expr::evaluate(*fixed_, session);
  }
  const std::string* key = &text_;
  std::string spliced;
  if (macro_) {
    spliced = splice(session, text_);
    key = &spliced;
  }
  // Two spliced texts that alternate are compiled once each, and their nodes keep their cached
  // lookups from one evaluation to the next.
  auto it = compiled_.find(*key);
  if (it == compiled_.end()) {
    auto e = compile(*key);
    if (!e) return e.error();
    if (compiled_.size() >= 256) compiled_.clear();  // bounded: splices may vary without end
    it = compiled_.emplace(*key, std::move(*e)).first;
  }
  return expr::evaluate(it->second, session);
}

std::string display(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return ".NULL.";
    case Value::Type::Logical: return v.logical() ? ".T." : ".F.";
    // A currency has the type Number as well, so it must be told apart here to be written from its
    // exact units.
    case Value::Type::Number: return v.is_currency() ? currency_text(v.currency_units()) : shortest(v.number());
    case Value::Type::Text: return v.text();
    case Value::Type::Date: return v.date().to_text();
    case Value::Type::DateTime: return v.datetime().to_text_24h();
    case Value::Type::Object: return "(Object)";
  }
  return {};
}

}  // namespace keldora::platform::expr
