/*
 * Installs an update package over an existing installation: it checks the package, unpacks it into
 * TEMP, backs up the data folder, replaces the executables and distributes the other files.
 * Atualizacao::atualiza wraps one run of Instalacao in a journal block and times it;
 * Instalacao::atualiza runs the steps in order and returns at the first one that fails. The steps
 * share the path view, whose current folder is the data folder, so relative names such as TEMP
 * mean folders inside it. A step that changes the current folder has to set it back. Failures
 * reach the user through stop, which writes the status and the message.
 */
#include "updater/install/atualiza.h"

#include <array>
#include <cstdlib>

#include "platform/files/file_ops.h"
#include "platform/files/folder.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "updater/archive/package_archive.h"
#include "updater/install/backup_check.h"
#include "updater/install/durable.h"
#include "updater/install/file_rules.h"
#include "updater/journal/folder_changes.h"
#include "updater/signature/package_signature.h"

namespace keldora::updater {

namespace files = platform::files;
namespace text = platform::text;
namespace ui = platform::ui;
using platform::Value;
using text::lit;
using namespace install;

namespace {

using Clock = std::chrono::steady_clock;

std::string exe(std::string_view base) { return std::string(base) + ".EXE"; }

// The number a text starts with, after blanks (VAL): 0 when there is none.
std::uint64_t leading_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // Reading ends at the first character that is not a digit, so " 1234\r\n" gives 1234.
  std::uint64_t n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
  return n;
}

// Cuts the milliseconds off, so that two file times within the same second compare as equal.
platform::DateTime to_second(platform::DateTime t) { return {t.date(), t.milliseconds() / 1000 * 1000}; }

}  // namespace

// Settings given beforehand are kept; otherwise they are read from the session on each call. The
// journal block is finished with the result and the last status text, while run still exists; run
// is destroyed before the block because it was declared after it.
bool Atualizacao::atualiza(FORMVERSAO& form) {
  if (!configured_) settings_ = InstallSettings::from(form.session().settings());
  phases_ = {};
  auto start = Clock::now();
  const std::string windows = platform::windows_folder(form.session().settings());
  journal::UpdateBlock diario(form.session(), "atualizacao",
                              {form.session().paths().current(), with_backslash(form.mcaminhoInicial),
                               with_backslash(text::trim(form.controls().caminho)), windows + "Fonts\\",
                               windows + "System32\\"});
  Instalacao run(form, settings_);
  run.set_journal(diario.journal());
  bool ok = run.atualiza(&phases_);
  phases_.total = Clock::now() - start;
  diario.finish(ok, form.controls().status);
  return ok;
}

Instalacao::Instalacao(FORMVERSAO& form, const InstallSettings& settings)
    : form_(form), session_(form.session()), paths_(form.session().paths()), settings_(settings) {
  // The current folder at this moment becomes the data folder for the whole run, so the caller has
  // to be in it when the object is made.
  dados_ = paths_.current();
  instalacao_ = with_backslash(form.mcaminhoInicial.empty() ? form.controls().caminho : form.mcaminhoInicial);
  mdir_ = with_backslash(text::trim(form.controls().caminho));
  windows_ = platform::windows_folder(session_.settings());
  // Others may write in the data folder: a link planted where a folder of the suite should be
  // must not lead this run's erasing and copying out of the installation.
  follow_links_ = paths_.follows_links();
  paths_.follow_links(false);
}

// Serves every way out of the run, early returns included: background work still going is waited
// for, a log left open is closed, and the view gets back the link setting the constructor saved.
Instalacao::~Instalacao() {
  if (writing_out_.joinable()) writing_out_.join();
  if (log_) std::fclose(log_);
  paths_.follow_links(follow_links_);
}

