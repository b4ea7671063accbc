/*
 * Puts the suite's programs, its reports and, when asked, its data files back from the copies an
 * update left behind. Restauracao::atualiza reads the journal entries and hands them to a Run,
 * whose restore plans first and writes afterwards. plan_executables and prepare_data can each
 * refuse while every target file is still untouched; what they accept is left in executables_ and
 * backup_, which the later loops of restore work from. Programs, reports and data are all replaced
 * through put_back, and a false from one of these steps ends the run.
 */
#include "updater/rollback/restauracao.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/files/file_ops.h"
#include "platform/text/text.h"
#include "updater/install/durable.h"
#include "updater/install/file_rules.h"
#include "updater/journal/folder_changes.h"
#include "updater/journal/journal.h"
#include "updater/signature/package_signature.h"

namespace keldora::updater {

namespace fs = std::filesystem;
namespace files = platform::files;
namespace ui = platform::ui;
using platform::text::lit;
using namespace install;

namespace {

// Left in RelatorioAnterior by an update cut short; not a report.
constexpr std::string_view kUnfinishedMark = "ATUALIZACAO_INCOMPLETA.TXT";

// One planned replacement, added only after its checks passed; target and old are the host paths
// that shown and old_shown resolved to.
struct Executable {
  std::string shown;      // Windows path of the executable
  std::string old_shown;  // its .OLD copy
  fs::path target, old;
  std::string sha_old;    // what the executable holds once restored
};

// A file that cannot be opened gives an empty string, so same_bytes makes sure of both files
// before it calls this.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// False when either side is missing or is not a regular file. The sizes are compared first, so
// files of different length are not read at all.
bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (!fs::is_regular_file(a, ec) || !fs::is_regular_file(b, ec) || fs::file_size(a, ec) != fs::file_size(b, ec))
    return false;
  return read_all(a) == read_all(b);
}

// Swaps the extension: "C:\X\Balcao.exe" gives "C:\X\Balcao.OLD". In "C:\V1.2\Balcao" the last dot
// stands before the last backslash and so belongs to a folder; there .OLD is appended instead.
std::string old_copy_of(std::string_view executable) {
  auto dot = executable.rfind('.');
  auto slash = executable.find_last_of("\\:");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(executable) + ".OLD";
  return std::string(executable.substr(0, dot)) + ".OLD";
}

// The folder part keeps its final backslash, so instalacao has to end with one too or nothing in
// that folder would match. A path without a backslash is refused, and case is ignored throughout.
bool suite_executable(std::string_view path, std::string_view instalacao) {
  auto cut = path.find_last_of('\\');
  if (cut == std::string_view::npos) return false;
  std::string_view folder = path.substr(0, cut + 1), name = path.substr(cut + 1);
  bool known = false;
  for (const char* exe : {"Escritorio.exe", "Balcao.exe", "BalcaoNFCe.exe", "Fabrica.exe"})
    known = known || platform::text::iequals(name, exe);
  // The size test comes first so that folder[1] and substr(2) stay in range. Dropping the drive
  // lets "D:\BALCAO2000\" pass for whatever letter, while "D:\X\BALCAO2000\" does not.
  bool store_front = platform::text::iequals(name, "Balcao.exe") && folder.size() >= 2 && folder[1] == ':' &&
                     platform::text::iequals(folder.substr(2), "\\BALCAO2000\\");
  return known && (platform::text::iequals(folder, instalacao) || store_front);
}

class Run {
 public:
  Run(FORMVERSAO& form, bool dados, journal::Journal* diario)
      : form_(form), session_(form.session()), paths_(form.session().paths()), dados_(dados), diario_(diario) {}

  bool restore(const std::vector<journal::Entry>& entries);

 private:
  // Returns false in every case, so a caller can refuse with a single return. An empty status
  // leaves the window's status as it was, and an empty message shows none.
  bool stop(std::string_view message, std::string_view status) {
    if (!status.empty()) form_.set_status(status);
    if (!message.empty()) session_.message(ui::information(std::string(message)));
    return false;
  }
  bool plan_executables(const std::optional<journal::LastUpdate>& last);
  bool prepare_data(const std::optional<journal::LastUpdate>& last);
  bool put_back(const fs::path& from, const fs::path& to, std::string_view shown);
  // The journal pointer may be null; the restore then goes on without writing the entry.
  void note(std::string_view event, std::initializer_list<std::string_view> fields) {
    if (diario_) diario_->write(event, fields);
  }

