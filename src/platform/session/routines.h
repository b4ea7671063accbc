#pragma once
// The routine registry. Every routine of the library and of the framework is registered once by
// name in a module; a call by name is looked up in the calling module first, then in the loaded
// libraries in the order they were loaded, then in the modules of the call chain (newest first).
// That is how the library's copies of routines take the place of an entry module's own copies.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/object.h"
#include "platform/value/result.h"

namespace keldora::platform {

class Session;

using Routine = std::function<Value(Session&, Arguments&)>;

struct RoutineSpec {
  std::string module;
  std::string name;
  Routine body;
  // Parameter names; a name beginning with '@' is taken by reference (the caller's variable is
  // written back after the call when it passed @name).
  std::vector<std::string> parameters;
  // What each parameter takes, in order (see Routines::define); empty: anything.
  std::vector<std::string> takes;
};

class Routines {
 public:
  // A routine declares what it takes with `takes`: one word per parameter, in order, separated
  // by blanks, each word the letters of the kinds that parameter accepts:
  //   C text   N number   I whole number that an int holds   L logical
  //   D date or datetime   T datetime   O object   * anything
  // .NULL. passes every kind (a null field keeps its field's kind, which the value does not tell).
  // e.g. define(module, "QUEBRADETEXTO", body, {"texto", "tam_disponivel", "tam_passado"}, "C I I").
  // A call by name that passes an argument of another kind fails with error 11 before the body
  // runs; omitted arguments and those past the declared words are not checked. Without `takes`
  // a routine takes anything.
  void define(std::string_view module, std::string_view name, Routine body,
              std::vector<std::string> parameters = {}, std::string_view takes = {});
  void load_library(std::string_view module);    // SET PROCEDURE TO module ADDITIVE
  void unload_library(std::string_view module);
  bool library_loaded(std::string_view module) const;
  const std::vector<std::string>& libraries() const { return libraries_; }

  // The routine a call from `calling_module` reaches, or nullptr.
  const RoutineSpec* find(std::string_view name, std::string_view calling_module) const;
  const RoutineSpec* find(std::string_view name) const { return find(name, current_module()); }
  bool defined_in(std::string_view module, std::string_view name) const { return find_in(module, name); }
  // find() of a name already upper case (a compiled call), answered from `cache` while what a
  // call by name reaches stays as it was: no routine defined, no library loaded or unloaded, the
  // same routines running.
  struct Lookup {
    std::uint64_t registry = 0;
    std::uint64_t chain = 0;
    const RoutineSpec* routine = nullptr;
  };
  const RoutineSpec* find_upper(const std::string& name, Lookup& cache) const {
    if (cache.registry != registry_stamp_ || cache.chain != chain_stamp_) {
      cache.routine = find(name);
      cache.registry = registry_stamp_;
      cache.chain = chain_stamp_;
    }
    return cache.routine;
  }
  const RoutineSpec* find_in(std::string_view module, std::string_view name) const;

  // Calls a routine by name from the current module. The routine runs in a new call level of
  // the session's variables with its own module on the call chain. Error 1 when none is found.
  Result<Value> call(Session& session, std::string_view name, Arguments& args) const;
  Result<Value> call(Session& session, std::string_view name, std::vector<Value> args) const {
    Arguments a(std::move(args));
    return call(session, name, a);
  }
  // Runs a routine already found (a window's own method, DO module). The host's own calls:
  // the kinds of the arguments are not checked.
  Value invoke(Session& session, const RoutineSpec& routine, Arguments& args) const;
  // The error 11 when an argument is not of a kind the routine declared it takes, else nothing.
  // Every call by name (call(), the evaluator, DO ... WITH) goes through it.
  static std::optional<Error> wrong_argument(const RoutineSpec& routine, const Arguments& args);
  // wrong_argument() then invoke().
  Result<Value> run(Session& session, const RoutineSpec& routine, Arguments& args) const;

  // The routines running now, outermost first (the call stack that a crash record shows).
  struct Frame {
    std::string module;
    std::string name;
  };
  const std::vector<Frame>& call_stack() const { return frames_; }

  // The module of the routine that runs now ("" outside any routine: the host's own code).
  std::string current_module() const { return chain_.empty() ? main_module_ : chain_.back(); }
  void set_main_module(std::string_view module) {
    main_module_ = std::string(module);
    registry_changed();
  }

 private:
  static std::string key(std::string_view s);
  static std::uint64_t next_stamp();
  void registry_changed() { registry_stamp_ = next_stamp(); }
  // Stamps of the registry (routines, libraries, main module) and of the chain of running
  // routines; the chain's goes back to what it was when a routine ends, as the chain does.
  std::uint64_t registry_stamp_ = next_stamp();
  mutable std::uint64_t chain_stamp_ = next_stamp();
  std::map<std::string, std::map<std::string, RoutineSpec>> modules_;  // module -> name -> routine
  std::vector<std::string> libraries_;                                 // upper-case module keys
  mutable std::vector<std::string> chain_;
  mutable std::vector<Frame> frames_;
  std::string main_module_;
};

// Classes that CREATEOBJECT and the framework create by name.
class Classes {
 public:
  using Factory = std::function<ObjectRef(Session&)>;
  void define(std::string_view name, Factory factory);
  bool defined(std::string_view name) const;
  ObjectRef create(Session& session, std::string_view name) const;  // nullptr when unknown

 private:
  std::map<std::string, Factory> factories_;
};

}  // namespace keldora::platform
