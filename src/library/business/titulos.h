#pragma once
// The receivables and payables lookups that the suite's windows share: the title searches, a
// customer's open and overdue balance and largest delay, the late-interest rates per species,
// clearing a customer's restriction and the folder of store-credit reports. The rules behind
// the columns are in titulos_regras.h; the entities that fill the searches in titulos_entidades.h.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::library {

// PESQCTAPAG: the payables search over `tsTabela` when given, else over the result set
// `tsCursor` (filled by f_entidadeCtaPag from the filter when it is not open). The code of the
// title chosen (empty when none); false on a failure (shown).
platform::Value PESQCTAPAG(platform::Session& session, std::string_view tsCursor, std::string_view tsFiltro,
                           std::string_view tsTabela = {});

// pesqCtarec: the receivables search, as PESQCTAPAG with the receivables rules (reference day
// from the caller's mDataAtraso when it holds a date) and the columns of configuracaoPesquisa
// "001". In selection mode the user marks titles in formPesquisaSelecao and the answer is the
// name of the selection list (selecao, origesys), or the result set's when there was nothing.
platform::Value pesqCtarec(platform::Session& session, std::string_view tsCursor, std::string_view tsFiltro,
                           std::string_view tsTabela = {}, bool tbSelecao = false, bool tbTodasEmpresas = false);

// The rows formPesquisaSelecao offers (those passing `filtro`): the columns' texts joined by " | ".
struct LinhasSelecao {
  std::vector<std::string> textos;
  std::vector<std::uint32_t> registros;
};
platform::Result<LinhasSelecao> linhasPesquisaSelecao(platform::Session& session, std::string_view cursor,
                                                      std::string_view campos, std::string_view filtro);

// formPesquisaSelecao: a window over the result set's rows (those passing `filtro`) showing the
// columns; every row the user marks is added to the selection list `lista` with selecao .T. and
// its `campo_chave` in origesys. The count of rows marked; -1 when the columns do not compile.
int formPesquisaSelecao(platform::Session& session, std::string_view cursor, std::string_view titulos,
                        std::string_view campos, std::string_view filtro, std::string_view lista,
                        std::string_view campo_chave);

// SALDO_DEVEDOR: sums of the net values of the customer's open titles, and of those open and
// overdue, over the result set `tsCursor` when open (only rows passing `tsFiltro`), else over
// the customer's receivables. False when the query failed (shown).
bool SALDO_DEVEDOR(platform::Session& session, std::string_view tsCliente, std::string_view tsCursor,
                   double& tnAberto, double& tnVencido, std::string_view tsFiltro = {});

// maiorAtraso: the most days from the due date to today among the customer's open titles (0 for
// none or an empty customer; negative when all fall due later).
int maiorAtraso(platform::Session& session, std::string_view tsCliente);

// carregaMoraPorEspecie: the public array paMora(8) from cadUsu: mora where mora_<n> is not
// set, 0 where it is. Nothing when cadUsu has no mora_1.
void carregaMoraPorEspecie(platform::Session& session);

// limpaRestricaoCliente: with no protested or returned title of the customer left, clears its
// chDev and stamps data and usuar. False when a command failed (shown).
bool limpaRestricaoCliente(platform::Session& session, std::string_view tsCliente);

// retornaCaminhoRelatorioCrediario: "C:\" when C:\crediarioPorMaquina.txt exists, else the
// existing folder named in crediarioRemoto.txt of the current folder, ending in "\"; else "".
std::string retornaCaminhoRelatorioCrediario(platform::Session& session);

// The routines above, the rules' routines and the entities, by name.
void register_titulos(platform::Session& session);

}  // namespace keldora::library
