#pragma once
// The named starters of the suite's features: each creates one library object and calls one
// method, or opens a window of the suite, or starts an outside program in the current folder.
// Windows of the suite (formCtaRecMov7, formSaiRom1, the product windows) are routines the suite
// defines under the window's name; a program without them opens nothing.
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"

namespace keldora::library {

// Creates the class from the library and calls the method with the arguments. With
// `shows_exception`, the object's exception, when one occurred, is shown and the result is false.
// `call_errors`: how an error of the call itself is treated (ignored, or shown with the
// information icon).
enum class CallErrors { Ignored, Shown };
bool executaMetodoBiblioteca(platform::Session& session, std::string_view classe, std::string_view biblioteca,
                             std::string_view metodo, const std::vector<platform::Value>& args, bool shows_exception,
                             CallErrors call_errors = CallErrors::Ignored);

void executaFCI(platform::Session& session, std::string_view tsTipo);
bool executaCupomFiscal(platform::Session& session);
bool executaModelo2(platform::Session& session);
void executaCtaRecPagCobranca(platform::Session& session, std::string_view tsTipo);
void executaModelo2NFCE(platform::Session& session);
void executaNovoCadastroProduto(platform::Session& session, bool tbExperiencia);
bool sintegra(platform::Session& session, std::string_view tsParametros, bool tbMostrar);
void suporteRemoto(platform::Session& session);
void executaManutencao(platform::Session& session);
void executaPonto(platform::Session& session, double tnOpcao);
void executaGerenciadorCompromisso(platform::Session& session);
void finalizaGerenciadorCompromisso(platform::Session& session);
void finalizaDicaOrvaneVideo(platform::Session& session);

void register_menu(platform::Session& session);

}  // namespace keldora::library
