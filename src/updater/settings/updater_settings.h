#pragma once
// The updater's settings, typed, read once from the settings file of the session. Secrets (the
// package password, the FTP password) are kept here and never logged or shown; README.md lists
// every key with its default.
#include <array>
#include <string>
#include <string_view>

#include "platform/settings/settings.h"

namespace keldora::updater {

// One companion program of the suite that an update stops: the exact image name and the
// image-name prefix that catches its other builds.
struct CompanionProgram {
  std::string imagem;   // "Sincronizador.exe"
  std::string prefixo;  // "Sincronizador"
};

struct FtpAccount {
  std::string servidor;
  std::string usuario;
  std::string senha;  // secret
};

struct UpdaterSettings {
  std::string senhaPacote;  // [versao] senhaPacote, secret; empty: packages without password
  std::array<CompanionProgram, 3> encerrar;  // [encerrar] imagem1..3, prefixo1..3
  // [versao] pastaProjeto: a developers' folder; when it exists on this machine an automatic
  // update does not restart the program.
  std::string pastaProjeto;
  FtpAccount ftp;  // [ftp] servidor, usuario, senha
  // [internet] chave: file of the per-user key that protects I_SENHA in CONF_INTERNET.MEM.
  std::string chaveInternet;

  static UpdaterSettings from(const platform::Settings& settings);
};

// The six command lines that stop the companion programs, two per row, in order.
std::array<std::string, 6> termination_commands(const UpdaterSettings& settings);

}  // namespace keldora::updater
