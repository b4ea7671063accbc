#pragma once
#include "platform/session/session.h"

namespace keldora::framework {

// Registers every framework class for CREATEOBJECT and creates the program-wide objects that
// the library reaches by name (popravix). Each framework area adds its classes here.
void register_framework(platform::Session& session);

}  // namespace keldora::framework
