#pragma once
// Services around the store front's fiscal printer: the values the store front saves in its
// fiscal-printer folder, the serial number read from the printer, and the brand names.
#include <string>

#include "platform/session/session.h"

namespace keldora::library {

// The fiscal-printer folder in Windows form, with its trailing backslash: the setting
// [ecf] pasta, C:\KeldoraECF\ unless said.
std::string pasta_ecf(platform::Session& session);

// The serial of this computer's printer, its consumer e-invoice counterpart and the last
// receipt, as the store front saved them; 100 spaces when there is none.
std::string SERIEECF(platform::Session& session);
std::string SERIEECFNFCE(platform::Session& session);
std::string ULTIMOCUPOM(platform::Session& session);

// The serial number read from the printer the host keeps as oEcf; empty when it failed (the
// printer's message shown) or when there is no printer to talk to.
std::string ECF_NUMSERIE(platform::Session& session);

// "BEMATECH", "SWEDA", "DARUMA", "SIGTRON", "EPSON" for the codes 1 to 5; empty otherwise.
std::string retornaMarcaECF(double code);

}  // namespace keldora::library
