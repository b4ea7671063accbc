#include "updater/checks/installation.h"

#include <initializer_list>

#include "platform/files/file_ops.h"

namespace keldora::updater {

namespace files = platform::files;
using files::PathView;

namespace {

bool any_in(const PathView& paths, std::string_view folder, std::initializer_list<std::string_view> names) {
  for (auto name : names)
    if (files::exists(paths, std::string(folder) + std::string(name))) return true;
  return false;
}

}  // namespace

std::string detect_program(const PathView& paths, std::string_view folder) {
  if (any_in(paths, folder, {"Fabrica.exe", "NovaFabrica.exe"})) return "Fabrica";
  if (any_in(paths, folder, {"Escritorio.exe", "NovoEscritorio.exe"})) return "Escritorio";
  if (any_in(paths, folder, {"Balcao.exe", "NovoBalcao.exe"})) return "Balcao";
  if (any_in(paths, folder, {"BalcaoNFCe.exe"})) return "BalcaoNFCe";
  return "Escritorio";
}

std::string main_executable(const PathView& paths, std::string_view folder) {
  for (std::string_view name : {"Escritorio.exe", "Balcao.exe", "Fabrica.exe", "BalcaoNFCe.exe"})
    if (files::exists(paths, std::string(folder) + std::string(name))) return std::string(name);
  return {};
}

bool has_suite_executable(const PathView& paths, std::string_view folder) {
  return any_in(paths, folder,
                {"LegadoEscritorio.exe", "LegadoFabrica.exe", "LegadoBalcao.exe", "Escritorio.exe",
                 "Fabrica.exe", "Balcao.exe", "BalcaoNFCe.exe"});
}

void remove_old_updates(const PathView& paths, std::string_view folder) {
  // A pattern erases file by file and skips what it cannot erase.
  (void)files::erase(paths, std::string(folder) + "v_erp*.zip");
  for (std::string_view name : {"versao.exe", "versaoERP.exe", "atualizaversao.exe", "atualizaversaoERP.exe"}) {
    auto file = std::string(folder) + std::string(name);
    if (files::exists(paths, file)) (void)files::erase(paths, file);
  }
}

}  // namespace keldora::updater
