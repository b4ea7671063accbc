/*
 * Registers the text helpers by name, with thin wrappers that read the arguments and wrap the
 * results. LISTINDEX_ESC needs more, as it receives a live control object: its wrapper copies the
 * items into a plain ListControl, lets the C++ routine choose, and writes the chosen index back.
 */
#include "library/format/text.h"

namespace keldora::library {

using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// LISTINDEX_ESC called by name gets the list or combo as an object: its ListIndex, ListCount,
// DisplayValue and List(n) are read, and ListIndex written when it changes.
Value listindex_esc_por_nome(Session& s, Arguments& a) {
  // Without a usable object there is nothing to select, and the call still answers true; the null
  // test has to come before the dereference below.
  if (!a[0].is_object() || !a[0].object()) return Value(true);
  const auto& control = a[0].object();
  // Any index but 0 is a selected item: the control is left alone.
  if (control->get("ListIndex").value_or(Value(0)).number_or(0) != 0) return Value(true);
  platform::ui::ListControl list;
  double count = control->get("ListCount").value_or(Value(0)).number_or(0);
  // List(n) counts from 1. The upper limit bounds the copying when a control reports a huge count;
  // items beyond it are not compared.
  for (int i = 1; i <= count && i <= 1'000'000; ++i) {
    Arguments item({Value(i)});
    // An item that cannot be read is stored as an empty text, which keeps its place, so the index
    // found still matches the control's own numbering.
    list.items.push_back(control->call(s, "List", item).value_or(Value("")).text_or());
  }
  list.display_value = control->get("DisplayValue").value_or(Value("")).text_or();
  LISTINDEX_ESC(list);
  (void)control->set("ListIndex", Value(list.list_index));
  return Value(true);
}

}  // namespace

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
  // Registered without type codes, because INVERTE chooses its treatment by the type of the Value
  // it gets.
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
  // vazio and VazioSeta also take the raw Value: whether it is a date, a null or an object decides
  // the answer.
  def("vazio", [](Session& s, Arguments& a) { return Value(vazio(s, a[0])); }, {"tvvalor"});
  def("VazioSeta", [](Session&, Arguments& a) { return Value(VazioSeta(a[0])); }, {"svar"});
  def("leArquivoTxt",
      [](Session& s, Arguments& a) { return Value(leArquivoTxt(s, a.text(0), a.text(1))); },
      {"tsarquivo", "tstitulo"}, "C C");
  def("LISTINDEX_ESC", listindex_esc_por_nome, {"mobj"}, "O");
  def("trataDiretorio", [](Session& s, Arguments& a) { return Value(trataDiretorio(s, a.text(0))); },
      {"tsdiretorio"}, "C");
}

}  // namespace keldora::library
