/*
 * Keeps a per-user text file that maps component class ids to the files providing them, and
 * creates objects only for registered classes. A separate manifest says which classes a file
 * provides. Registering and unregistering hold a lock while they read the entries, change them and
 * replace the file; lookups read without the lock, because the replacement arrives whole by
 * rename.
 */
#include "platform/components/components.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/text/text.h"

namespace keldora::platform::components {

namespace {

// An empty variable counts as unset, so the order is XDG_DATA_HOME, then HOME, then the temporary
// directory.
fs::path default_registry() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "keldora/componentes.reg";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/keldora/componentes.reg";
  return fs::temp_directory_path() / "keldora-componentes.reg";
}

// class id (upper case) -> (class id as registered, host path of its file)
using Entries = std::map<std::string, std::pair<std::string, std::string>>;

// A registry that does not exist yet reads as no entries. Keys are upper case to make lookups
// ignore case, and when an id appears twice the later line wins.
Entries read_entries(const fs::path& registry) {
  Entries entries;
  std::ifstream in(registry, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;  // a damaged line is skipped, not fatal
    auto id = line.substr(0, tab);
    entries[text::upper(id)] = {id, line.substr(tab + 1)};
  }
  return entries;
}

// Holds the registry's lock file for one read-modify-write; other programs wait their turn.
class RegistryLock {
 public:
  // The lock sits on a sibling file because write_entries renames a new file over the registry: a
  // lock on the registry itself would stay with the replaced file.
  explicit RegistryLock(const fs::path& registry) {
    fs::path lock = registry;
    lock += ".lck";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A signal can interrupt the wait, so flock is tried again on EINTR.
    if (fd_ >= 0) while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
  }
  // Closing the descriptor also releases the lock, on early error returns too.
  ~RegistryLock() { if (fd_ >= 0) ::close(fd_); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes a complete temporary file beside the registry and renames it into place, so a failed
// write leaves the old registry as it was. The fixed temporary name relies on the caller holding
// RegistryLock.
Result<void> write_entries(const fs::path& registry, const Entries& entries) {
  fs::path temporary = registry;
  temporary += ".tmp";
  {
    // The inner block closes the stream before the rename; the flush makes write errors show in
    // the test that follows.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const auto& [key, entry] : entries) out << entry.first << '\t' << entry.second << '\n';
    out.flush();
    if (!out) return make_error(text::lit("Não foi possível gravar o registro de componentes: ") + registry.string(), 1104);
  }
  std::error_code ec;
  fs::rename(temporary, registry, ec);
  if (ec) return make_error(text::lit("Não foi possível gravar o registro de componentes: ") + registry.string(), 1104);
  return {};
}

}  // namespace

Registry::Registry(fs::path registry_file, fs::path manifest_file)
    : registry_(std::move(registry_file)), manifest_(std::move(manifest_file)) {}

// Configured paths win over the defaults. Without one, the manifest is sought beside the settings
// file, or in the current directory when the session has no settings file.
Registry Registry::for_session(const Session& session) {
  auto& settings = const_cast<Session&>(session).settings();
  fs::path base = settings.file().empty() ? fs::current_path() : settings.file().parent_path();
  auto manifest = settings.get("componentes", "manifesto");
  auto registry = settings.get("componentes", "registro");
  return Registry(registry && !registry->empty() ? fs::path(*registry) : default_registry(),
                  manifest && !manifest->empty() ? fs::path(*manifest) : base / "componentes.ini");
}

// The manifest has a section per file name, whose "classes" entry is split at commas: "A.B, C.D,"
// gives A.B and C.D, blanks trimmed and empty pieces dropped. A missing manifest or entry gives an
// empty list, which register_file reports as an error.
std::vector<std::string> Registry::manifest_classes(std::string_view file_name) const {
  std::vector<std::string> classes;
  auto manifest = Settings::load(manifest_);
  if (!manifest) return classes;
  auto list = manifest->get(file_name, "classes");
  if (!list) return classes;
  std::string_view rest = *list;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto id = text::trim(rest.substr(0, comma));
    if (!id.empty()) classes.emplace_back(id);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return classes;
}

Result<std::vector<std::string>> Registry::register_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    return make_error(text::lit("Componente não encontrado: ") + file.string(), 1);
  }
  auto classes = manifest_classes(file.filename().string());
  if (classes.empty()) {
    return make_error(text::lit("O arquivo não fornece componentes: ") + file.filename().string(), 4);
  }
  // The lock file lives in this directory, so it has to exist first; if creating it fails, opening
  // the lock fails and reports it.
  fs::create_directories(registry_.parent_path(), ec);
  RegistryLock lock(registry_);
  if (!lock.ok()) return make_error(text::lit("Registro de componentes inacessível: ") + registry_.string(), 1705);
  auto entries = read_entries(registry_);
  // unregister_file compares paths as text, so both methods store or build the same absolute,
  // normalized form.
  auto absolute = fs::absolute(file, ec).lexically_normal().string();
  // A class id already registered moves to this file.
  for (const auto& id : classes) entries[text::upper(id)] = {id, absolute};
  if (auto r = write_entries(registry_, entries); !r) return r.error();
  return classes;
}

Result<void> Registry::unregister_file(const fs::path& file) {
  std::error_code ec;
  RegistryLock lock(registry_);
  if (!lock.ok()) return make_error(text::lit("Registro de componentes inacessível: ") + registry_.string(), 1705);
  auto entries = read_entries(registry_);
  auto absolute = fs::absolute(file, ec).lexically_normal().string();
  std::erase_if(entries, [&](const auto& e) { return e.second.second == absolute; });
  return write_entries(registry_, entries);
}

// A registered class whose file has since disappeared is answered like an unknown one.
std::optional<fs::path> Registry::server_of(std::string_view class_id) const {
  auto entries = read_entries(registry_);
  auto it = entries.find(text::upper(text::trim(class_id)));
  if (it == entries.end()) return std::nullopt;
  std::error_code ec;
  fs::path server = it->second.second;
  if (!fs::is_regular_file(server, ec)) return std::nullopt;
  return server;
}

// Returns null for an unregistered class id, without asking the session's classes to create it.
ObjectRef create_object(Session& session, std::string_view class_id) {
  if (!Registry::for_session(session).registered(class_id)) return nullptr;
  return session.classes().create(session, class_id);
}

}  // namespace keldora::platform::components
