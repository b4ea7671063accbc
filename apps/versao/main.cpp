// The updater's program. Started as "versao" it is the full entry; started under the name
// "versaotmp" (a link to the same file) it is the reduced one, and under "formconfigurar" it is
// the Internet settings window.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "commands.h"
#include "entry.h"
#include "front_ends.h"
#include "platform/session/session.h"
#include "platform/text/text.h"
#include "services.h"

namespace {

void say(std::string_view cp1252) {
  auto utf8 = keldora::platform::text::to_utf8(cp1252);
  std::fprintf(stderr, "%s\n", utf8.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace keldora;
  if (auto status = updater::run_command(argc, argv)) return *status;
  updater::FrontEnds fronts(argc, argv);  // takes "--janela" or "--terminal" out
  auto parameters = updater::start_parameters(argc, argv);
  // In automatic mode without a terminal nobody is at the keyboard: nothing may wait for a key.
  // A person at a terminal is asked the questions and reads each message until Enter.
  if (!parameters.empty() && !isatty(STDIN_FILENO)) {
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDIN_FILENO), close(null);
  }

  std::error_code ec;
  auto settings = platform::Settings::load_default(std::filesystem::current_path(ec));
  if (!settings) {
    say(settings.error().message);
    return 1;
  }
  for (const auto& warning : settings->warnings()) say(warning);

  platform::Session session(fronts.make_ui(), std::make_unique<platform::ui::SystemClock>(), std::move(*settings));
  session.apply_settings();
  fronts.attach(session);

  auto services = updater::make_services(session);
  updater::register_entry_modules(session, fronts.loop());
  updater::EntryServices entry{*services->installer, *services->archive, fronts.loop()};
  const std::string_view program = argc > 0 ? argv[0] : "versao";
  if (updater::is_settings_window(program)) {
    fronts.run_formconfigurar(session);
    return 0;
  }
  if (updater::is_reduced_entry(program))
    updater::versaotmp(session, parameters, entry);
  else
    updater::versao(session, parameters, entry);
  return 0;
}