// The folders this run empties, fills or erases, each checked for a link on its way before
// anything changes.
bool Instalacao::refuse_links() {
  std::vector<std::string> folders = {dados_, instalacao_, mdir_, windows_, windows_ + "Fonts"};
  for (const char* f : {"TEMP", "RELATORIO", "RelatorioAnterior", "BIBLIOTECA", "Util", "Ecommerce", "SIGEP", "VovaD",
                        "PESQUISA", "OUTROS", "Fontes", "DLL", "ProgramasAuxiliares", "programaAux", "formAux",
                        "classeAux", "Download"})
    folders.push_back(dados_ + f);
  // Destinations named in the settings are folders under the data folder too, so they go through
  // the same check as the fixed ones.
  for (const auto& row : settings_.pacotes)
    if (!row.destino.empty()) folders.push_back(dados_ + row.destino);
  for (const auto& folder : folders) {
    auto host = paths_.resolve(folder);
    // A folder whose path does not resolve is passed over and does not stop the run.
    if (!host) continue;
    if (auto link = files::link_on_the_way(paths_, *host))
      return stop(lit("A pasta ") + paths_.to_windows(*link) +
                      lit(" é um link simbólico. Nada foi alterado: troque o link por uma pasta e atualize novamente."),
                  lit("Erro encontrado."));
  }
  return true;
}

// Returns false in every case, so a failing step can end with return stop(...). An empty message
// or status leaves that output out; the status is set first, so it is already there when the
// message appears.
bool Instalacao::stop(std::string_view message, std::string_view status) {
  if (!status.empty()) form_.set_status(status);
  if (!message.empty()) session_.message(ui::information(std::string(message)));
  return false;
}

void Instalacao::start_command(const std::string& command_line) {
  // The library's WIN_EXEC when a module defines one; the shell layer itself otherwise.
  if (session_.routines().find("WIN_EXEC")) {
    (void)session_.routines().call(session_, "WIN_EXEC", {Value(command_line)});
    return;
  }
  (void)platform::shell::run(session_, command_line, platform::shell::Wait::no);
}

// Compares the folders themselves and not their spelling, so two different paths to one folder
// count as the same. An unresolved path or a file system error gives false.
bool Instalacao::data_is_installation_folder() const {
  auto a = paths_.resolve(dados_), b = paths_.resolve(instalacao_);
  std::error_code ec;
  return a && b && std::filesystem::equivalent(*a, *b, ec);
}

// Keeps the clock's text without its separators: a text such as "01/02 03:04" would give
// "V01020304". The result is a valid file name without extension.
std::string Instalacao::backup_name() const {
  std::string name = "V";
  for (char c : session_.clock().now().to_text())
    if (c != '/' && c != ':' && c != ' ') name += c;
  return name;
}

// ---- steps 1 to 16 ----

void Instalacao::choose_package() {
  // The order of the rows is the priority, as the first match wins: a folder with both Fabrica.exe
  // and Balcao.exe is a Fabrica installation. Either the legacy or the current name is enough, and
  // Escritorio stands when no row matches.
  struct Row { const char* a; const char* b; const char* programa; };
  static constexpr Row kRows[] = {{"LegadoFabrica.exe", "Fabrica.exe", "Fabrica"},
                                  {"LegadoEscritorio.exe", "Escritorio.exe", "Escritorio"},
                                  {"LegadoBalcao.exe", "Balcao.exe", "Balcao"},
                                  {"BalcaoNFCe.exe", "BalcaoNFCe.exe", "BalcaoNFCe"}};
  programa_ = "Escritorio";
  for (const auto& row : kRows)
    if (has_file(paths_, instalacao_ + row.a) || has_file(paths_, instalacao_ + row.b)) {
      programa_ = row.programa;
      break;
    }
  // The common package goes before the program's own, whose name is built from the program, such
  // as "V_Balcao".
  pacote_ = has_file(paths_, instalacao_ + "V_Keldora.zip") ? "V_Keldora" : "V_" + programa_;
}

