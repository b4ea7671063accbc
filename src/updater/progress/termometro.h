#pragma once
// termometro: the progress window of the archive operations, a message line above a 0-100 % bar.
// One routine opens, updates and closes it, by how many arguments it is given. The bar only grows
// while the window is open: a smaller share leaves the longer bar in place.
#include <string_view>

#include "platform/session/session.h"

namespace keldora::updater {

// Show or update: opens the window when it is not open, then draws `mensagem` and the bar. When
// the remainder of `percentual` divided by `incremento` is greater than 1 nothing is drawn. Always
// true.
bool termometro(platform::Session& session, bool ativar, double percentual, std::string_view mensagem,
                double incremento);
// Close: releases the window when it exists. Always true.
bool termometro(platform::Session& session);

// The share the bar shows now (0 when the window is closed).
double termometro_preenchido(platform::Session& session);
bool termometro_aberto(platform::Session& session);

// Registers termometro by name in the updater's module "versao" (four arguments: show; none: close).
void register_termometro(platform::Session& session);

}  // namespace keldora::updater
