#pragma once
#include "platform/session/session.h"

namespace keldora::library {

// Registers the barcode and bank-slip routines by name (module funcoesprincipal).
void register_barcode(platform::Session& session);

}  // namespace keldora::library
