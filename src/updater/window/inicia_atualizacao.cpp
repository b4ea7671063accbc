// What "Atualizar" runs before installing: the refusals, the data folder, the in-use test and the
// closing of the other terminals, the automatic-connection program and the companion programs;
// then the installing procedure and, in automatic mode, the restart.
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/files/file_ops.h"
#include "platform/files/processes.h"
#include "platform/files/share.h"
#include "platform/mem/mem.h"
#include "platform/text/text.h"
#include "platform/shell/shell.h"
#include "updater/checks/installation.h"
#include "updater/window/formversao.h"
#include "updater/window/marker.h"

namespace keldora::updater {

namespace files = platform::files;
namespace ui = platform::ui;
using platform::text::lit;

namespace {

// The window's own module: a routine it calls by name is found here, then in the loaded
// libraries, then in the entry module that opened it.
constexpr std::string_view kModule = "formversao";

constexpr std::uint64_t kMinimumFreeSpace = 50'000'000;

// A program built on this day or earlier does not watch the closing requests.
const platform::Date kFirstBuildThatCloses = *platform::Date::from_ymd(2022, 6, 20);

void inform(platform::Session& session, std::string_view utf8_text) {
  session.message(ui::information(lit(utf8_text)));
}

// The updater's computer name: COMPUTERNAME, else the host name.
std::string computer_name() {
  if (const char* env = std::getenv("COMPUTERNAME"); env && *env) return platform::text::from_utf8(env).text;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return platform::text::from_utf8(host).text;
}

// Opens the file for unbuffered reading and writing and closes it at once; false when another
// program holds it.
bool opens_alone(platform::Session& session, std::string_view file) {
  auto opened = files::open_file(session.paths(), file, files::mode::unbuffered_read_write);
  return opened.ok();
}

// Writes a control file of the current folder whole, replacing an earlier one; a failure only
// means the other side does not see it.
void write_control_file(platform::Session& session, std::string_view name, std::string_view content) {
  constexpr files::OpenMode kReplace{files::Access::write, files::Share::read_write, files::Create::always};
  if (auto out = files::open_file(session.paths(), name, kReplace)) (void)out->write(content.data(), content.size());
}

}  // namespace

bool FORMVERSAO::iniciaAtualizacao() {
  auto& paths = session_.paths();
  set_status("");
  closeMarker();

  auto free = free_space(session_);
  if (!free || *free < kMinimumFreeSpace) {
    inform(session_, "Espaço em disco insuficiente para atualização. Espaço requerido: 25 M.B.");
    set_status(lit("Disco cheio."));
    return false;
  }

  // The folder in caminho becomes current, from the root of the current drive. A folder that
  // does not exist leaves the current folder where it was.
  const std::string caminho = controls_.caminho;
  const std::string started_in = paths.current();
  (void)paths.change_folder(std::string(1, paths.current_drive()) + ":\\");
  if (!paths.change_folder(caminho)) (void)paths.change_folder(started_in);
  if (!has_suite_executable(paths, caminho)) {
    inform(session_, "O programa de atualização deve ser executado a partir da pasta onde o sistema está instalado.");
    set_status(lit("Erro encontrado."));
    return false;
  }

  mcaminhoInicial = paths.current();
  auto& vars = session_.variables();
  vars.assign("mcaminho", std::string());

  if (!files::exists(paths, "CAMINHO.MEM")) {
    inform(session_, "Arquivo com o caminho do banco de dados não foi localizado.");
    return false;
  }
  if (auto restored = platform::mem::restore(session_, "CAMINHO.MEM"); !restored) {
    // A damaged file names no folder: say what is wrong with it instead of a runtime error.
    session_.message(ui::information(restored.error().message));
    return false;
  }
  const std::string data(platform::text::rtrim(vars.text("mcaminho").value_or("")));
  if (data.empty() || !files::folder_exists(paths, data)) {
    session_.message(ui::information(lit("Caminho inválido. ") + data));
    return false;
  }

  if (!paths.change_folder(data)) {
    session_.message(ui::information(lit("Caminho inválido. ") + data));
    return false;
  }
  sCaminhoBaseDados = paths.current();

  if (!implantacao && !instalacao && files::exists(paths, "cadcli.dbf")) {
    inform(session_, "Atualização válida somente para K9/ERP.");
    return false;
  }

  if (sistemaSendoUsado(false)) {
    platform::DateTime built;
    auto main = main_executable(paths, mcaminhoInicial);
    if (!main.empty())
      if (auto written = files::last_write(paths, mcaminhoInicial + main)) built = *written;
    if (!built.empty() && built.date() > kFirstBuildThatCloses) {
      bool close = automatico;
      if (!close)
        close = session_.message(ui::question(lit(
                    "Deseja tentar fechar automaticamente os executáveis nos outros terminais e "
                    "prosseguir com a atualização?"))) == ui::Answer::Yes;
      if (close) fecharSistema();
    }
    if (sistemaSendoUsado(true)) {
      (void)paths.change_folder(mcaminhoInicial);
      return false;
    }
  }

  if (conexaoEmUso(true)) {
    closeMarker();
    ativaArquivoConexao();
  }

  // Companion programs: each command is waited for and any failure is ignored.
  for (const auto& command : termination_commands(settings_))
    (void)platform::shell::run(session_, command, platform::shell::Wait::hidden);

  if (conexaoEmUso(false)) {
    closeMarker();
    fechaArquivoConexao();
    (void)paths.change_folder(mcaminhoInicial);
    return false;
  }

  installed_ = installer_.atualiza(*this);

  closeMarker();
  fechaArquivoConexao();
  (void)paths.change_folder(mcaminhoInicial);

  if (automatico && installed_) {
    if (!files::folder_exists(paths, settings_.pastaProjeto))
      if (auto* win_exec = session_.routines().find("WIN_EXEC", kModule)) {
        platform::Arguments args({platform::Value(programa)});
        (void)session_.routines().invoke(session_, *win_exec, args);
      }
    Release();
  }
  return true;
}

bool FORMVERSAO::sistemaSendoUsado(bool show_messages) {
  bool in_use = false;
  if (files::exists(session_.paths(), "CADDES.DBF") && !opens_alone(session_, "CADDES.DBF")) {
    in_use = true;
  } else if (held_by_another_program()) {
    in_use = true;
  } else if (!marker_) {
    constexpr files::OpenMode kHeldAlone{files::Access::read_write, files::Share::none,
                                         files::Create::if_missing};
    auto opened = files::open_file(session_.paths(), "sistemaEmUso", kHeldAlone);
    if (opened) {
      marker_ = std::make_unique<Marker>(Marker{std::move(*opened)});
      arquivo = marker_->file.descriptor();
    } else {
      in_use = true;
    }
  }
  if (in_use && show_messages) {
    inform(session_, "Essa rotina só pode ser executada com apenas um usuário utilizando o sistema.");
    set_status(lit("Programa aberto na atualização."));
  }
  return in_use;
}

// A program that takes no share locks and holds a file of the data folder keeps it in use, as an
// open terminal does. The programs the update closes by itself afterwards (the automatic
// connection and its controller, the companion programs) do not count here.
bool FORMVERSAO::held_by_another_program() {
  auto closed_later = [&](std::string_view name) {
    if (platform::text::iequals(name, "conexao.exe") || platform::text::iequals(name, "ControleConexaoAutomatica.exe"))
      return true;
    for (const auto& program : settings_.encerrar)
      if ((!program.imagem.empty() && platform::text::iequals(name, program.imagem)) ||
          (!program.prefixo.empty() && platform::text::wildcard_match(program.prefixo + "*.exe", name)))
        return true;
    return false;
  };
  for (const auto& held : files::files_held_in(session_.paths().current_host())) {
    if (closed_later(held.file.filename().string())) continue;
    auto holder = files::process_info(held.pid);
    if (!holder || closed_later(holder->image)) continue;
    return true;
  }
  return false;
}

std::string FORMVERSAO::getAplicativo(platform::Session& session, std::string_view folder) {
  return main_executable(session.paths(), folder);
}

void FORMVERSAO::fecharSistema() {
  using std::chrono::seconds;
  set_status(lit("Fechando Sistemas. Aguarde... Tempo aproximado: 80 Segundos"));
  const std::string content = computer_name() + lit(" - Atualização Manual");
  write_control_file(session_, "FecharSistema.Ctrl", content);
  session_.wait(seconds(65), false);
  write_control_file(session_, "FecharSistemaAgora.Ctrl", content);
  session_.wait(seconds(15), false);
  session_.ui().clear_notice();
}

bool FORMVERSAO::conexaoEmUso(bool silent) {
  bool running = files::exists(session_.paths(), "conexao.exe") && !opens_alone(session_, "conexao.exe");
  if (running && !silent) {
    inform(session_, "Feche o programa de conexão automática.");
    set_status(lit("Conexão automática em uso."));
  }
  return running;
}

bool FORMVERSAO::controleConexaoEmUso() {
  return files::exists(session_.paths(), "ControleConexaoAutomatica.exe") &&
         !opens_alone(session_, "ControleConexaoAutomatica.exe");
}

void FORMVERSAO::ativaArquivoConexao() {
  write_control_file(session_, sAtualizandoVersao, session_.clock().today().to_text());
  set_status(lit("Verificando e fechando conexão automática..."));
  iContadorTempo = 30;
  session_.timers().start(timer_, session_.clock());
  session_.wait(std::chrono::seconds(30), true);
  // A key may end the wait early; the countdown belongs to it.
  if (TimerGeral_running()) {
    session_.timers().stop(timer_);
    set_statusTimer("");
  }
}

void FORMVERSAO::fechaArquivoConexao() {
  if (sAtualizandoVersao.empty()) return;
  if (files::exists(session_.paths(), sAtualizandoVersao)) (void)files::erase(session_.paths(), sAtualizandoVersao);
}

void FORMVERSAO::closeMarker() {
  marker_.reset();
  arquivo = 0;
}

}  // namespace keldora::updater
