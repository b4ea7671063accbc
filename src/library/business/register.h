#pragma once
#include "platform/session/session.h"

namespace keldora::library {

// Registers the business routines by name (module funcoesprincipal): access rights by cost
// centre with the password windows, the price code, and the card and sales checks.
void register_business(platform::Session& session);

// The product look-ups and the invoice printing, with the least suite components they use.
void register_produtos(platform::Session& session);

}  // namespace keldora::library
