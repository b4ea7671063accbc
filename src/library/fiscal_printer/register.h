#pragma once
// The fiscal-printer routines, registered by name in "funcoesprincipal", and the class f_ecf:
// CREATEOBJECT("f_ecf") gives a driver for the brand of the setting [ecf] marca (default 1)
// over the simulated printer of the [ecf_simulado] settings.
#include "platform/session/session.h"

namespace keldora::library {

void register_fiscal_printer(platform::Session& session);

}  // namespace keldora::library
