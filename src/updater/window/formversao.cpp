/*
 * Keeps the update window's state and drives its life from opening to closing. Init turns the
 * start values into flags and a folder, Show starts the run by itself in automatic mode, and the
 * button hands over to iniciaAtualizacao and then clears the control files. Closing goes through
 * Release, Unload and Destroy, with flags that keep the clean-up from running twice. The text
 * setters store the value in controls_ before notifying the view, so a front end reads the new
 * state.
 */
#include "updater/window/formversao.h"

#include <chrono>

#include "platform/files/file_ops.h"
#include "platform/files/share.h"
#include "platform/mem/mem.h"
#include "platform/text/text.h"
#include "updater/checks/installation.h"
#include "updater/window/marker.h"

namespace keldora::updater {

namespace files = platform::files;
using platform::text::lit;

FORMVERSAO::FORMVERSAO(platform::Session& session, Installer& installer, ArchiveService& archive)
    : session_(session), installer_(installer), archive_(archive),
      settings_(UpdaterSettings::from(session.settings())) {
  // The default reading; iniciaAtualizacao calls it through this member, so a replacement has to
  // be set before the run.
  free_space = [](platform::Session& s) { return files::free_space(s.paths()); };
  controls_.cboFiscal.items = {lit("Não atualizar Fiscal"), lit("Versão criptografada")};
  // The items must already be in place: the setter checks the index against their number.
  set_cboFiscal_index(1);
  // The callback holds this, which is why the destructor has to stop the timer. The countdown
  // itself begins in ativaArquivoConexao.
  timer_ = session_.timers().add(std::chrono::milliseconds(1000), [this] { TimerGeral_Timer(); });
}

FORMVERSAO::~FORMVERSAO() {
  session_.timers().stop(timer_);  // the session outlives the window and its timer
  closeMarker();
}

void FORMVERSAO::notify(FormVersaoControl control) {
  if (view_) view_->changed(*this, control);
}

void FORMVERSAO::set_caminho(std::string_view folder) {
  controls_.caminho = std::string(folder);
  notify(FormVersaoControl::caminho);
}

void FORMVERSAO::type_caminho(std::string_view typed) { set_caminho(platform::text::upper(typed)); }

void FORMVERSAO::set_status(std::string_view text) {
  controls_.status = std::string(text);
  notify(FormVersaoControl::status);
}

void FORMVERSAO::set_statusTimer(std::string_view text) {
  controls_.statusTimer = std::string(text);
  notify(FormVersaoControl::statusTimer);
}

void FORMVERSAO::add_lstStatus(std::string_view line) {
  controls_.lstStatus.emplace_back(line);
  notify(FormVersaoControl::lstStatus);
}

// The index counts from 1. With two items, 1 and 2 are accepted, while 0 or 3 leave the selection
// as it was.
void FORMVERSAO::set_cboFiscal_index(int index) {
  auto& combo = controls_.cboFiscal;
  if (index < 1 || index > static_cast<int>(combo.items.size())) return;
  combo.list_index = index;
  combo.display_value = combo.items[static_cast<std::size_t>(index - 1)];
}

bool FORMVERSAO::TimerGeral_running() const { return session_.timers().running(timer_); }

void FORMVERSAO::Init(const StartValues& start) {
  notify(FormVersaoControl::all);
  conexao.binario = true;
  conexao.conta = settings_.ftp;
  // A value that is not text, such as the logical false of an omitted one, never matches.
  auto starts_with = [](const platform::Value& v, std::string_view expected) {
    return v.is_text() && platform::text::equal_as_far(v.text(), expected);
  };
  instalacao = starts_with(start.minstalacao, "I");
  implantacao = starts_with(start.mopcao, "C");
  bVeioInstalacao = start.tbVeioInstalacao;

  auto& paths = session_.paths();
  // A start folder that no drive holds has no Windows path: nothing is done in it.
  fora_das_unidades_ = !paths.on_a_drive(paths.current_host());
  if (!fora_das_unidades_) {
    set_caminho(paths.current());
    excluiAntigos();
  }

  detectado = fora_das_unidades_ ? "Escritorio" : detect_program(paths, paths.current());
  if (auto written = files::last_write(paths, detectado + ".EXE"); written && !fora_das_unidades_) {
    controls_.ult_atu = *written;
    notify(FormVersaoControl::ult_atu);
  }

  if (start.mopcao.is_text()) {
    std::string folder = start.mcaminho.text_or();
    std::erase(folder, '"');
    set_caminho(folder);
    controls_.cmdLog_visible = false;
    controls_.cmdNovidade_visible = false;
    automatico = true;
    programa = detectado;
  }
  // Fixed once here, so that a run passing midnight erases the same file name that it wrote.
  sAtualizandoVersao = "atualizandoVersao" + session_.clock().today().to_dtos();
}

void FORMVERSAO::Show() {
  notify(FormVersaoControl::all);
  if (automatico) botaoatualiza_Click();
}

void FORMVERSAO::botaoatualiza_Click() {
  if (released_) return;
  if (fora_das_unidades_) {
    session_.message(platform::ui::information(
        lit("A pasta ") + platform::text::from_utf8(session_.paths().current_host().string()).text +
        lit(" não está em nenhuma unidade. Associe uma letra de unidade a ela ou a uma pasta acima dela na seção "
            "[unidades] das configurações (por exemplo C = /) e execute a atualização novamente.")));
    set_status(lit("Erro encontrado."));
    return;
  }
  set_status("");
  // The answer is not needed: the clean-up below follows a refusal as well as an installation. In
  // automatic mode this call may already have closed the window through Release.
  iniciaAtualizacao();
  fechaArquivoConexao();
  erase_control_files(session_.paths().current());
  // Still empty when the run stopped before it could read the data folder.
  if (!sCaminhoBaseDados.empty()) erase_control_files(sCaminhoBaseDados);
}

void FORMVERSAO::Command3_Click() {
  auto chosen = session_.ui().choose_file(
      {lit("Procurar Atualização:"), lit("Procurar"), "zip"});
  if (!chosen) return;
  auto cut = chosen->find_last_of("\\/");
  if (cut == std::string::npos) return;
  // Only the folder is kept, with its separator: C:\TEMP\V_X.zip gives C:\TEMP\.
  set_caminho(chosen->substr(0, cut + 1));
}

// Starting from 30, the first tick shows 29 and the 29th brings the count to 1, which stops the
// timer.
void FORMVERSAO::TimerGeral_Timer() {
  // The label is blank once the count reaches one: it reads (29) ... (2), then nothing.
  --iContadorTempo;
  if (iContadorTempo <= 1) {
    session_.timers().stop(timer_);
    set_statusTimer("");
    return;
  }
  set_statusTimer(" (" + std::to_string(iContadorTempo) + ") ");
}

// Accepts a folder with or without its final backslash. found_now is only ever set to true, so a
// caller can pass the same flag for several folders; it tells that FecharSistemaAgora.Ctrl was
// there, even if erasing it fails.
void FORMVERSAO::erase_control_files(std::string_view folder, bool* found_now) {
  auto& paths = session_.paths();
  std::string base(folder);
  if (!base.empty() && base.back() != '\\') base += '\\';
  for (std::string_view name : {"FecharSistema.Ctrl", "FecharSistemaAgora.Ctrl"}) {
    auto file = base + std::string(name);
    if (!files::exists(paths, file)) continue;
    if (found_now && name == "FecharSistemaAgora.Ctrl") *found_now = true;
    (void)files::erase(paths, file);
  }
}

// Reached from the return button and from the end of an automatic run; the flag makes a second
// call do nothing.
void FORMVERSAO::Release() {
  if (released_) return;
  released_ = true;
  auto& paths = session_.paths();
  bool found = false;
  erase_control_files(paths.current(), &found);
  if (!sCaminhoBaseDados.empty()) erase_control_files(sCaminhoBaseDados, &found);
  // When neither folder held the immediate closing request, the data folder is looked up in
  // caminho.mem, which also covers a window closed before any run had read it.
  if (!found && files::exists(paths, "caminho.mem") && platform::mem::restore(session_, "caminho.mem")) {
    auto folder = session_.variables().text("mcaminho");
    if (folder) {
      std::string data(platform::text::rtrim(*folder));
      if (files::folder_exists(paths, data)) erase_control_files(data);
    }
  }
  if (!sCaminhoBaseDados.empty())
    for (std::string_view name : {"AgendamentoForaHorario.mem", "FORMAGENDADORATUALIZACAOVERSAO.MEM"}) {
      // The name is joined directly, so sCaminhoBaseDados has to end in a backslash.
      auto file = sCaminhoBaseDados + std::string(name);
      if (files::exists(paths, file)) (void)files::erase(paths, file);
    }
  // Unload goes first, so the connection file and the in-use marker are released before destroyed_
  // lets the event loop end.
  Unload();
  Destroy();
}

void FORMVERSAO::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  fechaArquivoConexao();
  closeMarker();
}

// Only raises the flag; the object itself lives until its owner deletes it.
void FORMVERSAO::Destroy() { destroyed_ = true; }

// The window passes itself along so that the service can reach its session and write its status
// line.
bool FORMVERSAO::compacta(bool multidisk, std::string_view archive, std::string_view selection) {
  return archive_.compacta(*this, multidisk, archive, selection);
}

bool FORMVERSAO::descompacta(bool multidisk, std::string_view archive, std::string_view selection) {
  return archive_.descompacta(*this, multidisk, archive, selection);
}

void FORMVERSAO::excluiAntigos() { remove_old_updates(session_.paths(), session_.paths().current()); }

}  // namespace keldora::updater
