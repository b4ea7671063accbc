// The store front: found in the installation folder or in BALCAO2000 of a drive, its executable
// saved as Balcao.OLD and replaced, and the fiscal-printer libraries copied into System32.
#include "platform/files/file_ops.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "updater/install/atualiza.h"
#include "updater/install/durable.h"
#include "updater/install/file_rules.h"

namespace keldora::updater {

namespace files = platform::files;
namespace text = platform::text;
using text::lit;
using namespace install;

namespace {

// Sources for XCOPY, relative to the current folder. Those with a wildcard may each bring several
// files; the others name a single one.
constexpr const char* kFiscalLibraries[] = {"TEMP\\Bema*.dll",   "TEMP\\Conv*.dll",           "TEMP\\Sw*.dll",
                                            "TEMP\\RSA.BIN",     "TEMP\\Daruma*.dll",         "TEMP\\InterfaceEpson.dll",
                                            "TEMP\\lebin.dll",   "TEMP\\LeituraMFDBin.dll"};

}  // namespace

// Tries C to Z and updates the first folder that holds either executable; later drives are then
// not looked at. A failed replacement ends the run through stop() before any library is copied.
bool Instalacao::update_store_front() {
  form_.set_status(lit("Atualizando versão do fiscal. Por favor aguarde..."));
  auto fail = [&](std::string_view file, const platform::Error& error) {
    return stop(lit("Não foi possível substituir o executável ") + std::string(file) + " (" + error.message +
                    lit("). Feche o programa em todos os terminais, verifique o espaço em disco e atualize novamente."),
                lit("Erro."));
  };
  // Writes TEMP's copy beside the target and renames it over, rather than erasing the old one
  // and copying: the store front is never left without its executable.
  auto put = [&](const std::string& folder, std::string_view file) -> platform::Result<void> {
    // Both paths and the package's copy are checked before the target is touched, so a package
    // without the file leaves the installed one as it was.
    auto from = paths_.resolve("TEMP\\" + std::string(file));
    auto to = paths_.resolve(folder + std::string(file));
    if (!from || !to) return platform::make_error(lit("caminho inválido"));
    if (!std::filesystem::is_regular_file(*from)) return platform::make_error(lit("falta no pacote"));
    // The digest has to be taken before replace_file, because afterwards the old bytes are no
    // longer at this path. Without a journal the hashing is skipped.
    std::string sha_before = journal_ ? journal::digest_or_dash(*to) : std::string();
    auto replaced = replace_file(*from, *to);
    // Journaled only once the replacement succeeded; the journal hashes the target itself for the
    // digest after.
    if (replaced && journal_) journal_->executable(folder + std::string(file), sha_before, *to);
    return replaced;
  };
  auto copy_libraries = [&] {
    // windows_ has to end in a backslash, as the folder name is appended directly.
    std::string system = windows_ + "System32";
    for (const char* pattern : kFiscalLibraries)
      start_command("XCOPY " + std::string(pattern) + " " + platform::shell::quote_argument(system) + " /y");
  };

  for (char drive = 'C'; drive <= 'Z'; ++drive) {
    // With programa_ "Balcao", C stands for the installation folder and C:\BALCAO2000 is not
    // tried; D gives D:\BALCAO2000\.
    std::string folder = drive == 'C' && programa_ == "Balcao" ? instalacao_ : std::string(1, drive) + ":\\BALCAO2000\\";
    if (!paths_.resolve(folder)) continue;  // a drive that is not mapped does not exist
    bool current = has_file(paths_, folder + "Balcao.EXE");
    // Balcao.EXE takes precedence: a folder holding both counts as current, and its
    // LegadoBalcao.EXE is left alone.
    bool legacy = !current && has_file(paths_, folder + "LegadoBalcao.EXE");
    if (!current && !legacy) continue;

    std::string old = folder + "Balcao.OLD";
    atributoArquivo(old);
    (void)files::copy_file(paths_, folder + (current ? "Balcao.EXE" : "LegadoBalcao.EXE"), old);
    if (current) atributoArquivo(folder + "Balcao.exe");
    if (auto r = put(folder, "Balcao.exe"); !r) {
      // Puts the saved copy back only if the failed replacement left no executable. A legacy
      // folder had no Balcao.exe to restore.
      if (current && !has_file(paths_, folder + "Balcao.exe")) (void)files::copy_file(paths_, old, folder + "Balcao.exe");
      return fail("Balcao.exe", r.error());
    }
    if (legacy) {
      atributoArquivo(folder + "LegadoBalcao.exe");
      if (has_file(paths_, "TEMP\\LegadoBalcao.exe")) {
        if (auto r = put(folder, "LegadoBalcao.exe"); !r) return fail("LegadoBalcao.exe", r.error());
      } else {
        // The package brings no new legacy program, so the old one goes, but only now that
        // Balcao.exe is in its place.
        erase_one(paths_, folder + "LegadoBalcao.exe");
      }
    }
    copy_libraries();
    std::string entry = folder + "Balcao";
    log_entry(entry);
    return true;
  }
  // Reached only when no folder tried from C to Z held either executable.
  return stop(lit("Não é possivel atualizar sua versão. Aplicativo não encontrado."), {});
}

}  // namespace keldora::updater
