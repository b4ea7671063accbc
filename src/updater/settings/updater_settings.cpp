#include "updater/settings/updater_settings.h"

#include <filesystem>

#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace keldora::updater {
namespace {

// Companion programs stopped before an update when the settings name none: the fiscal
// configuration tool, the data-sending service and the data synchronizer.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kDefaultCompanions{{
    {"ConfiguraFiscal.exe", "ConfiguraFiscal"},
    {"EnviaDados.exe", "EnviaDados"},
    {"Sincronizador.exe", "Sincronizador"},
}};

}  // namespace

UpdaterSettings UpdaterSettings::from(const platform::Settings& s) {
  UpdaterSettings u;
  u.senhaPacote = s.get_or("versao", "senhaPacote", "");
  u.pastaProjeto = s.get_or("versao", "pastaProjeto", "D:\\KeldoraProjeto\\");
  for (std::size_t i = 0; i < u.encerrar.size(); ++i) {
    auto n = std::to_string(i + 1);
    u.encerrar[i].imagem = s.get_or("encerrar", "imagem" + n, kDefaultCompanions[i].first);
    u.encerrar[i].prefixo = s.get_or("encerrar", "prefixo" + n, kDefaultCompanions[i].second);
  }
  u.ftp.servidor = s.get_or("ftp", "servidor", "");
  u.ftp.usuario = s.get_or("ftp", "usuario", "");
  u.ftp.senha = s.get_or("ftp", "senha", "");
  u.chaveInternet = s.get_or("internet", "chave", "");
  return u;
}

std::array<std::string, 6> termination_commands(const UpdaterSettings& settings) {
  std::array<std::string, 6> commands;
  for (std::size_t i = 0; i < settings.encerrar.size(); ++i) {
    const auto& row = settings.encerrar[i];
    // A name from the settings is one argument, whatever it holds.
    commands[2 * i] = "taskkill /im " + platform::shell::quote_argument(row.imagem) + " /f /t";
    commands[2 * i + 1] = "taskkill /fi " + platform::shell::quote_argument("IMAGENAME eq " + row.prefixo + "*") + " /im * /f /t";
  }
  return commands;
}

}  // namespace keldora::updater
