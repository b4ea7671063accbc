// Runs one real update of the installation under the folder given (its drive C), as the updater
// does in the store, so that the crash test can kill it at any moment; with "restaurar" after
// the folder, a rollback with the data, the question answered Yes.
#include <cstdlib>
#include <iostream>

#include "archive_service.h"
#include "framework/xml/f_trataxml.h"
#include "platform/session/session.h"
#include "platform/ui/scripted_ui.h"
#include "updater/install/atualiza.h"
#include "updater/rollback/restauracao.h"

int main(int argc, char** argv) {
  using namespace keldora;
  if (argc != 2 && argc != 3) return 2;
  const bool restaurar = argc == 3 && std::string(argv[2]) == "restaurar";
  ::unsetenv("WINDIR");
  auto settings = platform::Settings::parse(std::string("[unidades]\nC = ") + argv[1] +
                                            "\n[versao]\nsenhaPacote = senhaPkgA\npastaWindows = C:\\WINDOWS\\\n");
  if (!settings) return 2;
  auto ui = std::make_unique<platform::ui::ScriptedUi>();
  auto* transcript = ui.get();
  platform::Session session(std::move(ui), std::make_unique<platform::ui::SystemClock>(), *settings);
  session.apply_settings();
  framework::register_framework_xml(session);
  if (!session.paths().change_folder("C:\\LOJA\\")) return 2;
  updater::Atualizacao installer;
  updater::Restauracao rollback(true);
  testing::TestArchive archive;
  updater::FORMVERSAO form(session, restaurar ? static_cast<updater::Installer&>(rollback) : installer, archive);
  if (restaurar) {
    transcript->answer(platform::ui::Answer::Yes);
    form.instalacao = true;
    form.set_caminho("C:\\LOJA\\");
  } else {
    form.Init({});
  }
  form.botaoatualiza_Click();
  if (form.last_install_succeeded()) return 0;
  for (const auto& box : transcript->boxes()) std::cerr << box.text << "\n";  // why, for the test's report
  return 1;
}
