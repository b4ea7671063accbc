// Ending the user's work and starting the store-connection program. The windows involved
// (FORMENTRADA, the shortcut bar) are the suite's: they are reached by name, so that the suite's
// programs supply them and a program without them still logs off.
#include "library/data/maintenance.h"
#include "library/launch/launch.h"
#include "library/system/sistema.h"
#include "platform/files/file_ops.h"
#include "platform/shell/shell.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace text = platform::text;
using platform::Session;
using platform::Value;

namespace {

void call_if_defined(Session& session, std::string_view routine, std::vector<Value> args = {}) {
  if (session.routines().find(routine)) (void)session.routines().call(session, routine, std::move(args));
}

std::string as_text(const Value* v) {
  if (!v) return {};
  if (v->is_text()) return v->text();
  if (v->is_number()) {
    double n = v->number();
    return n == static_cast<double>(static_cast<long long>(n)) ? std::to_string(static_cast<long long>(n))
                                                               : std::to_string(n);
  }
  return {};
}

}  // namespace

void logOff(Session& session) {
  auto& vars = session.variables();
  if (auto handle = vars.number("parquivo"); handle && *handle >= 0) FIM(session, static_cast<int>(*handle));
  call_if_defined(session, "removeControleAtalhos");
  if (vars.exists("pUsuario")) vars.assign("pUsuario", Value(std::string()));
  call_if_defined(session, "finalizaGerenciadorCompromisso");
  call_if_defined(session, "finalizaDicaOrvaneVideo");
  call_if_defined(session, "adicionaControleAtalhos");
  call_if_defined(session, "FORMENTRADA");
}

bool conexaoExterna(Session& session) {
  if (!platform::files::exists(session.paths(), "CONEXAO.EXE")) {
    session.message({text::lit("O arquivo \"conexao.exe\" não foi encontrado. A conexão não pode ser executada."), "",
                     platform::ui::Icon::Exclamation});
    return false;
  }
  auto& data = platform::tables::data_session(session);
  data.close_all();
  auto& vars = session.variables();
  namespace shell = platform::shell;
  // Each value in double quotes with no blank between them: the program splits them itself.
  std::string command = "CONEXAO.EXE " + shell::quote_argument(as_text(vars.value("pCodigoPrograma")), true) +
                        shell::quote_argument(".F.", true) +
                        shell::quote_argument(as_text(vars.value("pUsuario")), true);
  WIN_EXEC(session, command, true);
  data.close_all();
  RESTAURASESSAODADOS(session);
  return true;
}

}  // namespace keldora::library
