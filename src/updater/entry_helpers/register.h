#pragma once
// The entry modules' own copies of the helper routines that the update window calls by name
// (module "versao" for the full entry, "versaotmp" for the reduced one): WIN_EXEC,
// executaPrograma (waits without limit), REGISTRAOCX, OcxDllRegistrada, OcxDllErro, MASCARA,
// ENCRIPTA, DESENC, ERROFREETABLE. In a full-entry run the shared library is loaded and its
// copies take the place of these.
#include "platform/session/session.h"

namespace keldora::updater {

void register_entry_helpers(platform::Session& session, bool reduced_entry);

}  // namespace keldora::updater
