#pragma once
// The data routines of the library, registered by name in the module "funcoesprincipal", and
// the least a suite object needs to be for them (f_funcoesPrincipalApp opening the standard
// tables) when the host program has not registered its own.
#include "platform/session/session.h"

namespace keldora::library {

void register_data(platform::Session& session);

}  // namespace keldora::library
