// The XML parser check at the end of an installation: a run without the framework classes (the
// reduced entry) cannot create the converter and so reports the parser missing.
#include "framework/xml/f_trataxml.h"
#include "platform/text/text.h"
#include "platform/shell/shell.h"
#include "updater/install/atualiza.h"
#include "updater/install/file_rules.h"

namespace keldora::updater {

namespace text = platform::text;
using platform::Value;
using text::lit;

namespace {

bool parser_works(platform::Session& session) {
  auto object = session.classes().create(session, "f_transformaXMLEmObjeto");
  auto converter = std::dynamic_pointer_cast<framework::f_transformaXMLEmObjeto>(object);
  if (!converter) return false;
  converter->retornaObjeto(session, "<teste>teste xml importacao</teste>", false);
  return !converter->excessao()->ocorreuExcessao();
}

}  // namespace

void verificaMSXML(platform::Session& session) {
  if (parser_works(session)) return;
  auto& paths = session.paths();
  if (install::has_file(paths, "ProgramasAuxiliares\\msxml.msi")) {
    if (session.message(platform::ui::question(lit("MSXML não Instalado, deseja Instalar?"))) != platform::ui::Answer::Yes)
      return;
    // Quoted, so that no character of the folder's name can end the command or start another.
    std::string command = platform::shell::quote_argument(paths.current() + "ProgramasAuxiliares\\msXml.msi");
    if (session.routines().find("executaPrograma"))
      (void)session.routines().call(session, "executaPrograma", {Value(command)});
    else
      (void)platform::shell::run(session, command, platform::shell::Wait::yes);
    return;
  }
  session.message(platform::ui::information(lit("MSXML não instalado, procure no google a versão mais recente e instale!")));
}

}  // namespace keldora::updater
