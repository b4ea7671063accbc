#pragma once
// What a class library file (.app) offers the program. An .app is a shared object built against
// these headers; it exports one C entry point, KELDORA_APP_ENTRY, which the program calls once
// after loading it with the interface version it speaks and a registrar, and in which the library
// defines each of its classes by name:
//
//   KELDORA_APP_ENTRY(int version, keldora::framework::AppClassRegistrar* classes) {
//     if (version != keldora::framework::kAppInterfaceVersion) return 1;
//     classes->define("f_fci", [](keldora::platform::Session&) { return std::make_shared<f_fci>(); });
//     return 0;
//   }
//
// The library's objects derive from the program's classes (f_pravix, platform::Object), whose
// code the program exports to it; a library stays loaded while the program runs, since its
// objects may outlive any one call.
#include <string_view>

#include "platform/session/routines.h"

namespace keldora::framework {

// Raised whenever the classes' layout or this registrar changes, so that an .app built for
// another program refuses to register instead of misbehaving.
inline constexpr int kAppInterfaceVersion = 1;
inline constexpr const char* kAppEntryPoint = "keldora_registra_classes";

class AppClassRegistrar {
 public:
  virtual ~AppClassRegistrar() = default;
  virtual void define(std::string_view class_name, platform::Classes::Factory factory) = 0;
};

// The entry point: 0 when the classes were registered, anything else refuses the program.
using AppEntryPoint = int (*)(int interface_version, AppClassRegistrar* classes);

}  // namespace keldora::framework

#define KELDORA_APP_ENTRY                                                          \
  extern "C" __attribute__((visibility("default"))) int keldora_registra_classes
