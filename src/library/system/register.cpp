/*
 * Makes the system routines and the HTTP request classes reachable by name in a session. Each
 * small function takes its arguments by position, calls the C++ routine and wraps the result in a
 * Value, so the routines themselves know nothing of the calling by name. All the class names lead
 * to the same kind of request object.
 */
#include "library/system/http.h"
#include "library/system/sistema.h"

namespace keldora::library {

void register_system(platform::Session& session) {
  using platform::Arguments;
  using platform::Session;
  using platform::Value;
  auto& r = session.routines();
  // This is one of the modules that register_library loads after the registrations, so the two
  // names must stay equal.
  constexpr const char* module = "funcoesprincipal";
  r.define(module, "isPravix", [](Session& s, Arguments&) { return Value(isPravix(s)); });
  r.define(module, "IsAdmin", [](Session& s, Arguments&) { return Value(IsAdmin(s)); });
  r.define(module, "IsProcessElevated", [](Session& s, Arguments&) { return Value(IsProcessElevated(s)); });
  r.define(module, "isInternetAtiva", [](Session& s, Arguments&) { return Value(isInternetAtiva(s)); });
  // The list names the parameters and the last text holds one letter for each, so both change
  // together with the positions read from a.
  r.define(module, "isProgramaAtivo", [](Session& s, Arguments& a) { return Value(isProgramaAtivo(s, a.text(0))); },
           {"tsPrograma"}, "C");
  r.define(module, "isCommerceOrvane", [](Session& s, Arguments&) { return Value(isCommerceOrvane(s)); });
  r.define(module, "GETNOVAVERSAO", [](Session& s, Arguments&) { return Value(GETNOVAVERSAO(s)); });
  r.define(module, "WriteLog", [](Session& s, Arguments& a) { return Value(WriteLog(s, a.text(0))); }, {"tsMensagem"}, "C");
  r.define(module, "GravarPilhaChamadas", [](Session& s, Arguments& a) {
    return Value(GravarPilhaChamadas(s, a.text(0), a.text(1), a.text(2)));
  }, {"tsIdentificador", "tsPasta", "tsArquivo"}, "C C C");
  r.define(module, "msWait", [](Session& s, Arguments& a) {
    // msWait returns nothing, so true is given to the caller by name; logOff below is treated
    // alike.
    msWait(s, a.text(0), a.text(1), a.text(2));
    return Value(true);
  }, {"tsTexto", "tsOpcao1", "tsOpcao2"}, "C C C");
  r.define(module, "GetHttpObject", [](Session& s, Arguments&) { return Value(GetHttpObject(s)); });
  r.define(module, "logOff", [](Session& s, Arguments&) {
    logOff(s);
    return Value(true);
  });
  r.define(module, "conexaoExterna", [](Session& s, Arguments&) { return Value(conexaoExterna(s)); });
  // The request classes of Windows that the suite's code may still create by name.
  for (const char* name : {"WinHttp.WinHttpRequest.5.1", "MSXML2.ServerXMLHTTP", "Microsoft.XMLHTTP", "f_requisicaoHttp"})
    session.classes().define(name, [](Session& s) { return GetHttpObject(s); });
}

}  // namespace keldora::library
