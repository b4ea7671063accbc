#pragma once
// The two tamper checks over the tables the annexes are made from: the row count against the
// suite's control table PafEcfControle, and each row's hash against the expression that the
// session's table descriptors (poTabelaPafEcf) hold for that table.
#include <memory>
#include <string>
#include <string_view>

#include "database/f_conexaoBD.h"
#include "platform/session/session.h"

namespace keldora::library::fiscal {

// A new connection of the class of the session's (poConexaoBD, else "f_conexaoBD" +
// psFormaConexao); nullptr after a message when there is no such class.
std::shared_ptr<database::f_conexaoBD> novaConexao(platform::Session& session);

// The row-hash expression of a table (its descriptor's hash, keyed by the lower-case name), with
// every column qualified by the table's name. Empty when the session describes no such table.
std::string expressaoHash(platform::Session& session, std::string_view tabela);

// Every "tabela." in the expression, in any letter case, becomes "alias.".
std::string trocaQualificador(std::string_view expressao, std::string_view tabela, std::string_view alias);

// An expression of the back end that is 1 when the row of `tabela`, read under `alias`, fails
// its hash check, else 0. A table the session does not describe passes.
std::string falhaHash(platform::Session& session, const database::f_conexaoBD& conexao, std::string_view tabela,
                      std::string_view alias);

// True when the table's row count disagrees with what the suite inserted and deleted. A table
// without a control row passes; a failed query is shown and passes. Only the guarded tables of
// the annexes can be counted.
bool PafEcfInclusaoExclusao(platform::Session& session, std::string_view tabela);

}  // namespace keldora::library::fiscal
