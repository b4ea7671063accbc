#include "library/launch/launch.h"

#include <chrono>

#include "platform/files/file_ops.h"
#include "platform/files/share.h"
#include "platform/session/unique_name.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace files = platform::files;
namespace shell = platform::shell;
using namespace std::chrono_literals;

namespace {

bool blank(std::string_view s) { return platform::Value(std::string(s)).empty(); }

// A batch file holds the command as one line: a line break inside it (a file name may hold one
// here) would make its rest a command of its own, so such a command is not run at all.
bool one_line(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

// The line a batch file holds for one command: the command shell's operators in it stay plain
// characters of the program's arguments, unless the command itself starts the interpreter.
std::string batch_line(std::string_view command) {
  return shell::starts_interpreter(command) ? std::string(command) : shell::escape_operators(command);
}

// Writes a small file of the current folder in one go; false when it cannot be written whole.
bool write_text(platform::Session& session, const std::string& name, std::string_view content) {
  auto file = files::open_file(session.paths(), name,
                               {files::Access::read_write, files::Share::none, files::Create::always});
  return file && file->write(content.data(), content.size());
}

// A pause of half a second that ends early at a key press or when `done` says so.
bool pause_until(platform::Session& session, const std::function<bool()>& done) {
  for (int slice = 0; slice < 10; ++slice) {
    if (session.wait(50ms, true)) return true;
    if (done()) return true;
  }
  return false;
}

}  // namespace

void WIN_EXEC(platform::Session& session, std::string_view tscomando, bool) {
  if (blank(tscomando)) return;
  [[maybe_unused]] auto started = shell::start_program(session, tscomando, shell::Wait::no);
}

bool executaPrograma(platform::Session& session, std::string_view tscomando, int max_waits) {
  if (blank(tscomando)) return true;
  if (!one_line(tscomando)) return false;
  auto name = platform::unique_name();
  auto sentinel = name + ".log";
  auto batch = name + ".bat";
  auto& view = session.paths();
  // Nothing to wait for when the batch cannot be written or started: the command never runs,
  // and a sentinel that nobody removes would hold the caller for good.
  bool started = write_text(session, sentinel, "") &&
                 write_text(session, batch, batch_line(tscomando) + "\r\ndel " + sentinel) &&
                 shell::run(session, batch, shell::Wait::no).ok();
  if (!started) {
    [[maybe_unused]] auto a = files::erase(view, sentinel, {true});
    [[maybe_unused]] auto b = files::erase(view, batch, {true});
    return false;
  }
  auto finished = [&] { return !files::exists(view, sentinel); };
  for (int waits = 0; !finished() && (max_waits <= 0 || waits < max_waits); ++waits) {
    pause_until(session, finished);
  }
  [[maybe_unused]] auto erased = files::erase(view, batch, {true});
  return finished();
}

void executaProgramaExterno(platform::Session& session, std::string_view tscomando) {
  if (blank(tscomando) || !one_line(tscomando)) return;
  auto batch = "_" + platform::unique_name() + ".bat";
  if (!write_text(session, batch, batch_line(tscomando))) return;
  session.clock().sleep_for(2000ms);
  [[maybe_unused]] auto started = shell::run(session, batch, shell::Wait::no);
}

void executarDados(platform::Session& session) {
  const auto& reader = session.extension<CompanySource>().taxpayer_number;
  auto cgc = reader ? reader(session) : std::nullopt;
  if (!cgc) {
    session.message(platform::ui::information(platform::text::lit("Alias 'CADUSU' não encontrado.")));
    return;
  }
  auto program = session.paths().current() + "util\\SincronizaDados.exe";
  WIN_EXEC(session, shell::quote_argument(program) + " " + shell::quote_argument(*cgc, true));
}

std::vector<std::string> gerarArquivosBase64(platform::Session& session) {
  auto& view = session.paths();
  std::vector<std::string> pending_left;
  if (!files::make_folder(view, "util\\Pendente") || !files::make_folder(view, "util\\Preparado")) return pending_left;
  auto pending = *view.resolve("util\\Pendente");
  auto prepared = *view.resolve("util\\Preparado");

  auto seconds = std::atoi(session.settings().get_or("lancamento", "base64_espera_segundos", "60").c_str());
  auto bound = std::chrono::milliseconds(std::max(seconds, 1) * 1000);
  for (const auto& entry : files::list(view, "util\\Pendente\\*.*")) {
    // The converter is a program of this machine: it is given host paths.
    auto command = shell::quote_argument(view.current() + "ConverteArquivoEmBase64.exe") + " " +
                   shell::quote_argument((pending / entry.name).string(), true) + " " +
                   shell::quote_argument(entry.name, true) + " " +
                   shell::quote_argument(prepared.string(), true) + " " + shell::quote_argument("true", true);
    auto dot = entry.name.rfind('.');
    // A converter that cannot be started writes nothing: no use waiting for it.
    if (!shell::run(session, command, shell::Wait::no)) {
      pending_left.push_back(entry.name);
      continue;
    }
    auto document = "util\\Preparado\\" + entry.name.substr(0, dot) + ".Json";
    auto arrived = [&] { return files::exists(view, document); };
    auto start = session.clock().monotonic();
    while (!arrived() && session.clock().monotonic() - start < bound) session.wait(100ms, false);
    if (arrived()) {
      [[maybe_unused]] auto erased = files::erase(view, "util\\Pendente\\" + entry.name, {true});
    } else {
      pending_left.push_back(entry.name);
    }
  }
  if (!pending_left.empty()) {
    std::string names;
    for (const auto& n : pending_left) names += (names.empty() ? "" : ", ") + n;
    session.message(platform::ui::information(
        platform::text::lit("Arquivos não convertidos em Base64 (continuam em util\\Pendente): ") + names));
  }
  return pending_left;
}

}  // namespace keldora::library
