#pragma once
// atualiza, the installing procedure of the update window: the package, TEMP, extraction, the size
// check, the dated backup of the data files, the update log, the store front, the executables
// with their .OLD copies, the distribution of every other file into the layout the suite
// expects, the clean-up and the XML parser check. Called with the data folder current.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "updater/install/install_settings.h"
#include "updater/journal/journal.h"
#include "updater/window/formversao.h"

namespace keldora::updater {

// How long the last run spent in each phase (wall time), for measurements.
struct InstallPhases {
  std::chrono::nanoseconds extracao{0}, backup{0}, executaveis{0}, distribuicao{0}, total{0};
};

class Atualizacao : public Installer {
 public:
  Atualizacao() = default;
  explicit Atualizacao(InstallSettings settings) : settings_(std::move(settings)), configured_(true) {}
  bool atualiza(FORMVERSAO& form) override;
  const InstallPhases& phases() const { return phases_; }

 private:
  InstallSettings settings_;
  bool configured_ = false;
  InstallPhases phases_;
};

// One run of atualiza with its state; the routines keep the names the suite knows them by.
class Instalacao {
 public:
  Instalacao(FORMVERSAO& form, const InstallSettings& settings);
  ~Instalacao();
  Instalacao(const Instalacao&) = delete;
  Instalacao& operator=(const Instalacao&) = delete;

  bool atualiza(InstallPhases* phases = nullptr);
  // The journal that records this run's package, backup and executables; none when null.
  void set_journal(journal::Journal* journal) { journal_ = journal; }

  bool testaexe(std::string_view programa);
  bool comparaexe(std::string_view nome);
  void atributo(std::string_view folder = {});
  bool atributoArquivo(std::string_view file);
  // Copies TEMP's files of one extension: into the data folder only those missing there (and
  // CREDIARIO reports only as the modes allow); into a named folder all of them.
  void atualiza1(std::string_view extension, std::string_view destination = {}, bool keep_extension = false);
  // Copies a standard file and every file of TEMP with its base name, when TEMP has it.
  void arquivoPadrao(std::string_view name, std::string_view destination = {});

  const std::string& programa() const { return programa_; }
  const std::string& pacote() const { return pacote_; }
  // The backup name of this run: "V" + ddmmyyyyhhmmss + AM/PM (12-hour clock).
  std::string backup_name() const;

 private:
  bool stop(std::string_view message, std::string_view status);
  bool refuse_links();
  void choose_package();
  void erase_interrupted_copies();
  void prepare_temp();
  bool extract();
  void backup();
  bool update_store_front();
  bool replace_executable(std::string_view name);
  bool replace_legacy(std::string_view file);
  bool distribute();
  bool restore_receipt_report();
  void report_adjustments();
  void clean_up();
  bool make_copies_durable();
  void start_writing_out(std::string_view folder);
  void log_entry(std::string_view name);
  void start_command(const std::string& command_line);
  bool data_is_installation_folder() const;

  FORMVERSAO& form_;
  platform::Session& session_;
  platform::files::PathView& paths_;
  const InstallSettings& settings_;
  std::string dados_;        // the data folder (current), Windows form with backslash
  std::string instalacao_;   // mcaminhoInicial
  std::string mdir_;         // the package's folder
  std::string programa_;     // P
  std::string pacote_;       // package base name
  std::string windows_;      // the Windows folder, with backslash
  std::FILE* log_ = nullptr; // ATUALIZACAO.TXT while it is written
  journal::Journal* journal_ = nullptr;
  bool follow_links_ = true; // the view's choice before this run
  std::thread writing_out_;  // the unpacked files on their way to the disk while the backup runs
};

// The XML parser check that ends an installation: the converter on a one-element text; when it
// fails, offer the parser's installer from ProgramasAuxiliares or tell where to find one.
void verificaMSXML(platform::Session& session);

}  // namespace keldora::updater
