#pragma once
// Product labels: the layout of IMPBAR (lines of expressions that build the label printer's
// own command language) laid out in rows of columns over the selected label source, with the
// product's data in the label values, sent raw to the label printer.
#include <optional>
#include <string_view>

#include "database/f_conexaoBD.h"
#include "platform/session/session.h"

namespace keldora::library {

// Prints the labels of the selected source. False when the printer choice is cancelled or the
// serial counter cannot be read; true otherwise.
platform::Value IMPRIMIR_ETIQUETABARRA(platform::Session& session, double mopcoes, double mtab, bool tlnovasbarras,
                                       bool tlidentprodu);
// The product and its related records of the current source record, each under its table's
// name; nothing is asked while the product is the one fetched last. False on a failed query.
platform::Value pesquisaCadastroEtqBarra(platform::Session& session, database::f_conexaoBD& toconexaobd);
// Reserves `total` unit serials on CADSEQ.identProdu in one atomic step, so two stations never
// share one: the first of the range, or nullopt (the failure shown).
std::optional<double> reservaSeriesEtiqueta(platform::Session& session, double total);
// Sets the label values from the current product rows.
void DEF_VARIAVEIS(platform::Session& session);

}  // namespace keldora::library
