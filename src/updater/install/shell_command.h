#pragma once
// The shell layer's header uses fs:: without naming it; the alias is given here so that this
// folder builds whatever order the headers come in (an identical alias may be declared twice).
#include <filesystem>

namespace keldora::platform::shell {
namespace fs = std::filesystem;
}

#include "platform/shell/shell.h"
