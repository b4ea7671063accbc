#pragma once
// Product bar codes: a new EAN-13 code from the company's prefix and the shared counter, the
// reading of a scanned code into the code under which the product is stored, the chassis codes
// (mark, set number, product code) and the picture files of the composition symbols.
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

// A new 13-digit code that no product nor kit holds, or false (the counter window declined, or
// a failed query, shown).
platform::Value GERANOVABARRA(platform::Session& session);
// The stored code of a scanned one, after the company's settings; an empty text or false when
// none can be given.
platform::Value leituraBarra(platform::Session& session, std::string_view tsbarra);
// The chassis code resolved (mark, set, stored product code), or false.
platform::Value leituraBarraChassi(platform::Session& session, std::string_view tsbarra,
                                   std::string_view tscampovalida = {});
std::string leituraBarraConjunto(platform::Session& session, std::string_view tsbarra);
std::string leituraBarraProduto(platform::Session& session, std::string_view tsbarra);
// "IMG_COMPO" + two digits + ".BMP" of the instruction's tisequencia-th selected symbol, or "".
std::string GETIMAGEMCOMPOSICAO(platform::Session& session, std::string_view tsinstrucao, int tisequencia);

}  // namespace keldora::library
