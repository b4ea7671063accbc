#pragma once
// Helpers that the suite's windows share: the mouse pointer, the message window and its moving
// bar, disabling a window's controls and enabling again exactly those, a timed wait, the report
// of a transfer error into a list, and the shortening of a dotted hierarchical code.
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

// The application's mouse pointer: 11 busy, anything else the normal arrow.
void AGUARDE(platform::Session& session, int shape);
// Shows the message window (pFormMensagem), made first when there is none.
void CHAMAMENSAGEM(platform::Session& session, bool inside);
void ESCONDEMENSAGEM(platform::Session& session);
void DESTROIMENSAGEM(platform::Session& session);
// Moves the message window's bar one step.
void MENSAGEM(platform::Session& session);
// The bar's next position: ((left + 99) mod 330) - 90.
double proximaPosicaoDaBarra(double left);

// Controls are objects with BaseClass, Enabled, ReadOnly and Comment, and their children in
// Controls (windows, pages, containers) or Pages (page frames).
void desabilitaObjetos(platform::Session& session, const platform::ObjectRef& objeto);
void habilitaObjetos(platform::Session& session, const platform::ObjectRef& objeto);
// A window closes: the normal pointer.
void formUnload(platform::Session& session, const platform::ObjectRef& janela);
// Returns once the clock is past the call's time plus `seconds`.
void timer(platform::Session& session, int seconds);
// Adds the message of mNumErro to the list control, and sets mErro.
void ERROFTP(platform::Session& session, const platform::Value& lista);
// The code without its trailing zero levels (levels as the mask's groups between dots).
platform::Value PONTO(const platform::Value& codigo, std::string_view mascara);

void register_formularios(platform::Session& session);

}  // namespace keldora::library
