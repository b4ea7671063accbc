#pragma once
// The entry modules' helper routines as functions, for the tests and for the window. Their
// OcxDllRegistrada is the library's (library/launch/componentes.h): the two behave alike.
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::updater {

// REGISTRAOCX: copies the component into the Windows system folder (unless a file of that name is
// there) and starts its silent registration; without a file name, the five standard controls.
// A missing file is reported with the information icon (full entry) or the stop icon (reduced).
bool REGISTRAOCX(platform::Session& session, const platform::Value& tsarquivo, bool reduced_entry);
// The two-digit encoding: each character's code as two decimal digits, right-aligned (" 7").
// Codes 100 to 255, which two digits cannot hold, are written as a letter A-P for the tens above
// 100 and a digit ("d" = 100 is "A0", "ÿ" = 255 is "P5"), so every text comes back whole.
std::string ENCRIPTA(std::string_view texto);
std::string DESENC(std::string_view texto);

}  // namespace keldora::updater
