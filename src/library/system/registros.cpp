// The day log, the call-stack record and the notice window.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "library/system/sistema.h"
#include "platform/files/file_ops.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace fs = std::filesystem;
namespace text = platform::text;
using platform::Session;

namespace {

// One write on a file opened for appending: entries of several programs never mix inside a line.
bool append(const fs::path& file, const std::string& bytes) {
  // Not through a link: the temporary folder is shared with every user of the machine.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

fs::path temporary_folder(Session& session) {
  auto configured = session.settings().get_or("sistema", "pastaTemporaria", "");
  if (!text::trim(configured).empty()) return fs::path(text::to_utf8(text::trim(configured)));
  std::error_code ec;
  auto folder = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : folder;
}

}  // namespace

fs::path day_log(Session& session) {
  auto [y, m, d] = session.clock().today().ymd();
  char name[64];
  std::snprintf(name, sizeof name, "Keldora_%04d%02d%02d000000.txt", y, m, d);
  return temporary_folder(session) / name;
}

bool WriteLog(Session& session, std::string_view tsMensagem) {
  std::string entry = session.clock().now().to_text() + " - " + std::string(text::trim(tsMensagem)) + "\r";
  [[maybe_unused]] bool written = append(day_log(session), entry);
  return true;
}

bool GravarPilhaChamadas(Session& session, std::string_view tsIdentificador, std::string_view tsPasta,
                         std::string_view tsArquivo) {
  std::string record = text::lit("Identificador: ") + std::string(tsIdentificador) + "\r";
  int level = 0;
  for (const auto& frame : session.routines().call_stack()) {
    record += text::lit("Nível: ") + std::to_string(++level) + "\r";
    record += text::lit("Nome do Procedimento: ") + frame.name + "\r";
    record += text::lit("Arquivo Procedimento: ") + frame.module + "\r";
    // The library's routines are compiled; they have no source line to show.
    record += text::lit("Numero da Linha: 0\r");
  }
  record += "\r";
  auto& view = session.paths();
  if (!platform::files::folder_exists(view, tsPasta))
    if (!platform::files::make_folder(view, tsPasta)) return false;
  auto file = view.resolve(std::string(tsPasta) + std::string(tsArquivo));
  return file && append(*file, record);
}

void msWait(Session& session, std::string_view tsTexto, std::string_view tsOpcao1, std::string_view tsOpcao2) {
  std::string clauses = text::upper(std::string(tsOpcao1) + " " + std::string(tsOpcao2));
  platform::ui::Milliseconds timeout{0};
  if (auto at = clauses.find("TIMEOUT"); at != std::string::npos)
    timeout = platform::ui::Milliseconds(static_cast<long>(std::atof(clauses.c_str() + at + 7) * 1000));
  session.ui().notice("\r     " + std::string(tsTexto) + " \r", timeout);
  // Without NOWAIT the caller waits while the notice shows (a key ends it early). A notice with
  // no time of its own stays until cleared: waiting for a key nobody may type would hang a
  // program run without a terminal.
  if (clauses.find("NOWAIT") == std::string::npos && timeout.count() > 0) session.wait(timeout, true);
}

}  // namespace keldora::library
