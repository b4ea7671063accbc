/*
 * Opens windows and companion programs of the suite. Windows in libraries are reached by creating
 * an object and calling a method on it, others through the session routine bearing the window's
 * name, and separate programs through WIN_EXEC, which does not wait for them. Some starters steer
 * a window through public variables, so these are set before the call and put back or read after
 * it.
 */
#include "library/launch/starters.h"

#include <fstream>

#include "framework/instancing/novaInstancia.h"
#include "library/format/datas.h"
#include "library/launch/launch.h"
#include "library/launch/menu.h"
#include "platform/files/file_ops.h"
#include "platform/files/share.h"
#include "platform/shell/shell.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace files = platform::files;
namespace text = platform::text;
using platform::Arguments;
using platform::ObjectRef;
using platform::Session;
using platform::Value;

namespace {

// A window of the suite, opened through the routine of its name when the suite defines one.
void open_window(Session& session, std::string_view window, std::vector<Value> args = {}) {
  // A window without a routine is passed over silently, and the caller is not told.
  if (session.routines().find(window)) (void)session.routines().call(session, window, std::move(args));
}

// A program of the current folder that runs holds its file: it cannot be opened for reading and
// writing then.
bool program_running(Session& session, std::string_view program) {
  // Opening is only a test; the file is closed again on return. Error code 1 counts as not
  // running, while other failures to open count as running.
  auto opened = files::open_file(session.paths(), program, files::mode::shared);
  return !opened && opened.error().code != 1;
}

std::string quote(std::string_view s) { return platform::shell::quote_argument(s); }

// Keeps a public variable's value for the length of a call and puts it back afterwards.
class KeptVariable {
 public:
  // The old value must be read before the new one is assigned. A variable that had to be declared
  // stays declared afterwards.
  KeptVariable(Session& session, std::string name, Value during) : session_(session), name_(std::move(name)) {
    auto& vars = session_.variables();
    if (const Value* v = vars.value(name_)) before_ = *v;
    else vars.declare_public(name_);
    vars.assign(name_, std::move(during));
  }
  // Being a destructor, this also puts the value back when the call ends early or by an exception.
  ~KeptVariable() { session_.variables().assign(name_, before_); }
  KeptVariable(const KeptVariable&) = delete;
  KeptVariable& operator=(const KeptVariable&) = delete;

 private:
  Session& session_;
  std::string name_;
  Value before_ = Value(false);  // a variable that did not exist counts as false
};

}  // namespace

// The result is false if the object cannot be created, or if shows is set and its exception
// occurred. A failed call alone does not make it false; CallErrors decides just whether a message
// appears.
bool executaMetodoBiblioteca(Session& session, std::string_view classe, std::string_view biblioteca,
                             std::string_view metodo, const std::vector<Value>& args, bool shows,
                             CallErrors call_errors) {
  framework::f_excessao failure;
  auto object = framework::novaInstancia(session, classe, biblioteca, failure);
  if (!object) {
    failure.exibeExcessao(session);
    return false;
  }
  Arguments a(args);
  std::optional<Value> result;
  std::string error;
  try {
    result = object->call(session, metodo, a);
    if (!result) error = text::lit("Membro não encontrado: ") + std::string(metodo);
  } catch (const std::exception& e) {
    error = text::lit("Erro interno em ") + std::string(metodo) + ": " + e.what();
  }
  if (!error.empty() && call_errors == CallErrors::Shown) session.message(platform::ui::information(error));
  // With shows false, shows_exception is not even called, so an exception set by the object goes
  // unmentioned and the result is true.
  return !(shows && shows_exception(session, object));
}

void executaFCI(Session& session, std::string_view tsTipo) {
  // Upper case and no outer blanks, so " gerarFci" selects executaTelaGeracao; an unknown type
  // does nothing.
  std::string tipo = text::upper(text::trim(tsTipo));
  const char* method = tipo == "GERARFCI"       ? "executaTelaGeracao"
                       : tipo == "PESQUISARFCI" ? "executaTelaPesquisa"
                       : tipo == "RETORNOFCI"   ? "executaTelaRecepcao"
                                                : nullptr;
  if (method) executaMetodoBiblioteca(session, "f_fci", "fci.app", method, {}, false);
}

