#pragma once
// The in-use marker sistemaEmUso while the window holds it (no other open may share it).
#include "platform/files/share.h"
#include "updater/window/formversao.h"

namespace keldora::updater {

struct FORMVERSAO::Marker {
  platform::files::SharedFile file;
};

}  // namespace keldora::updater
