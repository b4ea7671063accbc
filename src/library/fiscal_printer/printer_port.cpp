/*
 * Builds the simulated printer from the settings and gives its answer to a serial number request.
 */
#include "library/fiscal_printer/printer_port.h"

#include <cstdlib>

#include "platform/text/text.h"

namespace keldora::library {

namespace text = platform::text;

SimulatedPrinter SimulatedPrinter::from_settings(const platform::Settings& settings) {
  const std::string marca(text::trim(settings.get_or("ecf_simulado", "marca", "1")));
  const std::string responde(text::trim(settings.get_or("ecf_simulado", "responde", "S")));
  // atoi gives 0 for a marca that does not start with a number, a code without a brand. Only N, in
  // either case, silences the printer.
  return SimulatedPrinter(std::atoi(marca.c_str()), settings.get_or("ecf_simulado", "serie", ""),
                          !text::iequals(responde, "N"));
}

PrinterAnswer SimulatedPrinter::serial_number() {
  if (!answers_) return {false, {}, text::lit("A impressora fiscal não respondeu.")};
  return {true, serial_, {}};
}

}  // namespace keldora::library
