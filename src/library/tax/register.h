#pragma once
// The ICMS rules and the fiscal maintenance routines, registered by name in "funcoesprincipal".
#include "platform/session/session.h"

namespace keldora::library {

void register_tax(platform::Session& session);

}  // namespace keldora::library
