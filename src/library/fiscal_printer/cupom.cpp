/*
 * Finds the first and last receipt number of one printer around a date. retornaNumeroCupom obtains
 * a result set, its own query's or the caller's, and vendas copies the usable rows into memory.
 * procura then scans that copy twice, forward for the highest number and backward for the lowest.
 * Serials are compared for plain equality, which works because serie30 brings both sides to the
 * same 30 characters.
 */
#include "library/fiscal_printer/cupom.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/f_conexaoBD.h"
#include "database/register.h"
#include "framework/criptografia/f_criptografia.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace tables = platform::tables;
namespace text = platform::text;
namespace ui = platform::ui;
using platform::Date;
using platform::Session;
using platform::Value;

namespace {

// Must stay at least as large as kBusca, or the search would step onto days the query never read.
constexpr int kJanela = 35;  // days of sales read around the date
constexpr int kBusca = 31;   // further days looked at for a day with receipts

// Cuts or pads to exactly 30 characters: "ABC" becomes "ABC" and 27 spaces, so trailing spaces in
// the table or the argument make no difference.
std::string serie30(std::string_view s) {
  std::string out(s.substr(0, std::min<std::size_t>(s.size(), 30)));
  out.resize(30, ' ');
  return out;
}

struct Venda {
  std::string serie;  // 30 characters
  std::int32_t dia;   // Julian day
  double cupom;
};

// Reads the rows from the top and leaves the table's record position moved. Rows without a text
// serial or with an empty date are dropped, and a receipt that is not a number counts as 0.
std::vector<Venda> vendas(tables::Table& t) {
  std::vector<Venda> out;
  if (!t.go_top()) return out;
  while (!t.eof()) {
    auto serie = t.get("numerSerie");
    auto dia = t.get("dtEmi");
    auto cupom = t.get("cupom");
    std::optional<Date> d;
    if (dia && dia->is_date()) d = dia->date();
    // The time is cut off so that the day can be compared as a whole Julian number.
    if (dia && dia->is_datetime()) d = dia->datetime().date();
    if (serie && serie->is_text() && d && !d->empty())
      out.push_back({serie30(serie->text()), d->julian(), cupom ? cupom->number_or(0) : 0});
    if (!t.skip(1)) break;
  }
  return out;
}

// The highest (or lowest) receipt of the first serial form with receipts on the first day with
// any, stepping `passo` days from `dia`; 0 when none in the range.
double procura(const std::vector<Venda>& v, const std::vector<std::string>& formas, std::int32_t dia, int passo,
               bool maior) {
  // The day is the outer loop, so a nearer day wins over an earlier serial form. With i from 0 to
  // 31 it tests 32 days, the starting day included.
  for (int i = 0; i <= kBusca; ++i, dia += passo)
    for (const auto& forma : formas) {
      // Kept optional so that a receipt numbered 0 still counts as found. With receipts 12 and 15
      // it ends as 15 when maior is true, else as 12.
      std::optional<double> achado;
      for (const auto& venda : v)
        if (venda.dia == dia && venda.serie == forma)
          achado = !achado ? venda.cupom : maior ? std::max(*achado, venda.cupom) : std::min(*achado, venda.cupom);
      if (achado) return *achado;
    }
  return 0;
}

}  // namespace

bool retornaNumeroCupom(Session& session, std::string_view tsSerie, Date tdData, double& tnPrimeiro,
                        double& tnUltimo, std::string_view tsCursor, std::string_view tsEmpresa) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  tnPrimeiro = 0;
  tnUltimo = 0;
  const std::string limpo(text::trim(tsSerie));
  // The first form keeps the serial's leading spaces, while the other two start from the trimmed
  // text. For "1234" the last form is "12343232", padded to 30.
  const std::vector<std::string> formas{serie30(tsSerie), serie30(framework::DESENC(session, limpo, false)),
                                        serie30(limpo + "3232")};
  std::string cursor(text::trim(tsCursor));
  const bool proprio = cursor.empty();
  if (proprio) {
    auto conexao = database::new_connection(session);
    if (!conexao) return false;
    auto& vars = session.variables();
    // Declared inside this block so that the level lasts while the query runs, since its ? marks
    // refer to the private variables declared below.
    auto level = vars.enter();
    const std::string empresa(text::trim(tsEmpresa));
    for (auto& [name, value] : std::vector<std::pair<const char*, Value>>{
             {"ldInicio", Value(tdData.add_days(-kJanela))}, {"ldFim", Value(tdData.add_days(kJanela))},
             {"lsEmpresa", Value(empresa)}}) {
      vars.declare_private(name);
      vars.assign(name, value);
    }
    // A fresh name keeps the result from colliding with a table already open in the session.
    cursor = platform::unique_name();
    std::string comando = "SELECT numerserie, dtemi, cupom FROM movto WHERE dtemi BETWEEN ?ldInicio AND ?ldFim";
    // Without a company the filter is left out, so the sales of all companies are read.
    if (!empresa.empty()) comando += " AND empre = ?lsEmpresa";
    if (!conexao->executa(session, comando, cursor)) {
      conexao->exibeExcessao(session);
      return false;
    }
  }
  tables::Table* t = data.find(cursor);
  // Reached when the caller names a cursor that is not open: the answer is false with both numbers
  // 0, and no message is shown.
  if (!t) return false;
  const std::vector<Venda> v = vendas(*t);
  // With nothing on the 10th, receipts 5 to 8 on the 9th and 20 to 25 on the 12th, the last is 25
  // and the first is 5. The two can therefore come from different days.
  tnUltimo = procura(v, formas, tdData.julian(), +1, true);
  tnPrimeiro = procura(v, formas, tdData.julian(), -1, false);
  // Only a cursor opened here is closed. The caller's stays open, and its order is set to
  // idxSerie.
  if (proprio) data.close(cursor);
  else (void)t->set_order("idxSerie", false);
  return true;
}

}  // namespace keldora::library