// A run cut short (killed, a power cut) may have left copies half-made beside their files in the
// installation folder and the data folder; this run takes them away before it writes anything.
void Instalacao::erase_interrupted_copies() {
  // The install:: prefix is needed: inside this class the plain name means this method, which
  // takes no arguments.
  install::erase_interrupted_copies(paths_, instalacao_);
  install::erase_interrupted_copies(paths_, "");
  // Goes one level down only; folders inside these subfolders are not visited.
  for (const auto& f : files::list(paths_, "*.*", {.hidden = true, .folders = true}))
    if (f.directory()) install::erase_interrupted_copies(paths_, f.name);
  // A backup cut short leaves in the Windows folder the packer's pieces (its workers' shares and
  // the archive being written); one cut between its writing and its renaming is whole.
  install::erase_interrupted_copies(paths_, windows_);
  // Pieces of an unfinished archive are erased. A finished .ZIP backup becomes "V01020304.WMF"
  // from "V01020304.ZIP", but only if it reads back and no .WMF of that name exists, so an earlier
  // backup is not overwritten; otherwise it stays as it is.
  for (const auto& f : files::list(paths_, windows_ + "*.*", {.hidden = true, .system = true})) {
    if (is_backup_being_written(f.name)) (void)files::erase(paths_, windows_ + f.name, {.force = true});
    if (!is_backup_name(f.name, ".ZIP")) continue;
    std::string base = f.name.substr(0, f.name.size() - 4);
    auto host = paths_.resolve(windows_ + f.name);
    if (host && !has_file(paths_, windows_ + base + ".WMF") &&
        archive_reads_back(*host, archive_threads(session_.settings())))
      (void)files::rename_file(paths_, windows_ + f.name, windows_ + base + ".WMF");
  }
}

void Instalacao::prepare_temp() {
  if (!has_folder(paths_, "TEMP")) {
    create_folder(paths_, "TEMP");
  } else {
    (void)platform::shell::run(session_, "del temp\\*.* /Q /AH /AS", platform::shell::Wait::hidden);
    // Follows the del command, whose /AH /AS switches select files by their hidden and system
    // attributes.
    erase_matching(paths_, "TEMP\\*.*", true);
  }
  for (const char* folder : {"RELATORIO", "BIBLIOTECA", "Util", "Ecommerce", "SIGEP", "VovaD", "RelatorioAnterior",
                             "PESQUISA", "OUTROS", "Fontes"})
    if (!has_folder(paths_, folder)) create_folder(paths_, folder);
}

// Unpacks with TEMP as the current folder. Each way out goes back to the data folder, because the
// later steps name their files relative to it.
bool Instalacao::extract() {
  form_.set_status(lit("Descompactando atualização."));
  if (!paths_.change_folder("TEMP")) {
    (void)paths_.change_folder(dados_);
    return stop(lit("Erro descompactando. \"") + mdir_ + pacote_ + "\"", {});
  }
  // The erasing pattern covers the whole current folder, so the folder's name is tested first:
  // anywhere but in a TEMP folder it would take files that belong to the user.
  if (text::upper(paths_.current()).ends_with("TEMP\\")) {
    atributo();
    erase_matching(paths_, "*.*", true);
  }
  std::string package = mdir_ + pacote_;
  // Only a package on drive A: is unpacked as a set of several disks.
  bool multidisk = package.size() >= 2 && text::iequals(package.substr(0, 2), "A:");
  bool ok = form_.descompacta(multidisk, package + ".zip", "*.*");
  if (!ok) {
    (void)paths_.change_folder(dados_);
    return stop(lit("Erro descompactando. \"") + package + "\"", {});
  }
  atributo();
  (void)paths_.change_folder(dados_);
  return true;
}

