#pragma once
#include <memory>

#include "platform/session/session.h"

namespace keldora::database {

// Registers the connection classes (CREATEOBJECT("f_conexaoBD" + psFormaConexao)), their command
// builders (f_comandoBD + suffix, for poComandoBD) and the library routines that need a
// connection: estado and getStringIIF.
void register_database(platform::Session& session);

class f_conexaoBD;

// A new connection of the session's back end (the class f_conexaoBD + psFormaConexao); nullptr,
// and the user told, when the host named a back end that does not exist.
std::shared_ptr<f_conexaoBD> new_connection(platform::Session& session);

// estado(): the state codes of the companies in CADUSU, each once with a comma ("SP,MG,"), or
// false when they could not be read (the failure shown).
platform::Value estado(platform::Session& session);
// getStringIIF(): the conditional expression of the session's command builder.
platform::Value getStringIIF(platform::Session& session, const platform::Arguments& args);

}  // namespace keldora::database
