#pragma once
// The configuration tables that ship with the installation: the standard-file list, the
// companion packages, the file-name pattern of the runtime's libraries and the name of the
// runtime's configuration file. Each has defaults; README.md documents the keys.
#include <string>
#include <vector>

#include "platform/settings/settings.h"

namespace keldora::updater {

// A companion program of the package with the files that go with it.
struct CompanionPackage {
  std::string gatilho;               // the trigger file: when TEMP holds it, the row is copied
  std::vector<std::string> arquivos; // further files copied with it
  std::string destino;               // folder under the data folder; empty: the data folder
};

struct InstallSettings {
  // [arquivosPadrao] arquivo1..arquivoN: the standard files, in order (51 by default).
  std::vector<std::string> arquivosPadrao;
  // [pacotesComplementares] pacote1..pacoteN: "destination | trigger | files..." (7 by default).
  std::vector<CompanionPackage> pacotes;
  // [instalacao] bibliotecasRuntime: the runtime's library files.
  std::string bibliotecasRuntime;
  // [instalacao] configuracaoRuntime: the runtime's configuration file.
  std::string configuracaoRuntime;
  // [instalacao] extensaoFormulario, extensaoClasse, extensaoPrograma: the extensions of the
  // runtime's forms and class libraries (each with a memo companion: the first two letters and
  // any third) and of its compiled programs.
  std::string extensaoFormulario = "FMX";
  std::string extensaoClasse = "CLX";
  std::string extensaoPrograma = "PRX";
  // The automatic-connection program and its controller, whose places in the list are fixed.
  std::string conexao = "CONEXAO.EXE";
  std::string controleConexao = "controleConexaoAutomatica.EXE";

  static InstallSettings from(const platform::Settings& settings);
  static const std::vector<std::string>& default_standard_files();
};

}  // namespace keldora::updater
