#pragma once
// Whether this computer is a fiscal-printer store front, and the one-time move of the store
// front's fiscal-printer files from the root of drive C into its own folder.
#include "platform/session/session.h"

namespace keldora::library {

// True on a store front with a fiscal printer: its saved serial is in the fiscal-printer
// folder, or a folder of the root of drive C holds Balcao.exe or LegadoBalcao.exe. Never on the
// consumer e-invoice store front, in the maker's own environment or in a folder holding the
// file desenvolvedorDesenvolvedor. Worked out once a run (the global _pBalcaoValida).
bool BALCAO(platform::Session& session);
// On a fiscal store front the newer fiscal-printer legislation applies.
bool NOVALEGISLACAOECF(platform::Session& session);

// Moves the store front's files from C:\ into the fiscal-printer folder, once per computer: the
// folder's existence marks it as done. A file is removed from the root only once copied.
void converteECFParaKeldora(platform::Session& session);

}  // namespace keldora::library