  FORMVERSAO& form_;
  platform::Session& session_;
  platform::files::PathView& paths_;
  bool dados_;
  journal::Journal* diario_;
  std::vector<Executable> executables_;
  std::string backup_;  // the backup whose files wait in TEMP
};

// Only checks and collects. The first copy that fails refuses the whole restore, so no program has
// been replaced by the time a later one turns out to have no usable copy.
bool Run::plan_executables(const std::optional<journal::LastUpdate>& last) {
  const std::string instalacao = with_backslash(form_.mcaminhoInicial);
  auto add = [&](const std::string& shown, const std::string& expected) -> bool {
    // The journal lies in the shared data folder: it may name only what an update replaces, the
    // suite's programs in the installation folder and the store front in BALCAO2000 of a drive.
    if (!suite_executable(shown, instalacao))
      return stop(lit("ATUALIZACAO.LOG nomeia um executável que a atualização não substitui: \"") + shown +
                      lit("\". Nada foi restaurado."),
                  lit("Erro encontrado."));
    std::string old = old_copy_of(shown);
    auto target = paths_.resolve(shown);
    auto copy = paths_.resolve(old);
    std::error_code ec;
    if (!target || !copy || !fs::is_regular_file(*copy, ec))
      return stop(lit("Cópia anterior não localizada \"") + old + lit("\". Nada foi restaurado."), lit("Erro encontrado."));
    std::string sha = journal::digest_or_dash(*copy);
    // The expected digest is empty when no journal record exists, and then the copy only has to be
    // there. Its digest is taken all the same, because restore compares the target with it.
    if (!expected.empty() && sha != expected)
      return stop(lit("A cópia \"") + old +
                      lit("\" não é a do executável que a última atualização substituiu. Nada foi restaurado."),
                  lit("Erro encontrado."));
    executables_.push_back({shown, old, *target, *copy, sha});
    return true;
  };
  // With a journal record the two digests decide: before "aa" and after "bb" plans a restore, "aa"
  // twice plans none. Without a record, a program is planned when both its .EXE and its .OLD are
  // found; one that lacks a copy is passed over, not refused.
  if (last) {
    for (const auto& e : last->executables)
      // "-": the update made the file; the same digest twice: it had nothing older to replace.
      if (e.sha_before != "-" && e.sha_before != e.sha_after && !add(e.path, e.sha_before)) return false;
  } else {
    // An update the journal does not know: the .OLD copies of the suite's programs are what it left.
    for (const char* name : {"Escritorio", "Balcao", "BalcaoNFCe", "Fabrica"})
      if (has_file(paths_, instalacao + name + ".EXE") && has_file(paths_, instalacao + name + ".OLD") &&
          !add(instalacao + name + ".EXE", {}))
        return false;
  }
  // This also holds when the data files were asked for: with no executable to put back, the run
  // ends before prepare_data.
  if (executables_.empty())
    return stop(lit("Não há versão anterior para restaurar: nenhuma cópia .OLD de executável substituído."),
                lit("Erro encontrado."));
  return true;
}

// The newest backup (the last update's when the journal names it), unpacked into TEMP after the
// user confirmed: a backup that does not unpack changes nothing.
bool Run::prepare_data(const std::optional<journal::LastUpdate>& last) {
  // backup_ stays empty here, which restore takes to mean that there are no data files to copy.
  if (!dados_) return true;
  const std::string windows = platform::windows_folder(session_.settings());
  // The backup named by the journal counts only while it can still be found; otherwise the V*.WMF
  // with the latest modification time is taken.
  if (last && !last->backup.empty() && has_file(paths_, last->backup)) {
    backup_ = last->backup;
  } else {
    platform::DateTime newest;
    for (const auto& f : files::list(paths_, windows + "V*.WMF"))
      if (backup_.empty() || newest < f.modified) backup_ = windows + f.name, newest = f.modified;
  }
  if (backup_.empty())
    return stop(lit("Nenhuma cópia de segurança dos dados (V*.WMF) em \"") + windows + lit("\". Nada foi restaurado."),
                lit("Erro encontrado."));
  auto when = files::last_write(paths_, backup_);
  std::string question = lit("Os arquivos de dados da pasta ") + paths_.current() + lit(" serão substituídos pelos da cópia de segurança ") +
                         backup_ + (when ? lit(" de ") + when->to_text_24h() : std::string()) +
                         lit(". O que foi gravado depois dela será perdido. Confirma a restauração dos dados?");
  // An answer other than Yes gives up the whole run, executables included, not just the data.
  if (session_.message(ui::question(question)) != ui::Answer::Yes) return stop({}, lit("Erro encontrado."));

  if (!has_folder(paths_, "TEMP")) create_folder(paths_, "TEMP");
  // restore later copies whatever it finds in TEMP, so leftovers of earlier work must be gone
  // before the backup is unpacked there.
  erase_matching(paths_, "TEMP\\*.*", true);
  // The backup is unpacked with TEMP as the current folder. The folder remembered here is set
  // again before the result is looked at, because the relative names used afterwards, such as
  // "TEMP\*.*", count from it.
  const std::string dados = paths_.current();
  if (!paths_.change_folder("TEMP")) return stop(lit("Erro descompactando. \"") + backup_ + "\"", {});
  bool ok = form_.descompacta(false, backup_, "*.*");
  (void)paths_.change_folder(dados);
  // A failed unpacking can leave part of the files behind, so TEMP is emptied again before the run
  // stops.
  if (!ok) {
    erase_matching(paths_, "TEMP\\*.*", true);
    return stop(lit("Erro descompactando. \"") + backup_ + lit("\". Nada foi restaurado."), {});
  }
  return true;
}

// Turns a failed replacement into the message and status the user sees. Nothing is rolled back:
// files put back before the failure stay restored.
bool Run::put_back(const fs::path& from, const fs::path& to, std::string_view shown) {
  (void)atributoArquivo(paths_, std::string(shown));
  if (auto r = replace_file(from, to); !r)
    return stop(lit("Não foi possível restaurar ") + std::string(shown) + " (" + r.error().message +
                    lit("). Feche o programa em todos os terminais, verifique o espaço em disco e restaure novamente."),
                lit("Erro."));
  return true;
}

bool Run::restore(const std::vector<journal::Entry>& entries) {
  form_.set_status(lit("Restaurando a versão anterior..."));
  auto last = journal::last_update(entries);
  // The order spares a needless question: the user is asked about the data only once all
  // executables have been accepted.
  if (!plan_executables(last) || !prepare_data(last)) return false;
  // What a run cut short left half-written beside its files goes first, as an update does.
  erase_interrupted_copies(paths_, "");
  for (const auto& e : executables_) erase_interrupted_copies(paths_, folder_of(e.shown));

  std::string restored;
  for (const auto& e : executables_) {
    std::string before = journal::digest_or_dash(e.target);
    // A target that already has the digest of its .OLD copy is neither written nor journalled, yet
    // it is still named in the summary.
    if (before != e.sha_old) {
      form_.set_status(lit("Restaurando executável. ") + e.shown);
      if (!put_back(e.old, e.target, e.shown)) return false;
      if (diario_) diario_->executable(e.shown, before, e.target);
    }
    auto slash = e.shown.find_last_of("\\:");
    restored += (restored.empty() ? "" : ", ") + e.shown.substr(slash == std::string::npos ? 0 : slash + 1);
  }

  // A report comes back when the update wrote it (it holds the package's copy in RELATORIO) or
  // took it away; one the customer changed after the update is kept.
  int reports = 0, kept = 0;
  for (const auto& f : files::list(paths_, "RelatorioAnterior\\*.*")) {
    if (platform::text::iequals(f.name, kUnfinishedMark)) continue;
    auto from = paths_.resolve("RelatorioAnterior\\" + f.name);
    auto to = paths_.resolve(f.name);
    auto package_copy = paths_.resolve("RELATORIO\\" + f.name);
    if (!from || !to) continue;
    std::error_code ec;
    // A report that already matches counts as restored, so a repeated run includes those an
    // earlier one finished.
    if (same_bytes(*from, *to)) {
      ++reports;
      continue;
    }
    // An existing report is overwritten only if it equals the package's copy; when that copy is
    // absent or differs, the report is kept. A report missing from the folder passes this test and
    // is brought back.
    if (fs::exists(*to, ec) && !(package_copy && same_bytes(*package_copy, *to))) {
      ++kept;
      continue;
    }
    if (!put_back(*from, *to, f.name)) return false;
    note("relatorio", {f.name});
    ++reports;
  }

  int data_files = 0;
  if (!backup_.empty()) {
    form_.set_status(lit("Restaurando os dados da cópia de segurança..."));
    for (const auto& f : files::list(paths_, "TEMP\\*.*", {.hidden = true, .system = true})) {
      auto from = paths_.resolve("TEMP\\" + f.name);
      auto to = paths_.resolve(f.name);
      if (!from || !to) continue;
      // Counted before the comparison, so files that already match are part of the total in the
      // summary.
      ++data_files;
      if (same_bytes(*from, *to)) continue;
      if (!put_back(*from, *to, f.name)) return false;
      note("dados", {f.name, backup_});
    }
    // A failed put_back returns before this point and leaves TEMP filled; prepare_data empties it
    // the next time a data restore is confirmed.
    erase_matching(paths_, "TEMP\\*.*", true);
  }

  form_.set_status(lit("Versão anterior restaurada."));
  std::string summary = lit("Versão anterior restaurada: ") + restored + "; " + std::to_string(reports) +
                        lit(" relatório(s) de RelatorioAnterior");
  if (kept) summary += "; " + std::to_string(kept) + lit(" relatório(s) alterado(s) depois da atualização mantido(s)");
  if (!backup_.empty()) summary += "; " + std::to_string(data_files) + lit(" arquivo(s) de dados de ") + backup_;
  session_.message(ui::information(summary + "."));
  return true;
}

}  // namespace

// The entries are read before the UpdateBlock is made, so nothing this run writes to the journal
// can be taken for the last update.
bool Restauracao::atualiza(FORMVERSAO& form) {
  std::vector<journal::Entry> entries;
  if (auto file = form.session().paths().resolve(std::string(journal::kJournal))) entries = journal::read(*file);
  journal::UpdateBlock diario(form.session(), "restauracao", {});
  Run run(form, dados_, diario.journal());
  bool ok = run.restore(entries);
  diario.finish(ok, form.controls().status);
  return ok;
}

}  // namespace keldora::updater
