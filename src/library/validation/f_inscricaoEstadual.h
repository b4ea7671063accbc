#pragma once
// The state-registration rules class: created with a state's two-letter code and a registration,
// valida() answers whether the registration satisfies that state's rule. What keeps it from
// being checked at all (a state without a rule, ISENTO, characters other than digits, a length
// that no form of the state has) is recorded in excessao when it is created.
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/f_pravix.h"
#include "library/validation/inscricao_regras.h"

namespace keldora::library {

class f_inscricaoEstadual : public framework::f_pravix {
 public:
  std::string class_name() const override { return "f_inscricaoEstadual"; }

  // Takes the state (either case, blanks around ignored) and the registration (its punctuation
  // is dropped as MASCARA drops it).
  void Init(std::string_view tsuf, std::string_view tsinscricao);
  // True when the registration satisfies the state's rule. An object whose creation failed
  // answers false with that failure in excessao.
  bool valida();

  std::optional<platform::Value> get(std::string_view member) const override;
  std::optional<platform::Value> call(platform::Session& session, std::string_view method,
                                      platform::Arguments& args) override;

 private:
  struct Falha {
    std::string mensagem, codigo;
  };
  void falha(std::string mensagem, const char* codigo);

  std::string sUf_, sInscricao_;
  const inscricao::Regra* regra_ = nullptr;
  std::optional<Falha> falha_;
  bool iniciado_ = false;
};

// Registers f_inscricaoEstadual for CREATEOBJECT and consisteInscricaoEstadual and
// consisteNovaInscricaoEstadualPE by name (module funcoesprincipal).
void register_inscricao_estadual(platform::Session& session);

}  // namespace keldora::library
