#include "updater/checks/installation.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/files/file_ops.h"
#include "platform/text/text.h"

namespace keldora::updater {

namespace files = platform::files;
using files::PathView;

namespace {

// The executables of a folder from one listing, so that a folder of thousands of files is read
// once and not once per name. Names are glued to the folder as they stand, so only their last
// component is looked up (a folder without its backslash reaches files of its parent).
class Executables {
 public:
  Executables(const PathView& paths, std::string_view folder) : folder_(folder) {
    for (const auto& entry : files::list(paths, folder_ + "*.exe", {.hidden = true, .system = true}))
      names_.push_back(platform::text::upper(entry.name));
  }
  bool any(std::initializer_list<std::string_view> names) const {
    for (auto name : names)
      if (has(name)) return true;
    return false;
  }
  bool has(std::string_view name) const {
    auto glued = folder_ + std::string(name);
    auto cut = glued.find_last_of("\\/");
    auto last = platform::text::upper(cut == std::string::npos ? glued : glued.substr(cut + 1));
    return std::find(names_.begin(), names_.end(), last) != names_.end();
  }

 private:
  std::string folder_;
  std::vector<std::string> names_;
};

}  // namespace

std::string detect_program(const PathView& paths, std::string_view folder) {
  Executables exe(paths, folder);
  if (exe.any({"Fabrica.exe", "NovaFabrica.exe"})) return "Fabrica";
  if (exe.any({"Escritorio.exe", "NovoEscritorio.exe"})) return "Escritorio";
  if (exe.any({"Balcao.exe", "NovoBalcao.exe"})) return "Balcao";
  if (exe.any({"BalcaoNFCe.exe"})) return "BalcaoNFCe";
  return "Escritorio";
}

std::string main_executable(const PathView& paths, std::string_view folder) {
  Executables exe(paths, folder);
  for (std::string_view name : {"Escritorio.exe", "Balcao.exe", "Fabrica.exe", "BalcaoNFCe.exe"})
    if (exe.has(name)) return std::string(name);
  return {};
}

bool has_suite_executable(const PathView& paths, std::string_view folder) {
  return Executables(paths, folder)
      .any({"LegadoEscritorio.exe", "LegadoFabrica.exe", "LegadoBalcao.exe", "Escritorio.exe", "Fabrica.exe",
            "Balcao.exe", "BalcaoNFCe.exe"});
}

void remove_old_updates(const PathView& paths, std::string_view folder) {
  // A pattern erases file by file and skips what it cannot erase.
  (void)files::erase(paths, std::string(folder) + "v_erp*.zip");
  Executables exe(paths, folder);
  for (std::string_view name : {"versao.exe", "versaoERP.exe", "atualizaversao.exe", "atualizaversaoERP.exe"})
    if (exe.has(name)) (void)files::erase(paths, std::string(folder) + std::string(name));
}

}  // namespace keldora::updater
