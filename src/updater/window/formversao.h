#pragma once
// FORMVERSAO, the updater's only window and the owner of the whole update: its properties, its
// controls (a view port that a front end draws), its events, the checks that "Atualizar" runs
// before installing, and the two seams it hands the work to: the Installer (atualiza) and the
// ArchiveService (compacta / descompacta).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"
#include "platform/ui/controls.h"
#include "platform/value/result.h"
#include "platform/value/value.h"
#include "updater/settings/updater_settings.h"

namespace keldora::updater {

class FORMVERSAO;

// The installing procedure, called with the data folder current after every check passed.
// True when the installation finished, false when it stopped (it has shown why).
class Installer {
 public:
  virtual ~Installer() = default;
  virtual bool atualiza(FORMVERSAO& form) = 0;
};

// Packs and unpacks archives for the window. `selection` holds file patterns separated by
// carriage returns, resolved in (packing) or extracted into (unpacking) the current folder.
// Progress goes to form.session().ui(); failures write the window's status line and answer false.
class ArchiveService {
 public:
  virtual ~ArchiveService() = default;
  virtual bool compacta(FORMVERSAO& form, bool multidisk, std::string_view archive,
                        std::string_view selection) = 0;
  virtual bool descompacta(FORMVERSAO& form, bool multidisk, std::string_view archive,
                           std::string_view selection) = 0;
};

// The controls of the window as a front end draws them. Texts are Windows-1252.
struct FormVersaoControls {
  std::string caminho;           // the installation folder, ending in a backslash
  std::string status;            // the status line
  std::string statusTimer;       // the countdown beside it: " (29) "
  platform::DateTime ult_atu;    // the last update; empty when unknown
  bool cmdNovidade_visible = false;
  bool cmdLog_visible = false;
  platform::ui::ListControl cboFiscal;  // hidden; "Não atualizar Fiscal" selected
  bool cboFiscal_visible = false;
  std::vector<std::string> lstStatus;   // hidden; FTP progress lines
};

// The window's FTP client control as start-up configures it. The update transfers nothing.
struct FtpControl {
  bool binario = false;  // binary transfer mode
  FtpAccount conta;      // the suite maker's account, from the settings (password secret)
};

// Which control changed, for a front end that redraws only that.
enum class FormVersaoControl { caminho, status, statusTimer, ult_atu, lstStatus, all };

// A front end of the window. The window calls it whenever a control changes.
class FormVersaoView {
 public:
  virtual ~FormVersaoView() = default;
  virtual void changed(const FORMVERSAO& form, FormVersaoControl control) = 0;
};

// The start values of the window; a value the entry omitted is logical false.
struct StartValues {
  platform::Value mopcao{false};
  platform::Value mcaminho{false};
  platform::Value minstalacao{false};
  bool tbVeioInstalacao = false;
  platform::Value tsPrograma{false};
};

// The window's title (UTF-8 source text; lit() at its point of use).
inline constexpr std::string_view kTitulo = "Atualização de Versão";

class FORMVERSAO {
 public:
  // The window keeps references to the session and the seams; they outlive it.
  FORMVERSAO(platform::Session& session, Installer& installer, ArchiveService& archive);
  ~FORMVERSAO();
  FORMVERSAO(const FORMVERSAO&) = delete;
  FORMVERSAO& operator=(const FORMVERSAO&) = delete;

  // Properties of the window.
  bool instalacao = false;
  bool implantacao = false;
  bool bVeioInstalacao = false;
  bool automatico = false;
  std::string programa;            // base name of the program restarted after an automatic update
  int arquivo = 0;                 // handle of the held in-use marker sistemaEmUso; 0 when none
  std::string sAtualizandoVersao;  // "atualizandoVersao" + today as yyyymmdd
  int iContadorTempo = 0;          // seconds left on the countdown
  std::string sCaminhoBaseDados;   // the data folder once a run has read it; empty before
  // The installation folder of the run in progress (Windows form, with drive and backslash).
  std::string mcaminhoInicial;
  // The program detected at start-up in the folder where the updater started (shown by the
  // front end; `programa` takes it in automatic mode).
  std::string detectado;

  // Free bytes of the current drive; replaceable so that a nearly full disk can be shown.
  std::function<platform::Result<std::uint64_t>(platform::Session&)> free_space;

  FtpControl conexao;  // configured by Init

  platform::Session& session() { return session_; }
  const UpdaterSettings& configuracao() const { return settings_; }
  const FormVersaoControls& controls() const { return controls_; }
  void set_view(FormVersaoView* view) { view_ = view; }

  // Controls.
  void set_caminho(std::string_view folder);   // programmatic: kept as given
  void type_caminho(std::string_view typed);   // typed by the user: letters turned upper case
  void set_status(std::string_view text);
  void set_statusTimer(std::string_view text);
  void add_lstStatus(std::string_view line);
  // The entry selected in the hidden fiscal option: 1 "Não atualizar Fiscal", 2 "Versão criptografada".
  int cboFiscal_index() const { return controls_.cboFiscal.list_index; }
  void set_cboFiscal_index(int index);

  // Events.
  void Init(const StartValues& start);
  void Show();                  // in automatic mode presses "Atualizar" itself
  void botaoatualiza_Click();   // "Atualizar"
  void Command3_Click();        // "...": choose the folder of a package
  void Command1_Click() { Release(); }  // the return button and Escape
  void TimerGeral_Timer();
  void Release();               // closing; then Unload and Destroy
  void Unload();
  void Destroy();
  bool released() const { return released_; }
  bool destroyed() const { return destroyed_; }  // the event loop ends with it
  bool TimerGeral_running() const;

  // Archive methods, handed to the ArchiveService.
  bool compacta(bool multidisk, std::string_view archive, std::string_view selection);
  bool descompacta(bool multidisk, std::string_view archive, std::string_view selection);

  // Checks and closing the suite.
  bool iniciaAtualizacao();  // false after a refusal; true when the installing procedure ran
  bool sistemaSendoUsado(bool show_messages);
  static std::string getAplicativo(platform::Session& session, std::string_view folder);
  void fecharSistema();
  bool conexaoEmUso(bool silent);
  bool controleConexaoEmUso();
  void ativaArquivoConexao();
  void fechaArquivoConexao();
  void closeMarker();  // closes the in-use marker held in `arquivo`
  // Removes old packages and old updater executables from the current folder.
  void excluiAntigos();
  // What the installing procedure answered in the last run that reached it (false before).
  bool last_install_succeeded() const { return installed_; }

 private:
  bool held_by_another_program();  // a file of the data folder open in a program without share locks
  struct Marker;
  void notify(FormVersaoControl control);
  void erase_control_files(std::string_view folder, bool* found_now = nullptr);

  platform::Session& session_;
  Installer& installer_;
  ArchiveService& archive_;
  UpdaterSettings settings_;
  FormVersaoControls controls_;
  FormVersaoView* view_ = nullptr;
  std::size_t timer_ = 0;
  std::unique_ptr<Marker> marker_;
  bool released_ = false, unloaded_ = false, destroyed_ = false, installed_ = false;
  bool fora_das_unidades_ = false;  // the start folder is on no mapped drive
};

}  // namespace keldora::updater
