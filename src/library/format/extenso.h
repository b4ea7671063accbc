#pragma once
// Money amounts below one billion in Portuguese words, upper case, followed by a fill of
// asterisks that the caller cuts to the width it prints. The number words come from five word
// tables held by the host in the session arrays V1, V2, V3, VTIPO and VSING.
#include <array>
#include <string>
#include <string_view>

#include "platform/session/session.h"

namespace keldora::library {

// Views of the words; they live as long as the tables they were read from.
struct TabelasExtenso {
  std::array<std::string_view, 10> V1;    // 1-9: the word for i
  std::array<std::string_view, 20> V2;    // 2-9: ten times i; 10-19: the word for i
  std::array<std::string_view, 10> V3;    // 1-9: a hundred times i before a following number ("CENTO")
  std::array<std::string_view, 4> VTIPO;  // 1 currency, 2 thousand, 3 million: plural, leading blank
  std::array<std::string_view, 4> VSING;  // the same, singular
};

// The working state of one call, shared by EXTENSO and EMENDA.
struct EstadoExtenso {
  const TabelasExtenso* tabelas = nullptr;
  std::string vext;   // grows to the left
  bool vnada = true;  // nothing of the current group written yet
  bool ve = false;    // a conjunction was written somewhere in the call
  int vpos = 1;       // 1 units, 2 tens, 3 hundreds
};

// The standard Portuguese words (UM ... NOVECENTOS, " REAIS"/" REAL", " MIL", " MILHOES"/" MILHAO").
const TabelasExtenso& tabelasExtensoPadrao();
// Publishes the standard tables as the session arrays V1, V2, V3, VTIPO and VSING.
void carregaTabelasExtenso(platform::Session& session);
// The tables as the session holds them now, valid until the session's arrays change. A table
// that the session does not hold as an array keeps the standard words; in one that it holds, an
// entry that is missing or not a text is empty.
TabelasExtenso tabelasDaSessao(platform::Session& session);

std::string EXTENSO(const TabelasExtenso& tabelas, double kvalor);
std::string EXTENSO(platform::Session& session, double kvalor);
// Entry valg of V1, V2 or V3 chosen by vpos; empty for 0.
std::string CONV(const TabelasExtenso& tabelas, int valg, int vpos);
// Writes the word of the current position for vnum in front of the text and leaves in vnum what
// remains to be written.
void EMENDA(EstadoExtenso& estado, double& vnum);

}  // namespace keldora::library