// Skipped for a first installation and when a backup of that name is already there. It returns
// nothing, so a failed backup is shown in the status and the update goes on.
void Instalacao::backup() {
  std::string name = windows_ + backup_name();
  if (form_.instalacao || has_file(paths_, name + ".WMF")) return;
  std::string zip = name + ".ZIP";
  // Patterns are separated by carriage returns and apply to the current folder, the data folder.
  // *.FR* takes in both the .FRX and the .FRT of a report.
  bool packed = form_.compacta(false, zip, "*.DBF\r*.FPT\r*.MEM\r*.FR*\r*.LB*");
  auto host = paths_.resolve(zip);
  bool exists = host && std::filesystem::is_regular_file(*host);
  // A backup that does not read back is no backup: it keeps its .ZIP name, so that nobody takes
  // it for one, and the status says the packing failed.
  (void)packed;  // the packing's own failure has written its status; what counts is the file
  if (exists && !archive_reads_back(*host, archive_threads(session_.settings()))) {
    form_.set_status(lit("Ocorreu um erro na compactação dos dados. Entre em contato com seu revendedor."));
    return;
  }
  // The .WMF extension is what marks a backup as good, so it is given after the read-back, and the
  // journal notes the copy only once the renaming has worked.
  if (exists && files::rename_file(paths_, zip, name + ".WMF") && journal_) journal_->write("copia", {name + ".WMF"});
}

// Compares the size recorded in the program's .LOG with the unpacked .EXE, which shows a truncated
// file before it can replace a working one. With "5000\r\n" in the log, the executable must have
// exactly 5000 bytes. A missing log and a wrong size have separate messages, and both give false.
bool Instalacao::comparaexe(std::string_view nome) {
  auto log = paths_.resolve("TEMP\\" + std::string(nome) + ".LOG");
  std::FILE* f = log ? std::fopen(log->c_str(), "rb") : nullptr;
  if (!f) {
    session_.message(ui::information(lit("Foram encontrados erros na atualização de versão.")));
    return false;
  }
  char head[60];
  // The size stands at the start of the log, so the first 60 bytes are enough and the rest is not
  // read.
  std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  std::uint64_t recorded = leading_number(std::string_view(head, n));
  auto size = files::file_size(paths_, "TEMP\\" + exe(nome));
  if (!size || *size != recorded) {
    session_.message(ui::information(lit("Ocorreu um erro na descompactação dos dados. ") + std::string(nome)));
    return false;
  }
  return true;
}

// With fiscal choice 2 the store front is updated as well, so Balcao must pass the same size check
// as the main program.
bool Instalacao::testaexe(std::string_view programa) {
  if (!comparaexe(programa)) return false;
  if (form_.cboFiscal_index() == 2) return comparaexe("Balcao");
  return true;
}

bool Instalacao::atributoArquivo(std::string_view file) { return install::atributoArquivo(paths_, file); }
void Instalacao::atributo(std::string_view folder) { install::atributo(paths_, folder); }

// The line break comes before the name, so the file begins with an empty line. Flushing each time
// hands the entry to the system, and it outlives a run that is killed. Without a log the call does
// nothing.
void Instalacao::log_entry(std::string_view name) {
  if (!log_) return;
  std::fputc('\n', log_);
  std::fwrite(name.data(), 1, name.size(), log_);
  std::fflush(log_);
}

// The executable is written beside the old one and renamed over it, so an interruption leaves
// either whole; when it cannot be replaced the .OLD copy is put back if the old one went missing.
bool Instalacao::replace_executable(std::string_view name) {
  std::string target = instalacao_ + exe(name), old = instalacao_ + std::string(name) + ".OLD";
  // A run cut short after this executable went in finds the new one in its place: the previous
  // version is already in .OLD and stays there.
  bool already_new = has_file(paths_, old) && same_content(paths_, target, "TEMP\\" + exe(name));
  if (!already_new) {
    atributoArquivo(old);
    (void)files::copy_file(paths_, target, old);
  }
  atributoArquivo(target);
  auto from = paths_.resolve("TEMP\\" + exe(name));
  auto to = paths_.resolve(target);
  // Starts as a failure, so that a path that does not resolve is reported in the same way as a
  // replacement that failed.
  platform::Result<void> replaced = platform::make_error(lit("caminho inválido"));
  // The old executable's digest has to be taken now, as after the replacement its contents are
  // gone from this path.
  std::string sha_before = journal_ && to ? journal::digest_or_dash(*to) : std::string();
  if (from && to) replaced = replace_file(paths_, *from, *to);
  if (replaced && journal_) journal_->executable(target, sha_before, *to);
  if (!replaced) {
    if (!has_file(paths_, target) && has_file(paths_, old)) (void)files::copy_file(paths_, old, target);
    return stop(lit("Não foi possível substituir o executável ") + exe(name) + " (" + replaced.error().message +
                    lit("). Feche o programa em todos os terminais, verifique o espaço em disco e atualize novamente."),
                lit("Erro."));
  }
  log_entry(name);
  return true;
}

