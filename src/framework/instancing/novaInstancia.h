#pragma once
// Creating the classes of the suite's class libraries by name. The built program creates a class
// from the library file installed in the folder "biblioteca" of the current (installation)
// folder; in the development environment the library is looked for in the developer's tree and
// the folder where it was found is remembered in the cache table localizaPasta. A library name
// ending in ".kmd" means a class compiled into the program. Libraries are loaded from nowhere
// else.
//
// Settings: [desenvolvimento] ativo (the session starts in the development environment; default
// no) and raiz (the developers' root; default D:\Desenvolvimento\, to which the user name before
// its first full stop and a backslash are added).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/f_excessao.h"
#include "platform/session/session.h"

namespace keldora::framework {

bool development_environment(platform::Session& session);
void set_development_environment(platform::Session& session, bool on);
// The developer's root folder (Windows form, ending in a backslash).
std::string development_root(platform::Session& session);

// A new object of the class, or nullptr with the reason recorded in `excessao` (a missing,
// damaged or foreign library, or one without the class).
platform::ObjectRef novaInstancia(platform::Session& session, std::string_view tsClasse,
                                  std::string_view tsBiblioteca, f_excessao& excessao);

// The folder below tsCaminho (depth first, folders in name order, "." names skipped) that holds
// the library file, ending in a backslash; nullopt when none. The first find is stored in the
// cache table localizaPasta of the current folder (tag idxbibli), and later calls read it there
// without searching.
std::optional<std::string> localizaPasta(platform::Session& session, std::string_view tsCaminho,
                                         std::string_view tsBiblioteca);

// The search path of the session's source modules: in the development environment each library
// found adds the source folders of its module (CLASSE, PRG, FACHADA, MODELO, REGRASNEGOCIO,
// INTERFACEUSUARIO, BIBVIS, those that exist) once, each followed by ";".
std::string search_path(platform::Session& session);

// How many folders localizaPasta has listed in this session.
std::uint64_t folders_listed(platform::Session& session);

// The routines novaInstancia and localizaPasta, by name.
void register_instancing(platform::Session& session);

}  // namespace keldora::framework
