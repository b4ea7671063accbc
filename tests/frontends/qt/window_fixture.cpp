/*
 * Builds a small installation in a scratch folder and a session that sees it as drive C. The
 * constructor maps the drive before applying the settings, then writes the old program and finally
 * moves the session into C:\LOJA\. package() can be called afterwards to add an update, zipped
 * with the same password that settings_text() puts in the settings.
 */
#include "window_fixture.h"

#include <chrono>
#include <cstdlib>

#include "framework/xml/f_trataxml.h"
#include "platform/mem/mem.h"

namespace keldora::testing {

// The extra text comes last, so its lines continue [versao] unless they open a section of their
// own.
std::string settings_text(const std::string& extra) {
  return std::string("[versao]\nsenhaPacote = ") + kSenhaTeste +
         "\npastaWindows = C:\\WINDOWS\\\npastaProjeto = C:\\NAOEXISTE\\\n" + extra;
}

WindowFixture::WindowFixture(const std::string& extra_settings, std::unique_ptr<frontends::qt::QtUi> port)
    : c(root / "C"), loja(c / "LOJA"), dados(c / "DADOS"), windows(c / "WINDOWS"),
      session(port ? std::move(port) : std::make_unique<frontends::qt::QtUi>(), std::make_unique<ReactingClock>(),
              *platform::Settings::parse(settings_text(extra_settings))) {
  ::unsetenv("WINDIR");
  for (const auto& f : {loja, dados, windows}) fs::create_directories(f);
  session.settings().set("unidades", "C", c.string());
  session.apply_settings();
  ui().set_paths(&session.paths());
  framework::register_framework_xml(session);
  write_file(loja / "Escritorio.exe", "escritorio antigo");
  // Set after the write, which would otherwise leave the current time on the file.
  set_mtime(loja / "Escritorio.exe", 2024, 1, 10);
  (void)platform::mem::write_file(loja / "CAMINHO.MEM", {{"mcaminho", platform::Value("C:\\DADOS\\")}});
  [[maybe_unused]] auto moved = session.paths().change_folder("C:\\LOJA\\");
}

void WindowFixture::package(const std::map<std::string, std::string>& files) {
  fs::path staging = root / "pacote";
  fs::remove_all(staging);
  fs::create_directories(staging);
  for (const auto& [name, content] : files) write_file(staging / name, content);
  const auto built = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : fs::directory_iterator(staging)) fs::last_write_time(entry.path(), built);
  fs::path zip = loja / "V_Escritorio.zip";
  // zip adds to an existing archive, so files of an earlier package would otherwise remain in it.
  fs::remove(zip);
  std::string command = "cd '" + staging.string() + "' && zip -q -P '" + kSenhaTeste + "' '" + zip.string() + "' *";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace keldora::testing
