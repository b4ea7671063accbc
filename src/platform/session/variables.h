#pragma once
// Memory variables with the runtime's scopes: PUBLIC for the whole run; PRIVATE, visible to the
// routine that declares it and to every routine it calls, released when it returns; LOCAL,
// visible to the declaring routine only. Assigning an undeclared name creates a private of the
// current call level. Names compare without regard to case.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/value/object.h"

namespace keldora::platform {

using Variable = std::variant<Value, Array>;

class Variables {
 public:
  Variables();

  // A visible variable: the current level's locals, then privates from the newest level down,
  // then publics. nullptr when none.
  Variable* find(std::string_view name);
  const Variable* find(std::string_view name) const;
  bool exists(std::string_view name) const { return find(name) != nullptr; }
  // The value of a visible variable that is not an array.
  const Value* value(std::string_view name) const;

  // A stamp that changes whenever a name may come to reach another variable than before (one
  // created, declared or released, a call level entered or left). No two Variables share a stamp,
  // so a compiled name can keep what it found while the stamp stands.
  std::uint64_t generation() const { return generation_; }
  struct Lookup {
    std::uint64_t generation = 0;
    Variable* variable = nullptr;
  };
  // find() and assign() of a name already upper case and trimmed (a compiled name), answered
  // from `cache` while the stamp it was filled at stands.
  Variable* find_upper(const std::string& name, Lookup& cache) {
    if (cache.generation != generation_) {
      cache.variable = const_cast<Variable*>(find_key(name));
      cache.generation = generation_;
    }
    return cache.variable;
  }
  void assign_upper(const std::string& name, Value&& value, Lookup& cache);

  // Assigns to the visible variable (every element of an array), or creates a private of the
  // current level.
  void assign(std::string_view name, Value value);
  void declare_public(std::string_view name);   // a new public starts as .F.
  void declare_private(std::string_view name);  // hides outer variables of that name until the level ends
  void declare_local(std::string_view name);
  Array& dimension(std::string_view name, std::size_t rows, std::size_t cols = 1);
  void release(std::string_view name);

  // Typed reads of session values ("when pEmpresa_AC exists as text").
  std::optional<std::string> text(std::string_view name) const;
  std::optional<double> number(std::string_view name) const;
  std::optional<bool> logical(std::string_view name) const;
  std::optional<Date> date(std::string_view name) const;
  ObjectRef object(std::string_view name) const;

  // Every visible variable (innermost of each name), for SAVE TO and DISPLAY MEMORY.
  void for_each_visible(const std::function<void(const std::string& name, const Variable&)>& f) const;

  // One call level: entered when a routine starts, left (releasing its privates and locals) when
  // the guard ends.
  class Level {
   public:
    explicit Level(Variables& v) : v_(v) {
      v_.levels_.emplace_back();
      v_.changed();
    }
    ~Level() {
      v_.levels_.pop_back();
      v_.changed();
    }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    Variables& v_;
  };
  Level enter() { return Level(*this); }
  std::size_t depth() const { return levels_.size(); }

 private:
  static std::string key(std::string_view name);
  const Variable* find_key(const std::string& key) const;
  void create_private(const std::string& key, Value value);
  static void set_all(Variable& variable, Value&& value);
  void changed();
  struct Frame {
    std::map<std::string, Variable> privates;
    std::map<std::string, Variable> locals;
    std::set<std::string> hidden;  // declared PRIVATE here and not yet assigned
  };
  std::map<std::string, Variable> publics_;
  std::vector<Frame> levels_;  // levels_[0] is the program's own level
  std::uint64_t generation_ = 0;
};

}  // namespace keldora::platform
