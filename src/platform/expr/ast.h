#pragma once
// The compiled form of an expression: a tree bound to no session. Names are kept upper case, as
// the runtime compares them without regard to case.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/expr/data_access.h"
#include "platform/expr/expr.h"
#include "platform/session/routines.h"
#include "platform/session/variables.h"
#include "platform/value/value.h"

namespace keldora::platform::expr {

struct Builtin;

enum class Op {
  Add, Subtract, Multiply, Divide, Modulo, Power,
  Equal, ExactEqual, NotEqual, Less, Greater, LessEqual, GreaterEqual, Contains,
  Negate, Plus
};

enum class ArgMode { Value, Reference, Omitted };

struct Node {
  enum class Kind {
    Constant,    // constant
    Name,        // bare name: a field of the current work area, else a variable
    Variable,    // m.name
    Field,       // alias.field or alias->field (alias, name)
    Member,      // args[0].name: an object's member, or field `name` of alias args[0] when that
                 // is a bare name that is not an object variable
    Method,      // args[0].name(args[1..])
    Call,        // name(args): built-in, array element, or routine of the registry
    Index,       // name[args]: array element
    Unary,       // op args[0]
    Binary,      // args[0] op args[1]
    And, Or, Not,
    Iif          // IIF(c, a, b), evaluated lazily
  };
  Kind kind = Kind::Constant;
  Op op = Op::Add;
  Value constant;
  std::string name;   // upper case
  std::string alias;  // upper case (Field)
  std::string spelled;  // the name as written, for messages
  std::vector<std::unique_ptr<Node>> args;
  int height = 1;  // of the tree below and including this node
  std::vector<ArgMode> modes;  // Call and Method: how each argument is passed
  const Builtin* builtin = nullptr;
  // A call of a built-in that depends on nothing but its constant arguments (CHR(13)) is
  // worked out at its first evaluation and kept.
  mutable bool foldable = false;
  mutable std::optional<Value> folded;
  // Where the name was found at its last evaluation: the variable, while the session's variables
  // keep their stamp (Variables::generation); the field, while the table is the same open; the
  // routine, while the registry and the running routines are as they were. Macros, EVALUATE()
  // and TYPE() compile their text anew and so look up afresh.
  mutable Variables::Lookup variable_cache;
  mutable DataAccess::FieldCache field_cache;
  mutable Routines::Lookup routine_cache;
  // A built-in call's argument slots, the constant ones filled once; a binary operation's one
  // slot for its right side; busy while in use.
  mutable std::vector<Value> arguments;
  mutable bool arguments_busy = false;
};

}  // namespace keldora::platform::expr
