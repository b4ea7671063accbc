#include "updater/progress/termometro.h"

#include <algorithm>
#include <cmath>

namespace keldora::updater {

namespace {

struct Termometro {
  bool open = false;
  double filled = 0;  // the longest bar painted since the window opened
};

// The runtime's MOD: the result takes the sign of the divisor.
double runtime_mod(double n, double d) {
  double r = std::fmod(n, d);
  if (r != 0 && ((r < 0) != (d < 0))) r += d;
  return r;
}

}  // namespace

bool termometro(platform::Session& session, bool ativar, double percentual, std::string_view mensagem,
                double incremento) {
  if (!ativar) return true;
  // A step of zero would divide by zero; it means "draw every call", as a step of 1 does.
  if (incremento != 0 && runtime_mod(percentual, incremento) > 1) return true;
  auto& state = session.extension<Termometro>();
  state.open = true;
  // The groove holds 0 to 100 %: a larger share fills it and no more.
  if (percentual > 0) state.filled = std::max(state.filled, std::min(percentual, 100.0));
  session.ui().progress(mensagem, state.filled);
  return true;
}

bool termometro(platform::Session& session) {
  auto& state = session.extension<Termometro>();
  if (state.open) session.ui().progress_close();
  state = Termometro{};
  return true;
}

double termometro_preenchido(platform::Session& session) { return session.extension<Termometro>().filled; }
bool termometro_aberto(platform::Session& session) { return session.extension<Termometro>().open; }

void register_termometro(platform::Session& session) {
  session.routines().define(
      "versao", "termometro",
      [](platform::Session& s, platform::Arguments& a) {
        if (a.count() == 0) return platform::Value(termometro(s));
        return platform::Value(termometro(s, a.logical(0), a.number(1), a.text(2), a.number(3, 1)));
      },
      {"ativar", "percentual", "mensagem", "incremento"});
}

}  // namespace keldora::updater
