#pragma once
// Maintenance of stored fiscal data: the CFOP of sale items regenerated from their document's,
// and the products' rates corrected by the suite's component PRODUTOALIQUOTA.
#include "platform/session/session.h"

namespace keldora::library {

// Asks to go on, then gives every item of each sale document that has a CFOP the code of the
// fiscal operation table for that CFOP: CODCF for goods of own production (PROTE 1 or less),
// CODCFTERCE otherwise or when the product is not found. A document whose CFOP has no row in
// the table keeps its items as they are. False when a query or update failed (shown); the
// documents done before it keep their new codes. True otherwise, also when the user said No.
bool geraCfoMovite(platform::Session& session);

// Runs corrigeProduto of the suite's component PRODUTOALIQUOTA and says it is done; when the
// suite has no such component, says so instead. True when the component ran.
bool ajustaAliquotaIcms(platform::Session& session);

}  // namespace keldora::library
