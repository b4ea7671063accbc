#pragma once
// The range of receipt numbers a fiscal printer printed on a day, from the sales table movto.
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

// The lowest and highest receipt of the printer `tsSerie` on `tdData`, or on the nearest day
// with receipts: the highest looking forward up to 31 days, the lowest looking back as far. The
// serial is looked for as given, restored by DESENC, and followed by "3232", in that order.
// Reads the sales of 35 days around the date (of company `tsEmpresa` when given) unless the
// caller passes its own result set `tsCursor` (tagged idxSerie), which stays open. False when
// the query failed (shown); both numbers are then 0.
bool retornaNumeroCupom(platform::Session& session, std::string_view tsSerie, platform::Date tdData,
                        double& tnPrimeiro, double& tnUltimo, std::string_view tsCursor = {},
                        std::string_view tsEmpresa = {});

}  // namespace keldora::library
