#pragma once
// The journal of the updates, ATUALIZACAO.LOG in the data folder: one line per event, appended
// and flushed as it happens, so a run cut short still shows how far it got. A line is the time
// (dd/mm/yyyy hh:mm:ss), the event and its fields, separated by tabs (a character no Windows
// file name holds); text is Windows-1252 like the suite's other files.
//
//   inicio      atualizacao | restauracao      (a run begins)
//   pacote      package path, size in bytes, SHA-256
//   assinatura  verificada | recusada, the signature file or the reason
//   copia       the data backup V....WMF written
//   executavel  path, SHA-256 before, SHA-256 after ("-" when there was no file)
//   relatorio   path restored from RelatorioAnterior
//   dados       path restored from a backup
//   pasta       folder written, files written, files removed
//   resultado   sucesso | falha, the status line
//   fim
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/clock.h"

namespace keldora::updater::journal {

namespace fs = std::filesystem;

inline constexpr std::string_view kJournal = "ATUALIZACAO.LOG";

struct Entry {
  std::string when;
  std::string event;
  std::vector<std::string> fields;
  const std::string& field(std::size_t i) const;  // empty when missing
};

class Journal {
 public:
  // Appends to `file`; a journal that cannot be opened writes nothing: the update does not
  // depend on it.
  Journal(const fs::path& file, platform::ui::Clock& clock);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // One line, written whole with a single append and flushed to the disk.
  void write(std::string_view event, std::initializer_list<std::string_view> fields = {});
  // An executable replaced: its SHA-256 before (computed by the caller beforehand) and now.
  void executable(std::string_view shown, std::string_view sha_before, const fs::path& now);
  // The package: its size and SHA-256.
  void package(std::string_view shown, const fs::path& file);
  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  platform::ui::Clock& clock_;
};

// The SHA-256 of a file, or "-" when it cannot be read (it did not exist).
std::string digest_or_dash(const fs::path& file);

// Every whole line of the journal; a line cut short by a crash is skipped.
std::vector<Entry> read(const fs::path& file);

struct Replaced {
  std::string path;  // as the update named it (Windows form)
  std::string sha_before, sha_after;
};

// What the last update that replaced an executable did.
struct LastUpdate {
  std::string package;
  std::string backup;  // the V....WMF it wrote; empty when none
  std::vector<Replaced> executables;
};
std::optional<LastUpdate> last_update(const std::vector<Entry>& entries);

}  // namespace keldora::updater::journal
