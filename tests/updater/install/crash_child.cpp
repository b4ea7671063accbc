// Runs one real update of the installation under the folder given (its drive C), as the updater
// does in the store, so that the crash test can kill it at any moment.
#include <cstdlib>
#include <iostream>

#include "archive_service.h"
#include "framework/xml/f_trataxml.h"
#include "platform/session/session.h"
#include "platform/ui/scripted_ui.h"
#include "updater/install/atualiza.h"

int main(int argc, char** argv) {
  using namespace keldora;
  if (argc != 2) return 2;
  ::unsetenv("WINDIR");
  auto settings = platform::Settings::parse(std::string("[unidades]\nC = ") + argv[1] +
                                            "\n[versao]\nsenhaPacote = senhaPkgA\npastaWindows = C:\\WINDOWS\\\n");
  if (!settings) return 2;
  auto ui = std::make_unique<platform::ui::ScriptedUi>();
  const auto* transcript = ui.get();
  platform::Session session(std::move(ui), std::make_unique<platform::ui::SystemClock>(), *settings);
  session.apply_settings();
  framework::register_framework_xml(session);
  if (!session.paths().change_folder("C:\\LOJA\\")) return 2;
  updater::Atualizacao installer;
  testing::TestArchive archive;
  updater::FORMVERSAO form(session, installer, archive);
  form.Init({});
  form.botaoatualiza_Click();
  if (form.last_install_succeeded()) return 0;
  for (const auto& box : transcript->boxes()) std::cerr << box.text << "\n";  // why, for the test's report
  return 1;
}
