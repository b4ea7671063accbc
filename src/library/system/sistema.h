#pragma once
// Services the suite's programs ask of their machine: who the user is and whether the process
// runs elevated, whether the internet answers, whether a program runs, whether this is a machine
// of the maker's network, whether the e-commerce integration is configured and this version is
// new; the day log and the call-stack record; a notice; logging off and the store-connection
// program.
//
// Settings ([sistema]): grupoAdministradores (the group whose members count as administrators;
// default sudo), dominiosFabricante (the Windows domains of the maker's network, separated by
// commas; default ORVANE), enderecoInternet (host:port that isInternetAtiva connects to; default
// www.google.com:443), esperaInternetMs (how long it waits; default 3000), pastaTemporaria (the
// folder of the day log; default the system's temporary folder).
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

bool isPravix(platform::Session& session);
// The real user is root or a member of the administrators' group.
bool IsAdmin(platform::Session& session);
// The process runs with the rights of root (its effective user).
bool IsProcessElevated(platform::Session& session);
// A TCP connection to the configured address succeeds within the wait.
bool isInternetAtiva(platform::Session& session);
// A process of that program file name runs on the machine (".exe" optional, case ignored).
bool isProgramaAtivo(platform::Session& session, std::string_view tsPrograma);
bool isCommerceOrvane(platform::Session& session);
bool GETNOVAVERSAO(platform::Session& session);

// The day log: Keldora_<yyyymmdd>000000.txt in the temporary folder (host path).
std::filesystem::path day_log(platform::Session& session);
bool WriteLog(platform::Session& session, std::string_view tsMensagem);
// Appends the record of the routines running now to tsPasta + tsArquivo (Windows paths),
// creating the folder when missing. False when it could not be written.
bool GravarPilhaChamadas(platform::Session& session, std::string_view tsIdentificador, std::string_view tsPasta,
                         std::string_view tsArquivo);
// A notice; the options are the notice's clauses: NOWAIT, NOCLEAR, TIMEOUT <seconds>.
void msWait(platform::Session& session, std::string_view tsTexto, std::string_view tsOpcao1 = {},
            std::string_view tsOpcao2 = {});

// Ends the user's work: the appointment manager and the video tips are closed, pUsuario is
// cleared, and the suite's login window FORMENTRADA (a routine the suite defines) is opened.
void logOff(platform::Session& session);
// Starts CONEXAO.EXE with the program code, ".F." and the user; false when it is missing.
bool conexaoExterna(platform::Session& session);

void register_system(platform::Session& session);

}  // namespace keldora::library
