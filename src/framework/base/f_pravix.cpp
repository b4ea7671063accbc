/*
 * Gives framework objects their exception object and registers the base classes by name.
 * Registration has to run before f_excessao can create a translator.
 */
#include "framework/base/f_pravix.h"

#include "platform/text/text.h"

namespace keldora::framework {

// Even a const read may create the object. Later reads return the same one, so failures recorded
// through it stay together.
const std::shared_ptr<f_excessao>& f_pravix::excessao() const {
  if (!excessao_) excessao_ = std::make_shared<f_excessao>();
  return excessao_;
}

std::optional<platform::Value> f_pravix::get(std::string_view member) const {
  if (platform::text::iequals(member, "excessao"))
    return platform::Value(std::static_pointer_cast<platform::Object>(excessao()));
  return std::nullopt;
}

void register_framework_base(platform::Session& session) {
  auto& classes = session.classes();
  classes.define("f_pravix", [](platform::Session&) { return std::make_shared<f_pravix>(); });
  classes.define("f_excessao", [](platform::Session&) { return std::make_shared<f_excessao>(); });
  classes.define("f_tradutorExcessao", [](platform::Session&) { return std::make_shared<f_tradutorExcessao>(); });
  // The ending after "BD" must match the trimmed psBancoDados value, from which traduzExcessao()
  // builds the name.
  classes.define("f_tradutorExcessaoBDSQL", [](platform::Session&) { return std::make_shared<f_tradutorExcessaoBDSQL>(); });
  classes.define("f_tradutorExcessaoBDLTB", [](platform::Session&) { return std::make_shared<f_tradutorExcessaoBDLTB>(); });
}

}  // namespace keldora::framework
