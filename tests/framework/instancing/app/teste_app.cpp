// A small class library as the suite delivers them: the class f_teste and a few classes that
// stand for the suite's features, registered through the entry point. Built by the tests into
// teste.app.
#include <memory>

#include "framework/base/f_pravix.h"
#include "framework/instancing/app_interface.h"
#include "platform/text/text.h"

namespace {

using keldora::platform::Arguments;
using keldora::platform::Session;
using keldora::platform::Value;

class f_teste : public keldora::framework::f_pravix {
 public:
  std::string class_name() const override { return "f_teste"; }
  std::optional<Value> call(Session&, std::string_view method, Arguments& args) override {
    namespace text = keldora::platform::text;
    if (text::iequals(method, "soma")) return Value(args.number(0) + args.number(1));
    if (text::iequals(method, "nome")) return Value("teste.app");
    if (text::iequals(method, "falha")) {
      excessao()->setExcessao("Falha do teste.");
      return Value(false);
    }
    return std::nullopt;
  }
};

// Stands for the suite's feature classes: every method call is noted in the public variable
// psChamadas as "class.method(arguments);" and answers true; a method whose name begins with "falhaTela" also sets
// the object's exception.
class Gravador : public keldora::framework::f_pravix {
 public:
  explicit Gravador(std::string name) : name_(std::move(name)) {}
  std::string class_name() const override { return name_; }
  std::optional<Value> call(Session& session, std::string_view method, Arguments& args) override {
    std::string note = name_ + "." + std::string(method) + "(";
    for (std::size_t i = 0; i < args.count(); ++i) {
      if (i) note += ",";
      const Value& v = args[i];
      note += v.is_text() ? v.text() : v.is_number() ? std::to_string(static_cast<long>(v.number()))
                                     : v.is_logical() ? (v.logical() ? ".T." : ".F.") : "?";
    }
    note += ");";
    auto& vars = session.variables();
    if (!vars.exists("psChamadas")) vars.declare_public("psChamadas");
    vars.assign("psChamadas", Value(vars.text("psChamadas").value_or("") + note));
    if (keldora::platform::text::upper(method).starts_with("FALHATELA")) excessao()->setExcessao("A tela falhou.");
    return Value(true);
  }

 private:
  std::string name_;
};

}  // namespace

KELDORA_APP_ENTRY(int version, keldora::framework::AppClassRegistrar* classes) {
  if (version != keldora::framework::kAppInterfaceVersion) return 1;
  classes->define("f_teste", [](Session&) { return std::make_shared<f_teste>(); });
  for (const char* name : {"f_fci", "f_formAuxiliar", "f_keld", "f_efdApoio", "f_informacao", "f_indenizacao",
                           "f_nfeRNEstrutura", "f_nfeRNEstruturaMidE"})
    classes->define(name, [name](Session&) { return std::make_shared<Gravador>(name); });
  return 0;
}
