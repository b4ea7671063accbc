#pragma once
// The fiscal-printer object the host program keeps as oEcf: a driver for one brand over a
// printer port. Its member informacao answers numeroSerie(@serial), then verificaRetorno()
// (true when the printer failed) and mostraMensagem() (shows the printer's message).
#include <memory>
#include <string>

#include "library/fiscal_printer/printer_port.h"
#include "platform/value/object.h"

namespace keldora::library {

class f_ecfInformacao : public platform::Object {
 public:
  f_ecfInformacao(int brand, std::shared_ptr<FiscalPrinterPort> port) : brand_(brand), port_(std::move(port)) {}
  std::string class_name() const override { return "f_ecfInformacao"; }
  std::optional<platform::Value> call(platform::Session& session, std::string_view method,
                                      platform::Arguments& args) override;

 private:
  int brand_;
  std::shared_ptr<FiscalPrinterPort> port_;
  bool failed_ = false;
  std::string message_;
};

class f_ecf : public platform::Object {
 public:
  // A driver speaking `brand`'s protocol to the printer on `port`.
  f_ecf(int brand, std::shared_ptr<FiscalPrinterPort> port)
      : informacao_(std::make_shared<f_ecfInformacao>(brand, std::move(port))) {}
  std::string class_name() const override { return "f_ecf"; }
  std::optional<platform::Value> get(std::string_view member) const override;

 private:
  std::shared_ptr<f_ecfInformacao> informacao_;
};

}  // namespace keldora::library
