#pragma once
// Unique names of the runtime: an underscore and nine letters and digits (SYS(2015)), or eight
// characters (the clock-based names of temporary files). Unique on the machine at any moment:
// the process number and a per-process counter are both part of the name, so no two threads or
// processes are handed the same one.
#include <string>
#include <string_view>

namespace keldora::platform {

std::string unique_name();         // "_" + 9 upper-case letters and digits
std::string unique_name_short();   // 8 upper-case letters and digits
// Whether `name` has the form unique_name() gives (letters of either case).
bool is_unique_name(std::string_view name);

}  // namespace keldora::platform
