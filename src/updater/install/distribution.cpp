// The distribution of the package's other files into the folders the suite expects, never
// replacing a customer's changed report or form in the data folder (the current folder).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "platform/files/file_ops.h"
#include "platform/text/text.h"
#include "updater/archive/package_archive.h"
#include "updater/install/atualiza.h"
#include "updater/install/file_rules.h"

namespace keldora::updater {

namespace files = platform::files;
namespace text = platform::text;
using text::lit;
using namespace install;

namespace {

// Left in RelatorioAnterior from the customer's copies until the receipt report is back: a run cut
// short after the package's reports went in (killed, or stopped by a legacy executable) must not
// have the next run copy those over the customer's.
constexpr std::string_view kCopiesOfAnUnfinishedRun = "RelatorioAnterior\\ATUALIZACAO_INCOMPLETA.TXT";

std::string base_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// The memo companion pattern of an extension: "FRX" -> "FR?".
std::string family_extension(std::string_view extension) {
  return std::string(extension.substr(0, std::min<std::size_t>(2, extension.size()))) + "?";
}

}  // namespace

// TEMP is listed once and each file chosen is copied in one batch: with a listing of TEMP and of
// the destination per file, a package of a thousand reports cost a million names read.
void Instalacao::atualiza1(std::string_view extension, std::string_view destination, bool keep_extension) {
  bool named = !destination.empty();
  std::string dest = with_backslash(destination);
  bool crediario_allowed = form_.instalacao && form_.bVeioInstalacao;
  const auto temp = files::list(paths_, "TEMP\\*.*", {.hidden = true, .system = true});
  const std::string mask = "*." + std::string(extension);
  std::vector<files::FileEntry> batch;
  std::set<std::string> in_batch, arriving;  // host names taken; upper-case names the batch brings to dest
  auto take_family = [&](const std::string& name) {
    std::string family = base_of(name) + "." + (keep_extension ? std::string(extension) : family_extension(extension));
    for (const auto& entry : temp)
      if (text::wildcard_match(family, entry.name) && in_batch.insert(entry.host_name).second) {
        batch.push_back(entry);
        arriving.insert(text::upper(entry.name));
      }
  };
  for (const auto& entry : temp) {
    if (entry.hidden() || entry.system() || !text::wildcard_match(mask, entry.name)) continue;
    const std::string& n = entry.name;
    std::string upper = text::upper(n);
    bool missing = !arriving.contains(upper) && !has_file(paths_, dest + n);
    if (missing && (upper == "CREDIARIONFCE.FRX" || upper == "CREDIARIONPNFCE.FRX" || upper == "CREDIARIOCABECALHONFCE.FRX")) {
      take_family(n);
      missing = false;
    }
    if ((named || missing) && (!upper.starts_with("CREDIARIO") || crediario_allowed)) take_family(n);
  }
  (void)copy_listed(paths_, "TEMP\\", std::move(batch), dest);
}

void Instalacao::arquivoPadrao(std::string_view name, std::string_view destination) {
  if (!has_file(paths_, "TEMP\\" + std::string(name))) return;
  std::string base(name.substr(0, name.find('.')));
  copy_matching_quietly(paths_, "TEMP\\" + base + ".*", destination);
}

// The customer's receipt report survives the update.
bool Instalacao::restore_receipt_report() {
  if (has_file(paths_, "relatorioAnterior\\relRecibo1A_padrao.frx"))
    copy_matching_quietly(paths_, "relatorioAnterior\\relRecibo1A_padrao.fr*", "");
  // The copies made so far outlive a power cut before the mark goes; when the disk cannot say
  // so, the mark stays for the next run.
  if (!make_copies_durable()) return false;
  erase_one(paths_, kCopiesOfAnUnfinishedRun);
  return true;
}

// The distribution's copies are flushed together, each file system once, rather than one by one.
// A disk that fails to write them stops the update before anything relies on them.
bool Instalacao::make_copies_durable() {
  if (writing_out_.joinable()) writing_out_.join();
  auto flushed = files::flush_file_systems(paths_, {std::string(), instalacao_, mdir_, windows_, windows_ + "Fonts"});
  if (flushed) return true;
  return stop(lit("Não foi possível gravar no disco os arquivos copiados (") + flushed.error().message +
                  lit("). Verifique o disco e atualize novamente."),
              lit("Erro."));
}

// Starts writing the file system of a folder out to the disk in the background, so that the
// first flush of the distribution finds little left to write. It only moves the disk's work
// earlier: the copies are made durable by the flushes at the end of each step all the same.
void Instalacao::start_writing_out(std::string_view folder) {
  if (writing_out_.joinable()) return;
  auto host = paths_.resolve(folder);
  if (!host) return;
  int fd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  writing_out_ = std::thread([fd] {
    (void)::syncfs(fd);
    ::close(fd);
  });
}

bool Instalacao::distribute() {
  // Previous reports, labels and programs of the customer, before anything is replaced; kept as
  // they are when an earlier run stopped after replacing some of them.
  if (!has_file(paths_, kCopiesOfAnUnfinishedRun)) {
    erase_matching(paths_, "RelatorioAnterior\\*.*", true);
    for (std::string pattern : {std::string("*.Fr?"), std::string("*.Lb?"), std::string("*.Prg"), "*." + settings_.extensaoPrograma})
      copy_matching_quietly(paths_, pattern, "RelatorioAnterior");
    // The copies are on the disk before the mark that says they were taken, and the mark before
    // the package's files replace the customer's.
    if (!make_copies_durable()) return false;
    if (std::FILE* f = create_replacing(paths_, kCopiesOfAnUnfinishedRun)) {
      std::fputs(lit("Cópias do cliente tiradas por uma atualização que não terminou.").c_str(), f);
      std::fclose(f);
    }
    if (!make_copies_durable()) return false;
  }

  erase_matching(paths_, "Fontes\\*.ttf", true);
  copy_matching_quietly(paths_, "TEMP\\pesquisa*.*", "PESQUISA");
  // The package's tables never replace the live tables of the data folder.
  copy_matching_quietly(paths_, "TEMP\\*.dbf", "OUTROS");
  copy_matching_quietly(paths_, "TEMP\\*.fpt", "OUTROS");
  copy_matching_quietly(paths_, "TEMP\\*.zip", "OUTROS");
  copy_matching_quietly(paths_, "TEMP\\*.app", "BIBLIOTECA");
  copy_matching_quietly(paths_, "TEMP\\" + settings_.bibliotecasRuntime, mdir_);
  copy_matching_quietly(paths_, "TEMP\\" + settings_.bibliotecasRuntime, "");

  for (const auto& row : settings_.pacotes) {
    if (!has_file(paths_, "TEMP\\" + row.gatilho)) continue;
    copy_matching_quietly(paths_, "TEMP\\" + row.gatilho, row.destino);
    for (const auto& f : row.arquivos) copy_matching_quietly(paths_, "TEMP\\" + f, row.destino);
  }

  for (const char* pattern : {"*.xls", "*.jpg", "*.bmp", "*.ico", "*.png", "*.gif"})
    copy_matching_quietly(paths_, std::string("TEMP\\") + pattern, "");
  copy_matching_quietly(paths_, "TEMP\\*.ttf", "Fontes");
  copy_matching_quietly(paths_, "TEMP\\*.ttf", windows_ + "Fonts");

  // Auxiliary modules: "x.<ext>Aux" goes to the kind's folder as "x.<ext>".
  struct Kind { std::string main; std::string family; const char* folder; };
  const Kind kinds[] = {
      {settings_.extensaoPrograma, settings_.extensaoPrograma, "programaAux"},
      {settings_.extensaoFormulario, family_extension(settings_.extensaoFormulario), "formAux"},
      {settings_.extensaoClasse, family_extension(settings_.extensaoClasse), "classeAux"},
  };
  for (const auto& kind : kinds) {
    if (files::list(paths_, "TEMP\\*." + kind.main + "Aux").empty()) continue;
    if (!has_folder(paths_, kind.folder)) create_folder(paths_, kind.folder);
    for (const auto& entry : files::list(paths_, "TEMP\\*." + kind.family + "Aux")) {
      if (entry.name.find_first_of("\\/:") != std::string::npos) continue;
      std::string target = entry.name.substr(0, entry.name.size() - 3);
      (void)files::copy_file(paths_, "TEMP\\" + entry.name, std::string(kind.folder) + "\\" + target, files::Flush::by_caller);
    }
  }

  erase_one(paths_, "inicializacaoEcf.exe");
  for (std::size_t i = 0; i < settings_.arquivosPadrao.size(); ++i) {
    const std::string& name = settings_.arquivosPadrao[i];
    // A running controller keeps its executable.
    if (text::iequals(name, settings_.controleConexao) && form_.controleConexaoEmUso()) continue;
    arquivoPadrao(name);
  }

  if (!has_folder(paths_, "DLL")) create_folder(paths_, "DLL");
  erase_matching(paths_, "bemafi32.*", true);
  atualiza1("DLL", "DLL", true);
  atualiza1("INI", "DLL", true);
  atualiza1("TLB", "DLL", true);
  if (!has_folder(paths_, "ProgramasAuxiliares")) create_folder(paths_, "ProgramasAuxiliares");
  atualiza1("MSI", "ProgramasAuxiliares", true);

  if (has_file(paths_, "TEMP\\TABCEP.DBF")) {
    auto offered = files::file_size(paths_, "TEMP\\TABCEP.DBF");
    auto installed = files::file_size(paths_, "TABCEP.DBF");
    if (offered && (!installed || *offered > *installed)) copy_matching_quietly(paths_, "TEMP\\TABCEP.*", "");
  }
  report_adjustments();
  return true;
}

void Instalacao::report_adjustments() {
  if (has_file(paths_, "relflcai1a_padrao.FRX")) erase_matching(paths_, "relflcai1?_padrao.fr?", true);
  if (has_file(paths_, "TEMP\\RELCTARECPES1A_PADRAO.FRX")) {
    erase_matching(paths_, "RELBACK.FR*", true);
    if (has_file(paths_, "RELRECIBO1A_PADRAO.FRX")) copy_renaming_base(paths_, "RELRECIBO1A_PADRAO.FR*", "RELBACK");
    if (has_file(paths_, "RELBACK.FRX")) copy_renaming_base(paths_, "RELBACK.FR*", "RELRECIBO1A_PADRAO");
  }
  for (const char* report : {"rel_padraoRetrato", "rel_padraopaisagem", "relMoviteMat1a"})
    if (has_file(paths_, std::string(report) + ".FRX")) erase_matching(paths_, std::string(report) + ".FR?", true);
  for (const char* pattern : {"TEMP\\*_PADRAO.FR*", "TEMP\\REL_PESQUISA2*.FR*", "TEMP\\boleta*.FR*"})
    copy_matching_quietly(paths_, pattern, "");
  if (!has_file(paths_, "IMPBAR.DBF") && has_file(paths_, "TEMP\\IMPBAR.DBF"))
    copy_matching_quietly(paths_, "TEMP\\IMPBAR.*", "");
  erase_matching(paths_, "RELATORIO\\*.FR*", true);
  copy_matching_quietly(paths_, "TEMP\\*.FR*", "RELATORIO");
  if (has_file(paths_, "TEMP\\Alteracoes.html")) copy_matching_quietly(paths_, "TEMP\\Alteracoes.html", "");
}

void Instalacao::clean_up() {
  form_.set_status(lit("Excluindo arquivos temporários."));
  // The package's files are many and large: the erasing is shared by the updater's cores.
  (void)files::erase(paths_, "TEMP\\*.*", {.force = true, .hidden = true, .system = true,
                                            .workers = archive_threads(session_.settings())});
  // When the data folder is the installation folder, Balcao.exe there is the store front that
  // was just installed, not a stray copy.
  if (!data_is_installation_folder()) erase_one(paths_, "Balcao.exe");
  erase_matching(paths_, "form*." + family_extension(settings_.extensaoFormulario), true);
  if (has_file(paths_, instalacao_ + "VersaoKeldora.zip")) erase_one(paths_, instalacao_ + "VersaoKeldora.zip");
  if (has_folder(paths_, "Download")) erase_matching(paths_, "Download\\*.*", true);
}

}  // namespace keldora::updater
