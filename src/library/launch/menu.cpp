/*
 * Records how often a user opens a menu item, and runs the commands and object methods behind the
 * menu. Command texts go through executaComandoMenu; executaItemMenu records the access first, and
 * executaFormulario does so when asked, after looking up the item's code from the command.
 * doFormAPP, executaMetodoApp and executaMetodoClasse create an object instead, call a method on
 * it and then let shows_exception decide the result from the object's own excessao. The database
 * routines open a new connection and hand over values through private session variables named in
 * the SQL, so these must be assigned before the command runs.
 */
#include "library/launch/menu.h"

#include <chrono>
#include <thread>

#include "database/f_conexaoBD.h"
#include "database/local_tables.h"
#include "database/register.h"
#include "framework/instancing/novaInstancia.h"
#include "platform/expr/expr.h"
#include "platform/expr/statements.h"
#include "platform/files/path_view.h"
#include "platform/files/share.h"
#include "platform/session/session_values.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace files = platform::files;
namespace tables = platform::tables;
namespace text = platform::text;
using platform::ObjectRef;
using platform::Session;
using platform::Value;

namespace {

// On local tables the back end keeps no transaction between terminals, so the terminals that
// record accesses take turns through a lock of their own on the table file: a byte far beyond
// the table engine's record locks, which no other program looks at.
class LocalTurn {
 public:
  // The lock is tried before the clock is read, so even a wait of 0 ms makes one attempt. After
  // that it is retried about every 5 ms until wait_ms has passed. The steady clock keeps the limit
  // right when the system time is changed meanwhile.
  LocalTurn(Session& session, int wait_ms) {
    auto folder = session.paths().current_host();
    auto name = files::find_ignoring_case(folder, "RegistroMenuUsuario.dbf");
    if (!name) return;
    auto opened = files::open_host(folder / *name, files::mode::shared);
    if (!opened) return;
    file_ = std::move(*opened);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!(held_ = file_.lock_range(kTurnByte, 1, files::LockKind::exclusive).ok())) {
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // False when another terminal kept its turn past the wait (or the table is missing: the
  // commands then say so themselves).
  bool held_or_absent() const { return held_ || !file_.is_open(); }
  // The members are destroyed after this body, so file_ is still open when the byte is unlocked.
  ~LocalTurn() {
    if (held_) (void)file_.unlock_range(kTurnByte, 1);
  }
  // A copy would unlock the same byte a second time, possibly while another terminal has its turn.
  LocalTurn(const LocalTurn&) = delete;
  LocalTurn& operator=(const LocalTurn&) = delete;

 private:
  // This is 4294967296, the first offset that no longer fits in 32 bits.
  static constexpr std::uint64_t kTurnByte = 0x1'0000'0000;
  files::SharedFile file_;
  bool held_ = false;
};

// Runs one command of the transaction; false (the transaction cancelled, the failure shown) when
// it failed.
bool step(Session& session, database::f_conexaoBD& connection, std::string_view command,
          std::string_view result = {}) {
  // On failure the transaction is cancelled before the message, so its locks do not stay held
  // while the user reads. The caller must return at once on false, because no transaction is left
  // to continue or confirm.
  if (connection.executa(session, command, result)) return true;
  (void)connection.cancelaTransacao(session);
  connection.exibeExcessao(session);
  return false;
}

}  // namespace

// The update runs first and the insert follows only if no row exists. On a user's first access to
// item 12 the UPDATE changes no row, COUNT gives 0 and the INSERT stores numerAcess 1; on the
// second the UPDATE makes it 2, COUNT gives 1 and nothing is inserted.
void salvaAcessoMenu(Session& session, double tnMenu) {
  // Code 0 is what buscaCodigoMenu returns when it finds no item, so such a command is run without
  // being recorded.
  if (tnMenu == 0) return;
  auto& data = tables::data_session(session);
  auto keep_area = data.guard();
  auto connection = database::new_connection(session);
  if (!connection) return;
  platform::SessionValues values(session.variables());
  // The level lasts until the function returns; the SQL below finds its parameters by these
  // variable names, so a name changed here must change in the commands too.
  auto level = session.variables().enter();
  auto& vars = session.variables();
  for (const char* name : {"tnMenuAcesso", "lsUsuarioAcesso", "lsUsuarAcesso", "lsOrigeAcesso", "lsEmpreAcesso"})
    vars.declare_private(name);
  vars.assign("tnMenuAcesso", Value(tnMenu));
  vars.assign("lsUsuarioAcesso", Value(values.psUsuarioKeldora()));
  vars.assign("lsUsuarAcesso", Value(values.pUsuario()));
  vars.assign("lsOrigeAcesso", Value(values.pOrigem()));
  vars.assign("lsEmpreAcesso", Value(values.pEmpresa()));

  // The time is put into the SQL as an expression, not as a value, so the database works it out
  // itself; each dialect needs its own spelling.
  const bool server = connection->comandoBD()->dialect() == database::Dialect::PostgreSQL;
  const std::string now = server ? "LOCALTIMESTAMP(0)" : "datetime('now', 'localtime')";
  // Shared by the UPDATE and the COUNT, so that both look at the same row of this user and item.
  const std::string where = " WHERE menu = ?tnMenuAcesso AND usuario = ?lsUsuarioAcesso";

  // Declared outside the block and after the connection, so the turn lasts through commit or
  // cancel and is given up before the connection is destroyed. Inside the block it would end
  // before the transaction starts.
  std::unique_ptr<LocalTurn> turn;
  if (dynamic_cast<database::f_conexaoBDLTB*>(connection.get())) {
    turn = std::make_unique<LocalTurn>(session, connection->parametroConexaoBD()->getEspera());
    if (!turn->held_or_absent()) {
      // The message is placed in the connection's own exception, so a turn that was not obtained
      // is shown in the same way as a database failure.
      connection->excessao()->setExcessao(text::lit("O registro está em uso por outro terminal."));
      connection->exibeExcessao(session);
      return;
    }
  }
  if (!connection->iniciaTransacao(session)) {
    connection->exibeExcessao(session);
    return;
  }
  // The server's table lock makes a second terminal wait for this one's commit; on SQLite the
  // update comes first, and with it the database's write lock, before anything is read.
  if (server && !step(session, *connection, "LOCK TABLE RegistroMenuUsuario IN SHARE ROW EXCLUSIVE MODE")) return;
  // The addition is done by the database, so no count is read here and written back. An UPDATE
  // that matches no row is not an error in SQL, which is why the COUNT below is needed.
  if (!step(session, *connection,
            "UPDATE RegistroMenuUsuario SET data = " + now + ", numerAcess = numerAcess + 1" + where))
    return;
  const std::string alias = platform::unique_name();
  // Runs in the same transaction as the UPDATE, so the answer cannot be overtaken by another
  // terminal's insert before this one commits.
  if (!step(session, *connection, "SELECT COUNT(*) AS existe FROM RegistroMenuUsuario" + where, alias)) return;
  bool exists = false;
  if (auto* t = data.find(alias)) {
    auto n = t->get("existe");
    exists = n && n->number_or(0) > 0;
  }
  data.close(alias);
  if (!exists &&
      !step(session, *connection,
            "INSERT INTO RegistroMenuUsuario (data, usuar, orige, empre, menu, usuario, numerAcess) VALUES (" + now +
                ", ?lsUsuarAcesso, ?lsOrigeAcesso, ?lsEmpreAcesso, ?tnMenuAcesso, ?lsUsuarioAcesso, 1)"))
    return;
  // A failed commit is cancelled before it is shown, as in step, but step cannot be used because
  // this is not a command.
  if (!connection->confirmaTransacao(session)) {
    (void)connection->cancelaTransacao(session);
    connection->exibeExcessao(session);
  }
}

// Cuts the command after its third blank and searches for items that begin with that text. "DO
// FORM formCli WITH 1" has its third blank after formCli, so the prefix is "DO FORM formCli" and
// the pattern "DO FORM formCli%".
double buscaCodigoMenu(Session& session, std::string_view tsComando) {
  std::string command(tsComando);
  std::size_t blanks = 0, cut = std::string::npos;
  for (std::size_t i = 0; i < command.size(); ++i)
    if (command[i] == ' ' && ++blanks == 3) {
      cut = i + 1;
      break;
    }
  std::string prefix = cut == std::string::npos ? std::string() : std::string(text::trim(command.substr(0, cut)));
  // The prefix is matched as it is written: its own % and _ are no wildcards.
  std::string pattern;
  for (char c : prefix) {
    // The backslash is escaped as well, since it is the escape character named in the query. A
    // prefix "DO FORM cad_cli" becomes "DO FORM cad\_cli%", which does not match "DO FORM
    // cadXcli".
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  auto& data = tables::data_session(session);
  auto keep_area = data.guard();
  auto connection = database::new_connection(session);
  if (!connection) return 0;
  auto level = session.variables().enter();
  session.variables().declare_private("lsPrefixoMenu");
  session.variables().assign("lsPrefixoMenu", Value(pattern));
  const std::string alias = platform::unique_name();
  // Several items can share a prefix; the ordering makes the first row the one with the lowest
  // code, so the answer does not depend on how the rows are stored.
  if (!connection->executa(session, "SELECT menu FROM itemMenu WHERE coman LIKE ?lsPrefixoMenu ESCAPE '\\' ORDER BY menu",
                           alias)) {
    connection->exibeExcessao(session);
    return 0;
  }
  double code = 0;
  // Without a row the code stays 0, which salvaAcessoMenu takes as nothing to record.
  if (auto* t = data.find(alias); t && t->record_count() > 0) {
    (void)t->go_top();
    if (auto menu = t->get("menu")) code = menu->number_or(0);
  }
  data.close(alias);
  return code;
}

// The error ends here as a message; callers get no result and cannot tell whether the command ran.
void executaComandoMenu(Session& session, std::string_view tsComando) {
  platform::expr::StatementRunner runner(session);
  if (auto ran = runner.run(tsComando); !ran)
    session.message({ran.error().message, "", platform::ui::Icon::Stop});
}

// The item number is given to objUsuario before the command runs, so code started by the command
// can already rely on it. A failed recording does not hold the command back.
void executaItemMenu(Session& session, double tnMenu, std::string_view tsComando) {
  if (auto user = session.variables().object("objUsuario")) {
    platform::Arguments args({Value(tnMenu)});
    (void)user->call(session, "setNumeroMenu", args);
  }
  salvaAcessoMenu(session, tnMenu);
  executaComandoMenu(session, tsComando);
}

// tsComando is what runs; tsComandoCapa, unless blank, is only what psComandoExecutado remembers.
// With "DO FORM a" and "DO FORM b" the first is run and the second is stored.
void executaFormulario(Session& session, std::string_view tsComando, std::string_view tsComandoCapa,
                       bool record_access) {
  if (record_access) salvaAcessoMenu(session, buscaCodigoMenu(session, tsComando));
  auto& vars = session.variables();
  // Declared public and assigned before the run, so the command can read it and it remains after
  // this function returns.
  if (!vars.exists("psComandoExecutado")) vars.declare_public("psComandoExecutado");
  vars.assign("psComandoExecutado", Value(std::string(text::trim(tsComandoCapa).empty() ? tsComando : tsComandoCapa)));
  executaComandoMenu(session, tsComando);
}

void executaFormAPP(Session& session, std::string_view tsComando, const std::vector<Value>& values) {
  auto level = session.variables().enter();
  // The seven names are defined whatever was passed, so a command may mention them all: with two
  // values, tvParametro3 to tvParametro7 are false. Values past the seventh are dropped.
  for (std::size_t i = 0; i < 7; ++i) {
    std::string name = "tvParametro" + std::to_string(i + 1);
    session.variables().declare_private(name);
    session.variables().assign(name, i < values.size() ? values[i] : Value(false));
  }
  executaComandoMenu(session, tsComando);
}

// A null object, a missing excessao member, a member that is no object and one of another class
// all give nullptr, which shows_exception treats as no exception.
std::shared_ptr<framework::f_excessao> excessao_of(const ObjectRef& object) {
  if (!object) return nullptr;
  auto member = object->get("excessao");
  if (!member || !member->is_object()) return nullptr;
  return std::dynamic_pointer_cast<framework::f_excessao>(member->object());
}

bool shows_exception(Session& session, const ObjectRef& object) {
  auto e = excessao_of(object);
  if (!e || !e->ocorreuExcessao()) return false;
  session.ui().clear_notice();
  e->exibeExcessao(session);
  return true;
}

namespace {

// novaInstancia for the starters: a failure to create is shown, as the runtime shows the error.
ObjectRef instance(Session& session, std::string_view classe, std::string_view biblioteca) {
  // As long as no object exists there is no excessao of its own to hold the reason, so a local one
  // receives it.
  framework::f_excessao excessao;
  auto object = framework::novaInstancia(session, classe, biblioteca, excessao);
  if (!object) excessao.exibeExcessao(session);
  return object;
}

// Turns the two ways a call can fail into an error value: an empty result means the member does
// not exist, and a C++ exception is caught here so that it does not pass through the callers.
platform::Result<Value> call_method(Session& session, const ObjectRef& object, std::string_view method,
                                    platform::Arguments& args) {
  try {
    if (auto result = object->call(session, method, args)) return *result;
  } catch (const std::exception& e) {
    return platform::make_error(text::lit("Erro interno em ") + std::string(method) + ": " + e.what(), 1098);
  }
  return platform::make_error(text::lit("Membro não encontrado: ") + std::string(method), 1925);
}

// Runs a call written as text ("metodo(1, 'a')") on the object.
platform::Result<Value> run_on(Session& session, const ObjectRef& object, std::string_view call_text) {
  // The object is given a variable name so that the text can be evaluated as an expression:
  // "metodo(1, 'a')" becomes "loObjetoChamado.metodo(1, 'a')". A text that already starts with a
  // dot gets no second one.
  auto level = session.variables().enter();
  session.variables().declare_private("loObjetoChamado");
  session.variables().assign("loObjetoChamado", Value(object));
  std::string expression = "loObjetoChamado";
  if (!call_text.starts_with('.')) expression += '.';
  return platform::expr::evaluate_text(session, expression + std::string(call_text));
}

}  // namespace

// A method name ending in "_app" takes its class and library from the first two values and passes
// on the rest; other names use f_formAuxiliar and pass all values. With {"f_x", "x.app", 5} an
// "_app" method is called on f_x with the single argument 5.
platform::Result<bool> doFormAPP(Session& session, std::string_view tsMetodo, const std::vector<Value>& values) {
  std::string method(text::trim(tsMetodo));
  if (method.empty()) {
    session.message(platform::ui::information(text::lit("Método do Form não informado.")));
    return false;
  }
  std::string classe = "f_formAuxiliar", biblioteca = "formAuxiliar.app";
  std::size_t first = 0;
  // The length is tested first because substr would throw for a name shorter than four characters.
  // The ending stays part of the name that is called.
  if (method.size() >= 4 && text::iequals(method.substr(method.size() - 4), "_app")) {
    classe = values.size() > 0 ? values[0].text_or() : "";
    biblioteca = values.size() > 1 ? values[1].text_or() : "";
    first = 2;
  }
  auto object = instance(session, classe, biblioteca);
  if (!object) return false;
  // With fewer values than first, begin() + first would lie past the end, so an empty list is
  // used.
  platform::Arguments args(first < values.size() ? std::vector<Value>(values.begin() + static_cast<long>(first), values.end())
                                                 : std::vector<Value>{});
  auto called = call_method(session, object, method, args);
  if (!called) {
    std::string upper = text::upper(method);
    // The upper-cased name only has to contain one of these, so prefixes and an "_app" ending do
    // not matter. The error is returned before shows_exception, leaving the object's exception
    // unshown.
    for (const char* kept : {"EXECUTAMODELO1NFE", "EXECUTATRANSFERENCIA", "EXECUTAFORMSAIROM2"})
      if (upper.find(kept) != std::string::npos) return called.error();
    session.message({called.error().message, "Erro", platform::ui::Icon::Information});
  }
  return !shows_exception(session, object);
}

bool executaMetodoApp(Session& session, std::string_view tsMetodo, std::string_view tsApp, std::string_view tsClasse) {
  const std::pair<std::string_view, const char*> required[] = {
      {tsMetodo, "Método não informado."}, {tsApp, "App não informada."}, {tsClasse, "Classe não informada."}};
  for (const auto& [value, message] : required)
    if (text::trim(value).empty()) {
      session.message(platform::ui::information(text::lit(message)));
      return false;
    }
  // Replaces an extension but leaves a dot in a folder name alone: "dms.exe" becomes "dms.app",
  // while in "v1.2\dms" a separator follows the last dot, so it becomes "v1.2\dms.app".
  std::string app(text::trim(tsApp));
  auto dot = app.rfind('.');
  if (dot != std::string::npos && app.find_first_of("\\/", dot) == std::string::npos) app.erase(dot);
  app += ".app";
  auto object = instance(session, tsClasse, app);
  if (!object) return false;
  (void)run_on(session, object, text::trim(tsMetodo));  // its errors are the library's to report
  return !shows_exception(session, object);
}

bool executaMetodoClasse(Session& session, std::string_view tsClasse, std::string_view tsMetodo,
                         std::string_view tsAviso) {
  if (text::trim(tsClasse).empty() || text::trim(tsMetodo).empty()) {
    session.message({text::lit("Faltou passar o nome da classe ou do método."), "", platform::ui::Icon::Stop});
    return false;
  }
  // Both ways out below clear the notice before showing their message, and a new early return must
  // do the same.
  session.ui().notice(text::trim(tsAviso).empty() ? text::lit("Processando. Aguarde...") : std::string(tsAviso),
                      platform::ui::Milliseconds(0));
  auto object = session.classes().create(session, tsClasse);
  if (!object) {
    session.ui().clear_notice();
    session.message({text::lit("Classe não encontrada: ") + std::string(text::trim(tsClasse)) + ".", "",
                     platform::ui::Icon::Stop});
    return false;
  }
  std::string method(text::trim(tsMetodo));
  // A bare name gets empty brackets so that it is evaluated as a call: "processa" becomes
  // "processa()", "processa(1)" stays.
  if (!method.ends_with(')')) method += "()";
  auto ran = run_on(session, object, method);
  session.ui().clear_notice();
  if (!ran) session.message({ran.error().message, "", platform::ui::Icon::Stop});
  return !shows_exception(session, object);
}

// Inserts the file name before the last character of pUnidadeInicial, so a closing quote stays at
// the end: "C:\sis\" in quotes with a.exe gives "C:\sis\a.exe" in quotes. An empty start must
// return early, because back() needs a character.
std::string unidadeExecutavel(Session& session, std::string_view tsArquivo) {
  std::string start = session.variables().text("pUnidadeInicial").value_or("");
  if (tsArquivo.empty() || start.empty()) return start;
  return start.substr(0, start.size() - 1) + std::string(tsArquivo) + start.back();
}

}  // namespace keldora::library
