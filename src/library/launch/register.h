#pragma once
// The launching routines of the shared library (module "funcoesprincipal"): WIN_EXEC,
// executaPrograma, executaProgramaExterno, executarDados, gerarArquivosBase64, and the component
// routines REGISTRAOCX, OcxDllRegistrada, OcxDllErro.
#include "platform/session/session.h"

namespace keldora::library {

void register_launch(platform::Session& session);

}  // namespace keldora::library
