/*
 * Answers two questions for invoice making from tables. The product check runs a query into the
 * cursor crsPesquisa, looks only at whether a row came back and closes the cursor again. The note
 * of referenced invoices needs no query: it walks nfeReferenciada1, which the caller must have
 * open and positioned on a row.
 */
#include "library/fiscal_printer/nota.h"

#include <memory>

#include "database/f_conexaoBD.h"
#include "database/register.h"
#include "platform/expr/numbers.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace tables = platform::tables;
namespace text = platform::text;
namespace ui = platform::ui;
using platform::Session;
using platform::Value;

bool VERIFICAEXISTENCIAPRODUTOINSUMO(Session& session, std::string_view tsReferencia, std::string_view tsVariacao,
                                     std::string_view tsTipo, bool tbInsumo) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  // Frees the fixed cursor name, so the find below cannot meet a result left by earlier work.
  data.close("crsPesquisa");
  auto conexao = database::new_connection(session);
  if (!conexao) return false;
  auto& vars = session.variables();
  auto level = vars.enter();
  // The names must match the ? marks in both commands; the level entered above holds them as
  // privates during the query.
  for (auto [name, value] : {std::pair{"lsReferencia", tsReferencia}, {"lsVariacao", tsVariacao}, {"lsTipo", tsTipo}}) {
    vars.declare_private(name);
    vars.assign(name, Value(std::string(value)));
  }
  const char* comando = tbInsumo
      ? "SELECT mater FROM cadmat WHERE mater = ?lsReferencia AND vr = ?lsVariacao AND tp = ?lsTipo"
      : "SELECT refer FROM cadpro WHERE refer = ?lsReferencia AND vr = ?lsVariacao AND tp = ?lsTipo";
  if (!conexao->executa(session, comando, "crsPesquisa")) {
    conexao->exibeExcessao(session);
    data.close("crsPesquisa");
    return false;
  }
  tables::Table* t = data.find("crsPesquisa");
  // An empty result set is a normal "not found", told apart from a row by the end-of-table test.
  const bool achou = t && t->go_top() && !t->eof();
  data.close("crsPesquisa");
  return achou;
}

std::string InsereObservacaoNotaReferenciada(Session& session) {
  auto& data = tables::data_session(session);
  tables::Table* t = data.find("nfeReferenciada1");
  if (!t) return {};
  (void)data.select("nfeReferenciada1");
  // Tested before go_top, so the row the caller left current decides whether there is a note at
  // all.
  if (t->eof()) return {};
  auto modelo = t->get("modFiscal");
  if (modelo && modelo->is_text() && text::rtrim(modelo->text()) == "2D") return {};
  std::string nota = " Nota(s) Referenciada(s): ";
  if (!t->go_top()) return {};
  // For one row with serie "1" and docFiscal 45 the text ends in " Série: 1 Doc Fiscal: 45 - ". A
  // value of another type leaves its place blank but keeps the row. Once the loop has reached the
  // end, a second call returns empty unless the table is repositioned.
  while (!t->eof()) {
    auto serie = t->get("serie");
    auto numero = t->get("docFiscal");
    nota += text::lit(" Série: ") + (serie && serie->is_text() ? serie->text() : std::string()) + " Doc Fiscal: " +
            (numero && numero->is_number() ? platform::expr::format_fixed(numero->number(), 0) : std::string());
    if (!t->skip(1)) break;
  }
  return nota + " - ";
}

}  // namespace keldora::library
