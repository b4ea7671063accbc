#pragma once
// Small lookups that the suite's sales windows share: the card types offered for a company, the
// total of a sale document, the stock checks of a product, a condition on the current origin's
// settings and one company flag.
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"

namespace keldora::library {

// Reads into the result set `tsTabela` (indexed on cartao, tag idxcartao) the active card types
// that the company (pEmpresa when empty) uses, then the active ones that no company has a movCar
// row for. False when the query failed (shown). Without a table name nothing happens.
bool filtraCartao(platform::Session& session, std::string_view tsTabela, std::string_view tsEmpresa = {},
                  bool tbCursor = false);

// The earlier card filter. The listed cards are those the company uses, then those nobody uses;
// no list at all when no company uses any card. Without `tbCursor` the open table `tsTabela` is
// restricted to the listed cards (or freed of any restriction); with it, the listed card types
// are read into that result set (all of them without a list). False when a query failed.
bool filtraCartaoOld(platform::Session& session, std::string_view tsTabela, std::string_view tsEmpresa = {},
                     bool tbCursor = false);

// The filter text of a table restricted to these card codes: membership tests joined by OR, the
// first over 13 codes and each further one over at most 14.
std::string filtroDeCartoes(const std::vector<std::string>& codigos);

// The sum of vltot over the rows of the sale document in the local table MOVTO (0 when absent).
double BUSCAVALORTOTALVENDA(platform::Session& session, std::string_view tsEmpresa, std::string_view tsOrigem,
                            double tnDocumento);

// True when movite holds no stock adjustment of the product on or after the date; false too
// when the query failed (shown).
bool ACERTOFORNECEDOR(platform::Session& session, std::string_view tsRefer, std::string_view tsVr,
                      std::string_view tsTp, const platform::Value& tdData);

// False, after a message, when stock is kept by reference only (CADDES.estoqrefer) and the
// product has a variation or a type.
bool validaMovimentacao(platform::Session& session, std::string_view tsRefer, std::string_view tsVr,
                        std::string_view tsTp);

// The condition evaluated on the row of the current origin (pOrigem) in LISTACADCEN; false after
// a message when the origin is not there or the condition cannot be evaluated.
platform::Value isExpressaoOrigem(platform::Session& session, std::string_view tsExpressao);

// cadUsu.quebrconco as stored.
platform::Value quebraConcomitancia(platform::Session& session);

}  // namespace keldora::library
