#pragma once
// The annex file generators the suite's programs call.
#include <string>

#include "platform/session/session.h"
#include "platform/value/value.h"

namespace keldora::library::fiscal {

// One product-table file per price table in use, in a folder the user picks (older layout).
// False when the first line could not be put in a file; otherwise nothing.
platform::Value geraAnexoI(platform::Session& session);
// One product-table file per price table in use, in the fiscal folder (current layout).
platform::Value geraAnexoV(platform::Session& session);
// The sales estimates of a period with their items. False when cancelled or a step failed.
platform::Value geraAnexoIII(platform::Session& session);
// The stock of all or of selected products. False when a query failed.
platform::Value geraAnexoIV(platform::Session& session);
// The fiscal-memory movement file, made by the fiscal-memory component. `arquivo` receives the
// file's full name; with a date no window is shown.
platform::Value geraAnexoVI(platform::Session& session, std::string& arquivo, const platform::Value& data);

}  // namespace keldora::library::fiscal
