// A small class library as the suite delivers them: one class, f_teste, registered through the
// entry point. Built by the tests into teste.app.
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

}  // namespace

KELDORA_APP_ENTRY(int version, keldora::framework::AppClassRegistrar* classes) {
  if (version != keldora::framework::kAppInterfaceVersion) return 1;
  classes->define("f_teste", [](Session&) { return std::make_shared<f_teste>(); });
  return 0;
}
