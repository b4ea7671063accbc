#pragma once
// The base of every framework object: it carries its exception object in `excessao`, created on
// first read and replaced only when it holds none.
#include <memory>

#include "framework/base/f_excessao.h"

namespace keldora::framework {

class f_pravix : public platform::Object {
 public:
  std::string class_name() const override { return "f_pravix"; }
  const std::shared_ptr<f_excessao>& excessao() const;
  std::optional<platform::Value> get(std::string_view member) const override;

 private:
  mutable std::shared_ptr<f_excessao> excessao_;
};

// Registers the framework's base classes (f_pravix, f_excessao and the translators) for
// CREATEOBJECT and for the translation of database errors.
void register_framework_base(platform::Session& session);

}  // namespace keldora::framework
