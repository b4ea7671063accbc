/*
 * Runs the two jobs that need no update window, signing a package and restoring the previous
 * version, and returns their exit status: 0 on success, 1 on failure, 2 on wrong usage.
 * `run_command` picks the job from the first argument. The restore builds a session and drives the
 * update form directly, with a restoring installer in place of the usual one and no event loop. A
 * small view copies the form's status to standard output meanwhile.
 */
#include "commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/session/session.h"
#include "platform/text/text.h"
#include "platform/ui/terminal_ui.h"
#include "services.h"
#include "updater/rollback/restauracao.h"
#include "updater/signature/package_signature.h"

namespace keldora::updater {

namespace fs = std::filesystem;
using platform::text::lit;

namespace {

void say(std::FILE* to, std::string_view cp1252) {
  auto utf8 = platform::text::to_utf8(cp1252);
  std::fprintf(to, "%s\n", utf8.c_str());
}

int assinar(int argc, char** argv) {
  if (argc != 4) {
    say(stderr, "uso: versao assinar PACOTE CHAVE_PRIVADA");
    return 2;
  }
  const fs::path package = argv[2], key = argv[3];
  struct stat st{};
  // The mask keeps the permission bits of group and others: 0644 & 077 is 044 and warns, 0600
  // gives 0. It is only a warning, and signing goes on.
  if (::stat(key.c_str(), &st) == 0 && (st.st_mode & 077))
    say(stderr, lit("Aviso: outros usuários podem ler a chave privada; mantenha-a com chmod 600."));
  auto written = signature::sign(package, key);
  if (!written) {
    say(stderr, written.error().message);
    return 1;
  }
  auto digest = signature::sha256_file(package);
  say(stdout, lit("Assinatura gravada: ") + platform::text::from_utf8(written->string()).text);
  // The digest is extra information. If hashing fails the line is left out and the status stays 0,
  // since the signature is already written.
  if (digest) say(stdout, "SHA-256 do pacote: " + *digest);
  return 0;
}

// The status line as it changes, on standard output.
class StatusLines : public FormVersaoView {
 public:
  void changed(const FORMVERSAO& form, FormVersaoControl control) override {
    if (control == FormVersaoControl::status && !form.controls().status.empty())
      say(stdout, lit("Status: ") + form.controls().status);
  }
};

// `--dados` may stand before or after the path; a second path is a usage error.
int restaurar(int argc, char** argv) {
  bool dados = false;
  std::string caminho;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--dados") {
      dados = true;
    } else if (caminho.empty()) {
      caminho = platform::text::from_utf8(arg).text;
    } else {
      say(stderr, "uso: versao restaurar [CAMINHO] [--dados]");
      return 2;
    }
  }
  std::error_code ec;
  auto settings = platform::Settings::load_default(fs::current_path(ec));
  if (!settings) {
    say(stderr, settings.error().message);
    return 1;
  }
  for (const auto& warning : settings->warnings()) say(stderr, warning);
  platform::Session session(std::make_unique<platform::ui::TerminalUi>(),
                            std::make_unique<platform::ui::SystemClock>(), std::move(*settings));
  session.apply_settings();
  // Only the archive service is used from here; `restauracao` takes the installer's place. The
  // form is declared after the objects it is given, so it is destroyed before them.
  auto services = make_services(session);
  Restauracao restauracao(dados);
  StatusLines view;
  // The window runs the checks and the closing of the other terminals exactly as for an update,
  // in manual mode and installation mode, as versao starts it.
  FORMVERSAO form(session, restauracao, *services->archive);
  form.set_view(&view);
  form.instalacao = true;
  form.sAtualizandoVersao = "atualizandoVersao" + session.clock().today().to_dtos();
  if (caminho.empty()) caminho = session.paths().current();
  // The form gets a path that ends in a separator. Either kind is accepted, and a missing one is
  // added as a backslash.
  if (!caminho.ends_with('\\') && !caminho.ends_with('/')) caminho += '\\';
  form.set_caminho(caminho);
  // The click does the whole job before it returns, so its outcome can be read just below for the
  // exit status.
  form.botaoatualiza_Click();
  form.set_view(nullptr);
  return form.last_install_succeeded() ? 0 : 1;
}

}  // namespace

// The name must match exactly and be the first argument. No value means that the caller goes on to
// open the window.
std::optional<int> run_command(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  std::string_view command = argv[1];
  if (command == "assinar") return assinar(argc, argv);
  if (command == "restaurar") return restaurar(argc, argv);
  return std::nullopt;
}

}  // namespace keldora::updater
