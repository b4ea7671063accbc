/*
 * Passes one session to the base, XML and instancing registrations in that order, with the base
 * first.
 */
#include "framework/registry/register.h"

#include "framework/base/f_pravix.h"
#include "framework/instancing/novaInstancia.h"
#include "framework/xml/f_trataxml.h"

namespace keldora::framework {

void register_framework(platform::Session& session) {
  register_framework_base(session);
  register_framework_xml(session);
  register_instancing(session);
}

}  // namespace keldora::framework
