#include "platform/session/routines.h"

#include <algorithm>

#include "platform/session/session.h"
#include "platform/text/text.h"

namespace keldora::platform {

std::string Routines::key(std::string_view s) { return text::upper(text::trim(s)); }

void Routines::define(std::string_view module, std::string_view name, Routine body,
                      std::vector<std::string> parameters) {
  modules_[key(module)][key(name)] =
      RoutineSpec{std::string(module), std::string(name), std::move(body), std::move(parameters)};
}

void Routines::load_library(std::string_view module) {
  auto k = key(module);
  if (std::find(libraries_.begin(), libraries_.end(), k) == libraries_.end()) libraries_.push_back(k);
}

void Routines::unload_library(std::string_view module) {
  auto k = key(module);
  libraries_.erase(std::remove(libraries_.begin(), libraries_.end(), k), libraries_.end());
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
  return invoke(session, *routine, args);
}

Value Routines::invoke(Session& session, const RoutineSpec& routine, Arguments& args) const {
  auto level = session.variables().enter();
  chain_.push_back(routine.module);
  struct Pop {
    std::vector<std::string>& chain;
    ~Pop() { chain.pop_back(); }
  } pop{chain_};
  return routine.body(session, args);
}

void Classes::define(std::string_view name, Factory factory) {
  factories_[text::upper(name)] = std::move(factory);
}

bool Classes::defined(std::string_view name) const { return factories_.count(text::upper(text::trim(name))) > 0; }

ObjectRef Classes::create(Session& session, std::string_view name) const {
  auto it = factories_.find(text::upper(text::trim(name)));
  return it == factories_.end() ? nullptr : it->second(session);
}

}  // namespace keldora::platform
