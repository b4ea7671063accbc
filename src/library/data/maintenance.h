#pragma once
// Opening, indexing and reindexing the suite's tables, the standard open tables of a working
// program, and small table and text helpers.
#include <string>
#include <string_view>

#include "platform/session/session.h"
#include "platform/value/result.h"
#include "platform/value/value.h"

namespace keldora::library {

bool VALIDA_ESPACODISCO(platform::Session& session);
bool VALIDA_REINDEXACAO(platform::Session& session);
// Low-level handles of files held open (the reindexing marker): non-negative, or -1.
int INICIO(platform::Session& session, std::string_view file);
void FIM(platform::Session& session, int handle);
bool ABRE_ARQ(platform::Session& session, std::string_view table, std::string_view asked, std::string_view status);
// The key may end in CANDIDATE or UNIQUE, as INDEX ON takes them. An error that the reindexing
// handler cannot repair is given back.
platform::Result<void> INDICE(platform::Session& session, std::string_view key, std::string_view tag,
                              std::string_view table);
bool reindexacaoExterna(platform::Session& session, bool flag);
bool RESTAURASESSAODADOS(platform::Session& session);
bool ABRE_ARQUIVOS(platform::Session& session);
void FILTRA_ARQUIVOS(platform::Session& session);
bool POSICIONA_ARQUIVOS(platform::Session& session);
void FECHA_ARQUIVOS(platform::Session& session);
bool atualizarCadSeqBD(platform::Session& session);
platform::Result<void> CRIATABELA(platform::Session& session, std::string_view table, std::string_view fields);
bool USOEXCLUSIVO(platform::Session& session, std::string_view file);
void LIBERA(platform::Session& session, std::string_view alias);
bool MEMOVAZIO(const platform::Value& text);
std::string CAMPOMEMO(std::string_view text, int min_length);
platform::Result<void> EXECUTACOMANDO(platform::Session& session, std::string_view command);
inline void ERROFREETABLE() {}

}  // namespace keldora::library
