#pragma once
#include "platform/session/session.h"

namespace keldora::library {

// Registers the taxpayer-number and check-digit routines by name (module funcoesprincipal).
void register_validation(platform::Session& session);

}  // namespace keldora::library
