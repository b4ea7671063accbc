// A class library that loads and registers, but holds none of the e-invoice structure classes.
#include "framework/instancing/app_interface.h"

KELDORA_APP_ENTRY(int version, keldora::framework::AppClassRegistrar*) {
  return version == keldora::framework::kAppInterfaceVersion ? 0 : 1;
}
