#pragma once
// The suite's generic report printing: a layout printed in a mode, with the command hooks of its
// ".Fri" companion run before and after.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"

namespace keldora::library {

// The hook commands of a ".Fri" file's text: every line taken as 200 characters and split at its
// first "="; "COMANDO" lines run before printing, "COMANDO FINAL" lines after (keys trimmed,
// any case). Lines without "=", or starting with it, are ignored.
struct GanchosRelatorio {
  std::vector<std::string> antes;
  std::vector<std::string> depois;
};
GanchosRelatorio leGanchosRelatorio(std::string_view texto);

// Prints the layout `tsRelatorio` (".FRX" added when it has no extension) over the rows of the
// selected work area, `tnCopias` times, in the mode `tsModo` ("I" printer, "V" preview, "A"
// to `tsArquivo`; default "V"). Unless its name begins with "_" it prints from a temporary copy
// of the layout's files. False without a layout name, and when the layout cannot be read (the
// error is shown and nothing is printed).
bool ImpressaoGeral(platform::Session& session, std::string_view tsRelatorio, std::optional<std::string> tsModo = {},
                    int tnCopias = 1, std::optional<std::string> tsArquivo = {});

void register_impressao(platform::Session& session);

}  // namespace keldora::library
