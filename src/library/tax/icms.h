#pragma once
// The ICMS rules the suite's sales and invoicing windows ask about: whether the reduced base
// applies to an operation and by which factor the base is multiplied. The company's state and
// reduction come from the open company record cadUsu (fields uf and descoicms).
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

// The reduced base applies to a sale: the operation's CFOP allows it, the customer has a state
// registration, is of the company's state, and its taxpayer number is a CNPJ stored without
// punctuation (14 characters once the surrounding blanks are gone).
bool REDUCAOBASEICMS(platform::Session& session, std::string_view tsCgc, std::string_view tsInscricao,
                     std::string_view tsUf, bool tbCfoPermite);
// The same for an operation on raw materials, whatever the other party's state.
bool reducaoBaseIcmsInsumo(std::string_view tsCgc, std::string_view tsInscricao, bool tbCfoPermite);

// The factor of the ICMS base; the company's reduction takes precedence over the product's.
double PERCENTUALDESCONTOICMS(platform::Session& session, bool tbReducao, double tnReducaoProduto);
// The factor for the SINTEGRA file; the product's reduction takes precedence.
double PERCENTUALDESCONTOICMS_SINTEGRA(platform::Session& session, bool tbReducao, double tnReducaoProduto);

// 1 - percent / 100 worked out on the decimal digits of the percent, so that 7 % gives the 0.93
// that was typed rather than the binary neighbour of 1 - 0.07.
double fator_reducao(double percent);

}  // namespace keldora::library
