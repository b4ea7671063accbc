#pragma once
#include "platform/session/session.h"

namespace keldora::library {

// Registers the fiscal annex routines by name (module funcoesprincipal).
void register_fiscal(platform::Session& session);

}  // namespace keldora::library
