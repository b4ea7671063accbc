/*
 * Makes the formatting routines callable by name: an entry pairs a name with a small function that
 * unpacks the call's arguments and hands them to the C++ routine. Parameter names and type codes
 * follow the positions at which that function reads its arguments, so the three have to change
 * together. register_format is the entry point and first runs the registrations of the text and
 * window helpers. EMENDA takes a longer path, because its working state is loaded from session
 * variables and stored back after the call.
 */
#include "library/format/register.h"

#include <cmath>
#include <cstdlib>

#include "library/format/datas.h"
#include "library/format/extenso.h"
#include "library/format/formularios.h"
#include "library/format/text.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// A whole-number argument; a number no int can hold counts 0.
int inteiro(const Arguments& a, std::size_t i) {
  // A text is read up to the first character that cannot belong to a number, so "12abc" counts 12
  // and a text without a leading number counts 0, as does a value of another type.
  double n = a[i].is_number() ? a[i].number() : a[i].is_text() ? std::strtod(a[i].text().c_str(), nullptr) : 0;
  // The bound lies below the largest 32-bit int, which keeps the cast defined, and NaN fails the
  // comparison and gives 0. The fraction is cut towards zero: 3.9 gives 3 and -3.9 gives -3.
  return std::fabs(n) < 2e9 ? static_cast<int>(std::trunc(n)) : 0;
}

// Drops the time of a datetime. Any other value, a text included, gives a default Date, as nothing
// is parsed here.
platform::Date data(const Arguments& a, std::size_t i) {
  if (a[i].is_date()) return a[i].date();
  if (a[i].is_datetime()) return a[i].datetime().date();
  return {};
}

// EMENDA called by name works on the caller's variables, as the routine it belongs to keeps
// its working state there.
Value emenda_por_nome(Session& s, Arguments& a) {
  auto& vars = s.variables();
  TabelasExtenso tabelas = tabelasDaSessao(s);
  EstadoExtenso e;
  // The state points at the local tables, so they have to outlive the EMENDA call.
  e.tabelas = &tabelas;
  e.vext = vars.text("vext").value_or("");
  e.vnada = vars.logical("vnada").value_or(true);
  e.ve = vars.logical("ve").value_or(false);
  double vpos = vars.number("vpos").value_or(1);
  // Only 1 to 3 is accepted: 2.7 is cut to 2, while 0 or 5 falls back to 1.
  e.vpos = vpos >= 1 && vpos <= 3 ? static_cast<int>(vpos) : 1;
  double vnum = a.number(0);
  EMENDA(e, vnum);
  // Storing the state back lets the next EMENDA by name continue from where this one stopped.
  vars.assign("vext", Value(e.vext));
  vars.assign("vnada", Value(e.vnada));
  vars.assign("ve", Value(e.ve));
  vars.assign("vpos", Value(e.vpos));
  if (a.passed(0)) a.at(0) = Value(vnum);
  return Value(true);
}

}  // namespace

void register_format(Session& session) {
  register_text(session);
  register_formularios(session);
  auto& r = session.routines();
  auto def = [&](const char* name, platform::Routine body, std::vector<std::string> params,
                 std::string_view takes = {}) {
    r.define("funcoesprincipal", name, std::move(body), std::move(params), takes);
  };
  def("EXTENSO", [](Session& s, Arguments& a) { return Value(EXTENSO(s, a.number(0))); }, {"kvalor"}, "N");
  def("CONV", [](Session& s, Arguments& a) {
        return Value(CONV(tabelasDaSessao(s), inteiro(a, 0), inteiro(a, 1)));
      }, {"valg", "vpos"}, "IC IC");
  // The one parameter here marked with @, matching the one body that writes to its argument.
  def("EMENDA", emenda_por_nome, {"@vnum"}, "N");

  def("CTOM", [](Session&, Arguments& a) { return Value(CTOM(a[0])); }, {"mhorario"});
  def("MTOC", [](Session&, Arguments& a) { return Value(MTOC(a.number(0), a.logical(1))); },
      {"mhorario", "tbsegundo"}, "N L");
  def("CTOH", [](Session&, Arguments& a) { return Value(CTOH(a.text(0))); }, {"mhorario"}, "C");
  def("HTOC", [](Session&, Arguments& a) { return Value(HTOC(a.number(0))); }, {"mhorario"}, "N");
  // These eight names are common to HORAEXTRA and ATRASO, and each adds its own tolerance as the
  // ninth, read as a.number(8). The order has to stay that of a.text(0) to a.text(7).
  std::vector<std::string> ponto{"mentr1", "mentr2", "msaid1", "msaid2", "mquadro_entr1",
                                 "mquadro_entr2", "mquadro_said1", "mquadro_said2"};
  auto extra = ponto, atraso = ponto;
  extra.push_back("mtolerextra");
  atraso.push_back("mtoleratras");
  def("HORAEXTRA", [](Session&, Arguments& a) {
        return Value(HORAEXTRA(a.text(0), a.text(1), a.text(2), a.text(3), a.text(4), a.text(5), a.text(6),
                               a.text(7), a.number(8)));
      }, extra, "C C C C C C C C N");
  def("ATRASO", [](Session&, Arguments& a) {
        return Value(ATRASO(a.text(0), a.text(1), a.text(2), a.text(3), a.text(4), a.text(5), a.text(6),
                            a.text(7), a.number(8)));
      }, atraso, "C C C C C C C C N");
  def("DIASMES", [](Session& s, Arguments& a) { return Value(DIASMES(s, inteiro(a, 0), inteiro(a, 1))); },
      {"mmes", "mano"}, "IC IC");
  def("SABDOM", [](Session&, Arguments& a) { return Value(SABDOM(data(a, 0))); }, {"mdata"}, "D");
  def("diaSemana", [](Session&, Arguments& a) { return Value(diaSemana(data(a, 0))); }, {"tddata"}, "D");
  def("nomeMes", [](Session&, Arguments& a) { return Value(nomeMes(data(a, 0))); }, {"tddata"}, "D");
  def("dataExtenso", [](Session&, Arguments& a) { return Value(dataExtenso(a[0])); }, {"tdata"});
  def("dataInicial", [](Session&, Arguments& a) { return Value(dataInicial(a[0])); }, {"tdata"});
  def("dataCLTB", [](Session&, Arguments& a) { return dataCLTB(a[0]); }, {"tvdata"});
  def("dataC", [](Session& s, Arguments& a) { return dataC(s, a[0]); }, {"tvdata"});
  def("dt", [](Session& s, Arguments& a) { return dt(s, a[0]); }, {"tvdata"});
  def("subtraiData", [](Session&, Arguments& a) { return Value(subtraiData(a[0], a[1])); },
      {"tvdata1", "tvdata2"});
  def("validaDataAtual", [](Session& s, Arguments&) { return Value(validaDataAtual(s)); }, {});
}

}  // namespace keldora::library
