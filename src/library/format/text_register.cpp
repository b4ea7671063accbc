#include "library/format/text.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

void register_text(Session& session) {
  auto& r = session.routines();
  auto def = [&](const char* name, platform::Routine body, std::vector<std::string> params,
                 std::string_view takes = {}) {
    r.define("funcoesprincipal", name, std::move(body), std::move(params), takes);
  };
  def("MASCARA", [](Session&, Arguments& a) { return Value(MASCARA(a.text(0))); }, {"xstring"}, "C");
  def("REMOVE_ACENTO", [](Session&, Arguments& a) { return Value(REMOVE_ACENTO(a.text(0))); }, {"mtexto"}, "C");
  def("retornaNomeArquivoValido",
      [](Session& s, Arguments& a) { return Value(retornaNomeArquivoValido(s, a.text(0))); }, {"tsnomebase"}, "C");
  def("INVERTE", [](Session&, Arguments& a) { return INVERTE(a[0]); }, {"mdata"});
  def("DECTOBIN", [](Session&, Arguments& a) { return Value(DECTOBIN(a.number(0))); }, {"xvalor"}, "N");
  def("QUEBRADETEXTO",
      [](Session&, Arguments& a) {
        return Value(QUEBRADETEXTO(a.text(0), static_cast<int>(a.number(1)), static_cast<int>(a.number(2))));
      },
      {"texto", "tam_disponivel", "tam_passado"}, "C I I");
  def("lTrimMemo", [](Session&, Arguments& a) { return Value(lTrimMemo(a.text(0))); }, {"tstexto"}, "C");
  def("rTrimMemo", [](Session&, Arguments& a) { return Value(rTrimMemo(a.text(0))); }, {"tstexto"}, "C");
  def("trimAllMemo", [](Session&, Arguments& a) { return Value(trimAllMemo(a.text(0))); }, {"tstexto"}, "C");
  def("vazio", [](Session& s, Arguments& a) { return Value(vazio(s, a[0])); }, {"tvvalor"});
  def("VazioSeta", [](Session&, Arguments& a) { return Value(VazioSeta(a[0])); }, {"svar"});
  def("leArquivoTxt",
      [](Session& s, Arguments& a) { return Value(leArquivoTxt(s, a.text(0), a.text(1))); },
      {"tsarquivo", "tstitulo"}, "C C");
  def("trataDiretorio", [](Session& s, Arguments& a) { return Value(trataDiretorio(s, a.text(0))); },
      {"tsdiretorio"}, "C");
}

}  // namespace keldora::library
