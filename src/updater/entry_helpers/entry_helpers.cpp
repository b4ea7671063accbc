/*
 * Copies and registers ActiveX components, converts text with the pair encoding, and publishes
 * these and a few library calls as named routines on the session. register_entry_helpers fills the
 * session's routine table; the routines then unpack their arguments and hand them to the functions
 * here or in the library. The reduced_entry flag picks the module name the routines are defined
 * under and is passed on to REGISTRAOCX, where it changes only the icon of one message.
 */
#include "updater/entry_helpers/entry_helpers.h"

#include "framework/criptografia/f_criptografia.h"
#include "library/format/text.h"
#include "library/launch/componentes.h"
#include "library/launch/launch.h"
#include "platform/files/file_ops.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "updater/entry_helpers/register.h"

namespace keldora::updater {

namespace files = platform::files;
using platform::Arguments;
using platform::Session;
using platform::Value;
namespace text = platform::text;

// A value that is not text selects the standard list: the function calls itself once per name and
// returns true whatever the single calls gave. For a text value, true means the registration
// command was issued; its outcome is not read back.
bool REGISTRAOCX(Session& session, const Value& tsarquivo, bool reduced_entry) {
  if (!tsarquivo.is_text()) {
    auto window_control = session.settings().get_or("componentes", "controleJanela", "KeldoraJanela.ocx");
    for (const std::string& name : {std::string("EzFtp.Ocx"), std::string("xcdzip35.ocx"), window_control,
                                   std::string("MsMapi32.ocx"), std::string("ComCTL32.ocx")}) {
      REGISTRAOCX(session, Value(name), reduced_entry);
    }
    return true;
  }
  const std::string& file = tsarquivo.text();
  auto& view = session.paths();
  auto windows = platform::windows_folder(session.settings());
  // REGSVR32.EXE decides the folder for both the copy and the command: if it is not in SYSTEM,
  // SYSTEM32 is taken without a further look. The file name is glued to that folder, so it has to
  // be a bare name such as "ComCTL32.ocx".
  auto system = files::exists(view, windows + "SYSTEM\\REGSVR32.EXE") ? windows + "SYSTEM\\" : windows + "SYSTEM32\\";
  if (!files::exists(view, file)) {
    session.message({text::lit("O arquivo: ") + "\"" + file + "\"" + text::lit(" não foi encontrado."), "",
                     reduced_entry ? platform::ui::Icon::Stop : platform::ui::Icon::Information});
    return false;
  }
  if (!files::exists(view, system + file)) {
    [[maybe_unused]] auto copied = files::copy_file(view, file, system + file);
  }
  // The component's path is quoted so that a name with blanks stays one argument.
  library::WIN_EXEC(session, platform::shell::quote_argument(system + "regsvr32") + " " +
                                 platform::shell::quote_argument(system + file) + " /S");
  return true;
}

// The entry modules' own copies: the plain form only, without the fiscal and clear-text forms of
// f_criptografia.
std::string ENCRIPTA(std::string_view texto) { return framework::codificaPares(texto); }

std::string DESENC(std::string_view texto) { return framework::decodificaPares(texto); }

void register_entry_helpers(Session& session, bool reduced_entry) {
  auto& r = session.routines();
  const char* module = reduced_entry ? "versaotmp" : "versao";
  r.define(module, "WIN_EXEC", [](Session& s, Arguments& a) {
    library::WIN_EXEC(s, a.text(0), a.logical(1));
    return Value(true);
  }, {"tscomando", "tbmostrar"});
  r.define(module, "executaPrograma", [](Session& s, Arguments& a) {
    library::executaPrograma(s, a.text(0), 0);  // waits until the command has finished
    return Value(true);
  }, {"tscomando"});
  // reduced_entry is captured by value because the routine is called after register_entry_helpers
  // has returned.
  r.define(module, "REGISTRAOCX", [reduced_entry](Session& s, Arguments& a) {
    return Value(REGISTRAOCX(s, a[0], reduced_entry));
  }, {"tsarquivo"});
  r.define(module, "OcxDllRegistrada", [](Session& s, Arguments& a) {
    return Value(library::OcxDllRegistrada(s, a[0]));
  }, {"tsclasse"});
  // Accepts the error code and answers true without looking at it, so callers always see success.
  r.define(module, "OcxDllErro", [](Session&, Arguments&) { return Value(true); }, {"tncodigo"});
  r.define(module, "MASCARA", [](Session&, Arguments& a) { return Value(library::MASCARA(a.text(0))); },
           {"xstring"});
  r.define(module, "ENCRIPTA", [](Session&, Arguments& a) { return Value(ENCRIPTA(a.text(0))); }, {"texto"});
  r.define(module, "DESENC", [](Session&, Arguments& a) { return Value(DESENC(a.text(0))); }, {"texto"});
  r.define(module, "ERROFREETABLE", [](Session&, Arguments&) { return Value(true); });
}

}  // namespace keldora::updater
