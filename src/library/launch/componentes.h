#pragma once
// The library's component routines: register the controls the screens need and test whether a
// class can be created. They rest on the component registry (platform/components).
#include <string>

#include "platform/session/session.h"

namespace keldora::library {

// True when an object of the class can be created, or when the argument is not a non-empty text.
bool OcxDllRegistrada(platform::Session& session, const platform::Value& tsclasse);

// With a file name: copies it into the system folder (SysWOW64 when it holds REGSVR32.EXE, else
// SYSTEM32) unless a file of that name is there, and starts its silent registration; a missing
// file is reported with the stop icon and gives false. Without one: registers each standard
// control whose class cannot be created and reports the outcome (see register.cpp).
bool REGISTRAOCX(platform::Session& session, const platform::Value& tsarquivo);

}  // namespace keldora::library
