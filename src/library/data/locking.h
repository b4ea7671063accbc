#pragma once
// Lock loops of the suite's tables and the two error handlers of storage errors. A handler's
// answer decides what the guarded statement does next: run again, go on after it, or end the
// program.
#include <functional>
#include <string_view>

#include "platform/session/session.h"
#include "platform/value/result.h"

namespace keldora::library {

enum class ErrorChoice { Retry, Continue, End };
using ErrorHandler = std::function<ErrorChoice(platform::Session&, int number, std::string_view message)>;

// The error code that carries "end the program" out of a guarded statement.
inline constexpr int kProgramEnds = -1;

// Runs `step` under `handler`: Retry runs it again, Continue swallows the error, End gives an
// error with code kProgramEnds (the caller leaves the program).
platform::Result<void> run_guarded(platform::Session& session, const std::function<platform::Result<void>()>& step,
                                   const ErrorHandler& handler);

// Lock loops: each waits, with the one-second notice, while another user holds the lock. At end
// of file BLOQREG takes nothing and succeeds; BLOQCAB and BLOQCABS, while another holds the
// header, return at once with error 108 and append nothing.
platform::Result<void> BLOQREG(platform::Session& session, std::string_view alias);
platform::Result<void> BLOQARQ(platform::Session& session, std::string_view alias);
platform::Result<void> BLOQCAB(platform::Session& session, std::string_view alias);
platform::Result<void> BLOQCABS(platform::Session& session, std::string_view alias);

// Error handler of ordinary work.
ErrorChoice ERROBLOQUEIO(platform::Session& session, int number, std::string_view message);
// Error handler while tables are opened and reindexed (uses e_tabela, e_indice, e_depoistag,
// e_cont).
ErrorChoice ERROR_ARQUIVO(platform::Session& session, int number, std::string_view message);

}  // namespace keldora::library
