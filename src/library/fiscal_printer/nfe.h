#pragma once
// The company's e-invoice (NF-e) layout: which version its saved NF-e parameters name, and the
// structure object of the class library that builds invoices of that layout. The company's
// service flags (getUtilizaMid, getUtilizaMidE) and its state (retornaCodigoUf) come from the
// host's poSistema.empresa; the parameter classes are the program's own (".kmd"), the structure
// classes come from the installed libraries.
#include "framework/base/f_excessao.h"
#include "platform/session/session.h"

namespace keldora::library {

// Whether the saved parameters name the layout "2.00", "3.10" or "4.00"; any failure to create
// or ask the parameter object answers false. The caller's work area stays selected.
bool versao2NFE(platform::Session& session);
bool versao3NFE(platform::Session& session);
bool versao4NFE(platform::Session& session);

// A new structure object for the company's layout, or nullptr with the reason (a missing
// library, or one without the class) recorded in `excessao`.
platform::ObjectRef novaInstanciaNFe(platform::Session& session, framework::f_excessao& excessao);

}  // namespace keldora::library
