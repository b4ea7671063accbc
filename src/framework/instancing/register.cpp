#include <memory>

#include "framework/base/f_pravix.h"
#include "framework/instancing/novaInstancia.h"
#include "platform/text/text.h"

namespace keldora::framework {

using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// Where a call by name reports a failure: the excessao of the object passed third (an
// f_excessao, or an object that has one, such as the caller's THIS); without one the failure is
// shown, as the runtime shows an error nobody handles.
std::shared_ptr<f_excessao> callers_excessao(const Value& v) {
  if (!v.is_object() || !v.object()) return nullptr;
  if (auto e = std::dynamic_pointer_cast<f_excessao>(v.object())) return e;
  if (auto member = v.object()->get("excessao"); member && member->is_object())
    return std::dynamic_pointer_cast<f_excessao>(member->object());
  return nullptr;
}

}  // namespace

void register_instancing(Session& session) {
  auto& r = session.routines();
  constexpr const char* module = "funcoesprincipal";
  r.define(module, "novaInstancia", [](Session& s, Arguments& a) {
    auto target = callers_excessao(a[2]);
    auto local = target ? target : std::make_shared<f_excessao>();
    auto object = novaInstancia(s, a.text(0), a.text(1), *local);
    if (object) return Value(object);
    if (!target) local->exibeExcessao(s);
    return Value(false);
  }, {"tsClasse", "tsBiblioteca", "toExcessao"}, "C C O");
  r.define(module, "localizaPasta", [](Session& s, Arguments& a) {
    auto folder = localizaPasta(s, a.text(0), a.text(1));
    return folder ? Value(*folder) : Value(false);
  }, {"tsCaminho", "tsBiblioteca"}, "C C");
}

}  // namespace keldora::framework
