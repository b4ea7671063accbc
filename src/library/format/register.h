#pragma once
#include "platform/session/session.h"

namespace keldora::library {

// Registers the formatting routines by name (module funcoesprincipal): amounts in words, dates
// and clock times, and the text helpers.
void register_format(platform::Session& session);

}  // namespace keldora::library
