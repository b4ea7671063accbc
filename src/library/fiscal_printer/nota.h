#pragma once
// Invoice helpers: whether a product or raw material exists, and the note listing the invoices
// that the invoice being made refers to.
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

// Looks up, with the three values bound, the raw material of cadMat (mater, vr, tp) when
// tbInsumo is true, else the product of cadPro (refer, vr, tp). False also when the query failed
// (shown).
bool VERIFICAEXISTENCIAPRODUTOINSUMO(platform::Session& session, std::string_view tsReferencia,
                                     std::string_view tsVariacao, std::string_view tsTipo, bool tbInsumo);

// " Nota(s) Referenciada(s): " and " Série: <serie> Doc Fiscal: <number>" for every row of the
// open table nfeReferenciada1, then " - "; empty when the table is at its end or its current
// row's modFiscal is "2D". The table is left selected.
std::string InsereObservacaoNotaReferenciada(platform::Session& session);

}  // namespace keldora::library
