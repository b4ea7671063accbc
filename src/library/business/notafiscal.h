#pragma once
// Printing the invoice of the current item table: the choice of its layout (orders, size grids,
// the plain invoice with its per-machine and per-company variants), the grid ordering of the
// items, the mode and copies, through the report printer ImpressaoGeral called by name.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"

namespace keldora::library {

enum class TipoNotaFiscal {
  Pedido,  // the company prints orders: "notafiscal"
  Grade,   // the cost centre prints items as size grids: "notafiscalrgrade"
  Simples  // "notaFiscalR"
};

struct EscolhaNotaFiscal {
  bool pedido = false;       // cadUsu.ped
  bool recibo = false;       // a receipt is printed
  bool grade = false;        // CENTRO_CUSTO.imprigrade
  std::string empresa;       // pEmpresa: the company variant is the layout's name followed by it
  // The names of the marker files "notaFiscalR-<suffix>.txt" at the root of drive C, in the order
  // found.
  std::vector<std::string> marcadores;
  std::function<bool(const std::string&)> existe;  // whether a layout of that name exists
};

struct LayoutNotaFiscal {
  std::string layout;
  TipoNotaFiscal tipo = TipoNotaFiscal::Simples;
};

// Step one of the invoice: which layout prints it.
LayoutNotaFiscal escolheLayoutNotaFiscal(const EscolhaNotaFiscal& escolha);

// Prints the current item table as an invoice: `tsModo` the mode, `tbDireto` a direct call (the
// mode as given), `tbRecibo` a receipt. Afterwards the session's printer is the default again.
void IMPRIMI_NOTAFISCAL(platform::Session& session, std::string_view tsModo, bool tbDireto, bool tbRecibo);

// Registers the least dadosHorizontal and f_controleCabecalhoRelatorio (unless the suite gave its
// own): the grid keeps a caption and a column per size found in its source; the header control
// prints the layout it is given.
void define_componentes_notafiscal(platform::Session& session);

}  // namespace keldora::library
