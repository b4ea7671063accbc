/*
 * Keeps a registry of routines by module and name, resolves calls by name and runs what they
 * reach. A call goes from find() through run(), which checks the arguments against the declared
 * kinds, to invoke(), which opens a variable level, pushes the module and frame, and executes the
 * body. The chain that invoke() pushes feeds back into lookup, since find() also searches the
 * modules of running routines. One stamp marks changes of the registry and another the state of
 * that chain; a cached lookup holds only while both stand. A smaller registry creates objects by
 * class name through factories.
 */
#include "platform/session/routines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "platform/session/session.h"
#include "platform/text/text.h"

namespace keldora::platform {

std::string Routines::key(std::string_view s) { return text::upper(text::trim(s)); }

void Routines::define(std::string_view module, std::string_view name, Routine body,
                      std::vector<std::string> parameters, std::string_view takes) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < takes.size();) {
    std::size_t end = takes.find(' ', at);
    if (end == std::string_view::npos) end = takes.size();
    if (end > at) words.emplace_back(takes.substr(at, end - at));
    at = end + 1;
  }
  // Defining the same module and name again overwrites the entry in its map node, so pointers
  // handed out by find() then show the new routine.
  modules_[key(module)][key(name)] = RoutineSpec{std::string(module), std::string(name), std::move(body),
                                                 std::move(parameters), std::move(words)};
  registry_changed();
}

// Registry and chain stamps come from this one counter. The first is 1, so a default Lookup, whose
// stamps are 0, never matches and its first use does a real search.
std::uint64_t Routines::next_stamp() {
  static std::atomic<std::uint64_t> stamps{0};
  return ++stamps;
}

namespace {

bool holds_int(double d) {
  // NaN and infinities fail both comparisons.
  return d >= static_cast<double>(std::numeric_limits<int>::min()) &&
         d < static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
}

bool is_kind(const Value& v, char kind) {
  switch (kind) {
    case '*': return true;
    case 'C': return v.is_text();
    case 'N': return v.is_number();
    // The fraction is cut before the range test: 2147483647.9 becomes 2147483647 and passes, while
    // 2147483648 fails.
    case 'I': return v.is_number() && holds_int(std::trunc(v.number()));
    case 'L': return v.is_logical();
    case 'D': return v.is_date() || v.is_datetime();
    case 'T': return v.is_datetime();
    case 'O': return v.is_object();
    default: return false;
  }
}

const char* kind_name(char kind) {
  switch (kind) {
    case 'C': return "texto";
    case 'N': return "número";
    case 'I': return "número inteiro";
    case 'L': return "lógico";
    case 'D': return "data";
    case 'T': return "data e hora";
    case 'O': return "objeto";
    default: return "?";
  }
}

}  // namespace

std::optional<Error> Routines::wrong_argument(const RoutineSpec& routine, const Arguments& args) {
  for (std::size_t i = 0; i < routine.takes.size() && i < args.count(); ++i) {
    const std::string& kinds = routine.takes[i];
    const Value& v = args[i];
    // A null keeps the kind of the field or variable it came from, which the value no longer
    // tells: it passes, and the routine reads it as its empty value, as before.
    if (v.is_null()) continue;
    // One matching letter is enough. With the word CN a text or a number passes; a logical fails
    // and the message asks for "texto ou número".
    if (std::any_of(kinds.begin(), kinds.end(), [&](char k) { return is_kind(v, k); })) continue;
    std::string want;
    for (char k : kinds) want += (want.empty() ? "" : " ou ") + text::lit(kind_name(k));
    return make_error(text::lit("Argumento inválido em ") + routine.name + "(): " + text::lit("o argumento ") +
                          std::to_string(i + 1) + text::lit(" deve ser ") + want,
                      11);
  }
  return std::nullopt;
}

Result<Value> Routines::run(Session& session, const RoutineSpec& routine, Arguments& args) const {
  if (auto wrong = wrong_argument(routine, args)) return *wrong;
  return invoke(session, routine, args);
}

void Routines::load_library(std::string_view module) {
  auto k = key(module);
  // Loading a library again keeps its first position, so the search order does not shift.
  if (std::find(libraries_.begin(), libraries_.end(), k) == libraries_.end()) libraries_.push_back(k);
  registry_changed();
}

void Routines::unload_library(std::string_view module) {
  auto k = key(module);
  libraries_.erase(std::remove(libraries_.begin(), libraries_.end(), k), libraries_.end());
  registry_changed();
}

bool Routines::library_loaded(std::string_view module) const {
  return std::find(libraries_.begin(), libraries_.end(), key(module)) != libraries_.end();
}

const RoutineSpec* Routines::find_in(std::string_view module, std::string_view name) const {
  auto m = modules_.find(key(module));
  if (m == modules_.end()) return nullptr;
  auto r = m->second.find(key(name));
  return r == m->second.end() ? nullptr : &r->second;
}

const RoutineSpec* Routines::find(std::string_view name, std::string_view calling_module) const {
  auto k = key(name);
  // Expects a module already in key() form. The chain and the main module keep the spelling they
  // were given, hence the key() calls below.
  auto in = [&](const std::string& module) -> const RoutineSpec* {
    auto m = modules_.find(module);
    if (m == modules_.end()) return nullptr;
    auto r = m->second.find(k);
    return r == m->second.end() ? nullptr : &r->second;
  };
  if (auto* r = in(key(calling_module))) return r;
  for (const auto& lib : libraries_)
    if (auto* r = in(lib)) return r;
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it)
    if (auto* r = in(key(*it))) return r;
  if (auto* r = in(key(main_module_))) return r;
  return nullptr;
}

Result<Value> Routines::call(Session& session, std::string_view name, Arguments& args) const {
  const RoutineSpec* routine = find(name);
  if (!routine) return make_error(text::lit("Rotina não encontrada: ") + std::string(name), 1);
  return run(session, *routine, args);
}

Value Routines::invoke(Session& session, const RoutineSpec& routine, Arguments& args) const {
  auto level = session.variables().enter();
  chain_.push_back(routine.module);
  frames_.push_back({routine.module, routine.name});
  // Undoes the pushes on return and also when the body throws. It is declared after level, so it
  // runs before the level's variables are released. It must capture the chain stamp before the new
  // one is set: with a stamp of 5 before the call and 9 during it, the caller gets 5 back and its
  // cached lookups hold again, unless the registry changed meanwhile.
  struct Pop {
    std::vector<std::string>& chain;
    std::vector<Frame>& frames;
    std::uint64_t& stamp;
    std::uint64_t before;
    ~Pop() {
      chain.pop_back(), frames.pop_back();
      stamp = before;
    }
  } pop{chain_, frames_, chain_stamp_, chain_stamp_};
  chain_stamp_ = next_stamp();
  return routine.body(session, args);
}

// A later factory under the same name replaces the earlier one.
void Classes::define(std::string_view name, Factory factory) {
  factories_[text::upper(name)] = std::move(factory);
}

bool Classes::defined(std::string_view name) const { return factories_.count(text::upper(text::trim(name))) > 0; }

ObjectRef Classes::create(Session& session, std::string_view name) const {
  auto it = factories_.find(text::upper(text::trim(name)));
  return it == factories_.end() ? nullptr : it->second(session);
}

}  // namespace keldora::platform