bool executaCupomFiscal(Session& session) {
  // The date is checked before the public variable is touched, so a refusal leaves no trace.
  if (!validaDataAtual(session)) return false;
  KeptVariable fiscal(session, "pbCupomFiscal", Value(true));
  // The "_app" ending makes doFormAPP read the two values as class and library, so the method
  // itself gets no arguments.
  auto done = doFormAPP(session, "executaFormSaiRom1_app", {Value("f_keld"), Value("keld.app")});
  // ok() must be tested first, since an error holds no bool to read.
  return done.ok() && *done;
}

bool executaModelo2(Session& session) {
  KeptVariable fiscal(session, "pbCupomFiscal", Value(false));
  KeptVariable legacy(session, "pLegadoBalcao", Value(false));
  auto done = doFormAPP(session, "executaFormSaiRom1_app", {Value("f_keld"), Value("keld.app")});
  return done.ok() && *done;
}

void executaCtaRecPagCobranca(Session& session, std::string_view tsTipo) {
  // "R" opens the window without arguments; other types pass "P" as the fourth one, after three
  // false values that hold the earlier places.
  if (text::upper(text::trim(tsTipo)) == "R") open_window(session, "formCtaRecMov7");
  else open_window(session, "formCtaRecMov7", {Value(false), Value(false), Value(false), Value("P")});
}

void executaModelo2NFCE(Session& session) {
  auto system = session.variables().object("poSistema");
  // A missing poSistema makes both calls do nothing, and the window is still opened.
  auto front_end = [&](bool on) {
    if (!system) return;
    Arguments a({Value(on)});
    (void)system->call(session, "setBalcaoNFCe", a);
  };
  front_end(false);
  open_window(session, "formSaiRom1");
  front_end(true);
}

void executaNovoCadastroProduto(Session& session, bool tbExperiencia) {
  // A true tbExperiencia settles the choice. Otherwise the flag novocadpro of the row found for
  // pOrigem decides, and without the table, the order or the row the "antigo" window is opened.
  bool novo = tbExperiencia;
  auto& data = platform::tables::data_session(session);
  if (auto* centros = data.find("listaCadCen"); centros && !novo) {
    // The table is already open and in use elsewhere, so its order and record are kept and put
    // back after the search.
    auto keep_order = centros->order();
    auto keep_record = centros->recno();
    if (centros->set_order("idxCentro")) {
      auto found = centros->seek(Value(session.variables().text("pOrigem").value_or("")));
      if (found && *found)
        if (auto flag = centros->get("novocadpro")) novo = flag->logical_or(false);
    }
    (void)centros->set_order(keep_order ? std::optional<std::string_view>(*keep_order) : std::nullopt);
    // At the end of a table the record number is one past the count, such as 11 of 10; that is no
    // record to go to and is skipped.
    if (keep_record <= centros->record_count()) (void)centros->go(keep_record);
  }
  auto& vars = session.variables();
  if (!vars.exists("vbRetornaNovoCadastro")) vars.declare_public("vbRetornaNovoCadastro");
  // Reset before the window opens, so that a true left by an earlier call cannot trigger logOff
  // below.
  vars.assign("vbRetornaNovoCadastro", Value(false));
  open_window(session, novo ? "formcadproman1" : "formcadproman1antigo", {Value(false), Value(tbExperiencia)});
  if (vars.logical("vbRetornaNovoCadastro").value_or(false) && session.routines().find("logOff"))
    (void)session.routines().call(session, "logOff", {});
}

bool sintegra(Session& session, std::string_view tsParametros, bool tbMostrar) {
  auto& view = session.paths();
  // If both programs are present, geraArquivoEx.exe is taken.
  const char* program = files::exists(view, "geraArquivoEx.exe")      ? "geraArquivoEx.exe"
                        : files::exists(view, "exportaSintegra.exe") ? "exportaSintegra.exe"
                                                                      : nullptr;
  if (!program) {
    session.message(platform::ui::information(text::lit("O arquivo para geração do Sintegra não foi encontrado.")));
    return false;
  }
  WIN_EXEC(session, std::string(program) + " " + std::string(tsParametros), tbMostrar);
  return true;
}

