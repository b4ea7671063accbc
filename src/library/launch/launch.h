#pragma once
// Starting outside programs: start and forget, start through a batch file and wait a bounded
// time, start through a batch file after a delay; the data synchronisation tool and the Base64
// conversion of pending files. Command lines are Windows command lines (platform/shell).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"

namespace keldora::library {

// Starts the command line without waiting; the show flag has no effect here (nothing to show).
void WIN_EXEC(platform::Session& session, std::string_view tscomando, bool tbmostrar = false);

// Runs the command through a throw-away batch file and waits while its sentinel exists: at most
// `max_waits` pauses of half a second (the library waits 11; 0 waits without limit). Returns
// whether the command finished within the wait. A command holding a line break is not run.
bool executaPrograma(platform::Session& session, std::string_view tscomando, int max_waits = 11);

// Writes the command into a batch file "__XXXXXXXXX.bat" (kept), waits two seconds and starts it.
void executaProgramaExterno(platform::Session& session, std::string_view tscomando);

// Where executarDados reads the taxpayer number of the current company (field cgc of the open
// table cadUsu). The table layer installs the reader; without one there is no company.
struct CompanySource {
  std::function<std::optional<std::string>(platform::Session&)> taxpayer_number;
};

// Starts util\SincronizaDados.exe with the company's taxpayer number in double quotes.
void executarDados(platform::Session& session);

// Converts every file of util\Pendente into util\Preparado\<name>.Json through
// ConverteArquivoEmBase64.exe, one at a time, each waited for at most the setting
// [lancamento] base64_espera_segundos (default 60 s). Returns the files whose document did not
// arrive (they stay in Pendente).
std::vector<std::string> gerarArquivosBase64(platform::Session& session);

}  // namespace keldora::library
