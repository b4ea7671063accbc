#pragma once
// What an installation folder says about itself: which program of the suite is installed, its
// main executable, whether any executable an update can replace is there, and the leftovers of
// earlier updates. Folders are Windows paths of the session's path view, glued to a file name as
// they stand (a folder without its trailing backslash names other files, as it did for the suite).
#include <string>
#include <string_view>

#include "platform/files/path_view.h"

namespace keldora::updater {

// The installed program by its executables, first match wins: Fabrica (Fabrica.exe or
// NovaFabrica.exe), Escritorio (Escritorio.exe or NovoEscritorio.exe), Balcao (Balcao.exe or
// NovoBalcao.exe), BalcaoNFCe; Escritorio when none is there.
std::string detect_program(const platform::files::PathView& paths, std::string_view folder);

// The first of Escritorio.exe, Balcao.exe, Fabrica.exe, BalcaoNFCe.exe in the folder, or "".
std::string main_executable(const platform::files::PathView& paths, std::string_view folder);

// True when the folder holds an executable an update replaces (the current and the legacy
// names; the "Novo" builds do not count).
bool has_suite_executable(const platform::files::PathView& paths, std::string_view folder);

// Erases every v_erp*.zip, then versao.exe, versaoERP.exe, atualizaversao.exe and
// atualizaversaoERP.exe from the folder; what cannot be erased (a running updater) stays.
void remove_old_updates(const platform::files::PathView& paths, std::string_view folder);

}  // namespace keldora::updater
