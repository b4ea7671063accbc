#include "framework/registry/register.h"

#include "framework/base/f_pravix.h"

namespace keldora::framework {

void register_framework(platform::Session& session) { register_framework_base(session); }

}  // namespace keldora::framework
