#pragma once
// Commands the updater takes in place of the window's start values: "versao assinar PACOTE
// CHAVE_PRIVADA" signs a package (the vendor's side) and "versao restaurar [CAMINHO] [--dados]"
// puts the previous version back. Any other first parameter starts the window as before.
#include <optional>

namespace keldora::updater {

// The exit status of the command, or nothing when the parameters name no command.
std::optional<int> run_command(int argc, char** argv);

}  // namespace keldora::updater
