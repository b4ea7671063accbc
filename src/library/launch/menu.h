#pragma once
// The suite's menus: recording the accesses of each user to each menu item, finding the item of a
// command, and the generic starters that run a menu command, open a window through a library
// object or call a method of a library class (the objects come from novaInstancia).
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/f_excessao.h"
#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::library {

// One more access of psUsuarioKeldora to the menu item, in one transaction of a new connection:
// the row is inserted the first time and counted up afterwards; two terminals recording the same
// item at once are counted one after the other. A failure is shown and changes nothing.
void salvaAcessoMenu(platform::Session& session, double tnMenu);
// The code of the first menu item whose command begins like this one's first three words, or 0.
double buscaCodigoMenu(platform::Session& session, std::string_view tsComando);

// Runs a menu command (statements of the command language); an error is shown.
void executaComandoMenu(platform::Session& session, std::string_view tsComando);
void executaItemMenu(platform::Session& session, double tnMenu, std::string_view tsComando);
void executaFormulario(platform::Session& session, std::string_view tsComando, std::string_view tsComandoCapa = {},
                       bool record_access = true);
void executaFormAPP(platform::Session& session, std::string_view tsComando, const std::vector<platform::Value>& values);
// False when the method was not named or the object's exception was set (shown). Errors of the
// call are shown, except for the methods that leave them to the caller, which get them back.
platform::Result<bool> doFormAPP(platform::Session& session, std::string_view tsMetodo,
                                 const std::vector<platform::Value>& values);
bool executaMetodoApp(platform::Session& session, std::string_view tsMetodo, std::string_view tsApp,
                      std::string_view tsClasse);
bool executaMetodoClasse(platform::Session& session, std::string_view tsClasse, std::string_view tsMetodo,
                         std::string_view tsAviso = {});
std::string unidadeExecutavel(platform::Session& session, std::string_view tsArquivo);

// The exception of an object of the framework (its excessao), or nullptr.
std::shared_ptr<framework::f_excessao> excessao_of(const platform::ObjectRef& object);
// Shows the object's exception when one occurred (after clearing any notice): true when it did.
bool shows_exception(platform::Session& session, const platform::ObjectRef& object);

}  // namespace keldora::library