void suporteRemoto(Session& session) {
  if (!files::exists(session.paths(), "suporteRemoto.exe")) {
    session.message({text::lit("Suporte remoto não está disponível. Entre em contato com a ORVANE."), "",
                     platform::ui::Icon::Stop});
    return;
  }
  WIN_EXEC(session, "suporteRemoto.exe");
}

void executaManutencao(Session& session) {
  auto answer = session.message(platform::ui::question(
      text::lit("Os procedimentos de manutenção do banco podem ocasionar a queda da conexão da base de dados.") +
      "\n\r" + text::lit("Para dar continuidade a essa rotina, o sistema será encerrado.") + "\n\r" +
      text::lit("Deseja continuar?")));
  if (answer != platform::ui::Answer::Yes) return;
  // The program is started before sairdosistema, because nothing after the exit could be relied on
  // to run.
  WIN_EXEC(session, "manutencaoSQL.EXE");
  open_window(session, "sairdosistema");
}

// Option 1 stands for ponto.exe and other numbers for marcaponto.exe, each with its own remembered
// folder. The folder comes from that file if it exists, otherwise from the user; cancelling the
// choice ends the call.
void executaPonto(Session& session, double tnOpcao) {
  const bool first = tnOpcao == 1;
  const std::string remembered = first ? "caminhoPonto1.TXT" : "caminhoPonto2.TXT";
  const std::string program = first ? "ponto.exe" : "marcaponto.exe";
  auto& view = session.paths();
  std::string folder;
  if (auto file = view.resolve(remembered); file && files::exists(view, remembered)) {
    std::ifstream in(*file, std::ios::binary);
    std::getline(in, folder);
    folder = std::string(text::trim(folder));
  } else if (auto chosen = session.ui().choose_folder(text::lit("Pasta do programa de ponto:"))) {
    folder = *chosen;
  } else {
    return;
  }
  // Completes the folder so that the program's name can be appended: "C:\ponto" becomes
  // "C:\ponto\". An empty folder stays empty and means the current one.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  // When the program is missing the remembered file is erased, so the next call asks for the
  // folder again instead of repeating the same failure.
  if (!files::exists(view, folder + program)) {
    session.message({text::lit("Arquivo ") + program + text::lit(" não encontrado."), " ", platform::ui::Icon::Stop});
    (void)files::erase(view, remembered);
    return;
  }
  {
    // The guard restores the current folder at the end of this block, before the remembered file
    // is resolved again; otherwise its relative name would lead into the program's folder.
    auto back = view.guard();
    if (view.change_folder(folder)) WIN_EXEC(session, program);
  }
  if (auto file = view.resolve(remembered)) {
    std::ofstream out(*file, std::ios::binary | std::ios::trunc);
    out << folder;
  }
}

void executaGerenciadorCompromisso(Session& session) {
  const char* program = "gerenciadorCompromisso.exe";
  // A second copy is not started while one is running.
  if (!files::exists(session.paths(), program) || program_running(session, program)) return;
  // Quoted so that a user name with blanks reaches the program as one argument.
  WIN_EXEC(session, std::string(program) + " " + quote(session.variables().text("pUsuario").value_or("")));
}

namespace {

void end_program(Session& session, const char* program) {
  // taskkill matches by image name and /F ends the program without asking it, so other running
  // copies of that name are ended too. Without a running one no command is started.
  if (program_running(session, program)) WIN_EXEC(session, std::string("taskkill /F /IM ") + program);
}

}  // namespace

void finalizaGerenciadorCompromisso(Session& session) { end_program(session, "gerenciadorCompromisso.exe"); }
void finalizaDicaOrvaneVideo(Session& session) { end_program(session, "DicaOrvaneVideos.exe"); }

}  // namespace keldora::library
