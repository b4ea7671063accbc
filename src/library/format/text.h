#pragma once
// The library's small text routines: punctuation and accent stripping, file-name cleaning, memo
// trims, reversing, word wrap, emptiness tests, reading one key of a text file, folder creation
// and selecting a list item by its shown text. Texts are Windows-1252.
#include <string>
#include <string_view>

#include "platform/session/session.h"
#include "platform/ui/controls.h"

namespace keldora::library {

// Leading and trailing blanks removed, then every . - / \ blank , : ( ) dropped.
std::string MASCARA(std::string_view xstring);
// Leading and trailing blanks removed, accented letters (and º ª) replaced by plain ones.
std::string REMOVE_ACENTO(std::string_view mtexto);
// The text made safe as a file name; an empty argument shows a message and gives "".
std::string retornaNomeArquivoValido(platform::Session& session, std::string_view tsnomebase);
// The characters in reverse order: a text as it is, a date as ddmmyyyy, a number as a whole
// number; any other value is returned unchanged.
platform::Value INVERTE(const platform::Value& mdata);
// Eight characters "0"/"1", least significant bit first.
std::string DECTOBIN(double xvalor);
// The next line of a word wrap: the text (trimmed, less tam_passado characters, plus one blank)
// up to and including its last blank within tam_disponivel. A first word longer than the width
// is cut at the width, so the caller always advances.
std::string QUEBRADETEXTO(std::string_view texto, int tam_disponivel, int tam_passado);
// Blanks, tabs, carriage returns and line feeds removed at the start, the end, or both.
std::string lTrimMemo(std::string_view tstexto);
std::string rTrimMemo(std::string_view tstexto);
std::string trimAllMemo(std::string_view tstexto);
// Empty by the runtime's rule, a date also when it equals the session's pdDataVazia.
bool vazio(platform::Session& session, const platform::Value& tvvalor);
bool VazioSeta(const platform::Value& svar);
// The value after the first "=" of the first line holding the key (ignoring case), or "".
std::string leArquivoTxt(platform::Session& session, std::string_view tsarquivo, std::string_view tstitulo);
// Creates the folder when missing; returns the path as given.
std::string trataDiretorio(platform::Session& session, std::string_view tsdiretorio);
// Selects the first item equal to the displayed value (as far as it reaches), else item 1, when
// the control has no selected item.
void LISTINDEX_ESC(platform::ui::ListControl& mobj);

// Registers the routines above by name (module funcoesprincipal) for the expression language.
void register_text(platform::Session& session);

}  // namespace keldora::library