// A legacy program is replaced only if it is both installed and in the package; otherwise there is
// nothing to do and the answer is true. Unlike replace_executable it keeps no .OLD copy and writes
// no journal entry.
bool Instalacao::replace_legacy(std::string_view file) {
  std::string target = instalacao_ + std::string(file);
  if (!has_file(paths_, target) || !has_file(paths_, "TEMP\\" + std::string(file))) return true;
  atributoArquivo(target);
  auto from = paths_.resolve("TEMP\\" + std::string(file));
  auto to = paths_.resolve(target);
  if (from && to) {
    if (auto r = replace_file(paths_, *from, *to); !r)
      return stop(lit("Não foi possível substituir o executável ") + std::string(file) + " (" + r.error().message +
                      lit("). Feche o programa em todos os terminais, verifique o espaço em disco e atualize novamente."),
                  lit("Erro."));
  }
  atributoArquivo(target);
  return true;
}

// Up to refuse_links the run only reads, asks the user and writes its journal, so a refusal there
// leaves the installation as it was. A false from any later step ends the run with what was done
// until then in place.
bool Instalacao::atualiza(InstallPhases* phases) {
  form_.set_status(lit("Copiando atualização de versão..."));
  choose_package();
  std::string package_file = mdir_ + pacote_ + ".zip";
  if (!has_file(paths_, package_file))
    return stop(lit("Arquivo não localizado \"") + package_file + "\"", lit("Erro encontrado."));
  if (journal_)
    if (auto host = paths_.resolve(package_file)) journal_->package(package_file, *host);
  // A signed package is checked before anything is unpacked or changed.
  const auto check = signature::check_package(session_.settings(), paths_, package_file);
  // The check's result is kept beyond this block, because it is asked again after the unpacking.
  if (check.required) {
    if (journal_) journal_->write("assinatura", {check.refusal.empty() ? "verificada" : "recusada",
                                                 check.refusal.empty() ? signature::signature_name(package_file) : check.refusal});
    if (!check.refusal.empty()) return stop(check.refusal, lit("Erro encontrado."));
  }

  // Asks before going back to an older version, judged by file times and only when the program is
  // already installed. Whole seconds are compared: a package at 10:00:05.100 and an executable at
  // 10:00:05.900 count as equal and raise no question. Any answer but Yes ends the run without a
  // further message.
  if (!form_.instalacao && has_file(paths_, instalacao_ + exe(programa_))) {
    auto package_time = files::last_write(paths_, package_file);
    auto exe_time = files::last_write(paths_, instalacao_ + exe(programa_));
    if (package_time && exe_time && to_second(*package_time) < to_second(*exe_time) &&
        session_.message(ui::question(lit("A versão que você está atualizando é inferior a atual. Confirma atualização?"))) !=
            ui::Answer::Yes)
      return stop({}, lit("Erro encontrado."));
  }

  // Has to come before the erasing and folder creation that follow, as these are the first steps
  // that change the disk.
  if (!refuse_links()) return false;
  erase_interrupted_copies();
  prepare_temp();
  auto t0 = Clock::now();
  if (!extract()) return false;
  // The package could have been changed between its check and its unpacking, so it is tested
  // again, and the unpacked files are thrown away if it no longer matches.
  if (!signature::still_verified(check)) {
    erase_matching(paths_, "TEMP\\*.*", true);
    return stop(lit("O pacote \"") + package_file + lit("\" mudou depois de verificada a assinatura. O pacote não foi instalado."),
                lit("Erro encontrado."));
  }
  if (phases) phases->extracao = Clock::now() - t0;
  start_writing_out("TEMP");

  // The last test before files outside TEMP are replaced: a damaged executable empties TEMP and
  // leaves the installed programs alone.
  if (!testaexe(programa_)) {
    erase_matching(paths_, "TEMP\\*.*", true);
    return stop(lit("Não foi possível atualizar a versão."), lit("Erro."));
  }

  atributo();
  // Done before the backup, so files with these prefixes stay out of it; a table named U_X.DBF
  // would otherwise match *.DBF.
  for (const char* prefix : {"_*", "$*", "U_*", "F_*"}) erase_matching(paths_, prefix, true);
  t0 = Clock::now();
  // Must stay ahead of the executables and the distribution, so that the archive holds the data
  // folder's files as they were before the update.
  backup();
  if (phases) phases->backup = Clock::now() - t0;

  log_ = create_replacing(paths_, "ATUALIZACAO.TXT");

  t0 = Clock::now();
  // Balcao goes in through update_store_front, which is why the next replacement leaves it out.
  // With fiscal choice 2 and another main program, both steps run.
  if ((programa_ == "Balcao" || form_.cboFiscal_index() == 2) && !update_store_front()) return false;

  form_.set_status(lit("Atualizando versão. Por favor aguarde..."));
  if (programa_ != "Balcao" && !replace_executable(programa_)) return false;
  // Other programs of the suite are updated only where they are already installed and the package
  // brings them, so an update adds no program the store did not have.
  for (const char* other : {"Escritorio", "Balcao", "BalcaoNFCe", "Fabrica"}) {
    if (text::iequals(other, programa_)) continue;
    if (!has_file(paths_, instalacao_ + exe(other)) || !has_file(paths_, "TEMP\\" + exe(other))) continue;
    form_.set_status(lit("Atualizando Executável. ") + other + ".exe");
    if (!replace_executable(other)) return false;
  }
  if (phases) phases->executaveis = Clock::now() - t0;

  t0 = Clock::now();
  if (!distribute()) return false;
  // The receipt report is put back on this failing way out too, as it would be later on the normal
  // path; the failure is reported in either case.
  if (!replace_legacy("LegadoFabrica.exe") || !replace_legacy("LegadoEscritorio.exe")) {
    (void)restore_receipt_report();
    return false;
  }
  atualiza1(settings_.extensaoFormulario);
  atualiza1("FRX");
  if (!restore_receipt_report()) return false;
  atualiza1("LBX");
  atualiza1("OCX");
  atributo();
  // Copied only when OUTROS has no file of that name, so one already there is kept.
  for (const char* f : {"OCX.REG", "MSWINSCK.OCX"})
    if (has_file(paths_, std::string("TEMP\\") + f) && !has_file(paths_, std::string("OUTROS\\") + f))
      copy_matching_quietly(paths_, std::string("TEMP\\") + f, "OUTROS");
  if (!make_copies_durable()) return false;  // before the package's unpacked files, their sources, go
  clean_up();
  if (phases) phases->distribuicao = Clock::now() - t0;

  verificaMSXML(session_);
  // The null pointer keeps the destructor from closing the file a second time.
  if (log_) std::fclose(log_), log_ = nullptr;
  erase_one(paths_, instalacao_ + "versaoEmProcesso" + programa_ + session_.clock().today().to_dtos() + ".log");
  form_.set_status(lit("Fim da atualização."));
  // Erased only at the end of a successful run; after a failure the package is still there for
  // another try.
  if (has_file(paths_, package_file)) erase_one(paths_, package_file);
  // Its signature goes with it, so it is never taken for the signature of a later package.
  if (signature::public_key_file(session_.settings()) && has_file(paths_, signature::signature_name(package_file)))
    erase_one(paths_, signature::signature_name(package_file));
  // An automatic run ends without this message, since it would wait for somebody to answer it.
  if (!form_.automatico) session_.message(ui::information(lit("Fim da operação.")));
  return true;
}

}  // namespace keldora::updater
