#pragma once
// The suite's entry points for state registrations: the check against a state's rule (through
// the class f_inscricaoEstadual, created by name so that the suite can put its own in its place)
// and the self-contained check of the 9-digit registrations of PE.
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

// True when the registration satisfies the state's rule, or when the marker file naoValidaIE.txt
// is in the current folder or a folder of the search path (the session's, then [ambiente]
// caminho). An empty registration always shows "Inscrição estadual inválida. Verifique."; an
// invalid one shows it when tbmensagem is true. A failure of the rules object's creation is
// shown; one of its check is not.
bool consisteInscricaoEstadual(platform::Session& session, std::string_view tsincricaoestadual, std::string_view tsuf,
                               bool tbmensagem);

// True when the last two characters of the registration (punctuation dropped) are the two check
// digits that positions 1 to 8 give; the length is not tested.
bool consisteNovaInscricaoEstadualPE(std::string_view tsinscricao);

// Whether a file of that name is in the current folder or in a folder of the search path.
bool arquivo_no_caminho(platform::Session& session, std::string_view nome);

}  // namespace keldora::library
