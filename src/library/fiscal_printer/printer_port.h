#pragma once
// The port through which the library reaches a fiscal printer: what a printer's driver
// implements. The simulated printer stands in for one in tests and demonstrations; its brand,
// serial number and whether it answers come from the settings:
//   [ecf_simulado] marca     the brand code of the printer attached (default 1)
//                  serie     its serial number
//                  responde  S or N: N is a printer switched off or unplugged (default S)
#include <string>

#include "platform/settings/settings.h"

namespace keldora::library {

// One answer of the printer: its text, or the printer's own message when it failed.
struct PrinterAnswer {
  bool ok = false;
  std::string text;
  std::string message;
};

class FiscalPrinterPort {
 public:
  virtual ~FiscalPrinterPort() = default;
  // The brand code of the printer on the other end (1 to 5, see retornaMarcaECF).
  virtual int brand() const = 0;
  virtual PrinterAnswer serial_number() = 0;
};

class SimulatedPrinter : public FiscalPrinterPort {
 public:
  SimulatedPrinter(int brand, std::string serial, bool answers)
      : brand_(brand), serial_(std::move(serial)), answers_(answers) {}
  static SimulatedPrinter from_settings(const platform::Settings& settings);
  int brand() const override { return brand_; }
  PrinterAnswer serial_number() override;

 private:
  int brand_;
  std::string serial_;
  bool answers_;
};

}  // namespace keldora::library
