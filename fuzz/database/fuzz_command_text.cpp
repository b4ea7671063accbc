// The scanners that read a command before it reaches a driver: named parameters, local-table
// date literals, and the numbers and texts that come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "database/driver.h"
#include "database/literals.h"
#include "database/named_parameters.h"

using namespace keldora::database;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  for (char marker : {'?', '$'}) {
    PreparedText p = prepare_named_parameters(in, marker);
    // A command without a question mark comes out as it went in.
    if (in.find('?') == std::string_view::npos && (p.text != in || !p.names.empty())) std::abort();
    for (const auto& name : p.names)
      if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) std::abort();
  }

  std::string literals = sqlite_date_literals(in);
  if (in.find('{') == std::string_view::npos && literals != in) std::abort();

  if (auto n = parse_number(in); n && std::string_view(in).find_first_not_of("-0123456789.") == std::string_view::npos) {
    // Plain decimals read the same as the standard reader reads them.
    double reference = std::strtod(std::string(in).c_str(), nullptr);
    if (*n != reference && !(*n == 0 && reference == 0)) std::abort();
  }
  std::string text = from_driver(in);
  if (text.size() > in.size()) std::abort();
  return 0;
}
