/*
 * Turns table names as programs write them into work-area names and host paths, and looks for
 * program files on disk.
 */
#include "library/data/table_names.h"

#include <cstdlib>

#include "platform/text/text.h"

namespace keldora::library::data_detail {

namespace fs = std::filesystem;
using platform::text::upper;

// For example, " C:\DADOS\movite&.dbf " becomes "MOVITE_". Only the last extension goes, so
// "A.B.DBF" gives "A.B".
std::string alias_of(std::string_view table) {
  std::string name(platform::text::trim(table));
  if (auto slash = name.find_last_of("\\/:"); slash != std::string::npos) name = name.substr(slash + 1);
  if (auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(0, dot);
  for (char& c : name)
    if (c == '&') c = '_';
  return upper(name);
}

platform::Result<fs::path> table_file(platform::Session& session, std::string_view table) {
  std::string name(platform::text::trim(table));
  std::string base = name.substr(name.find_last_of("\\/:") == std::string::npos ? 0 : name.find_last_of("\\/:") + 1);
  // The dot is sought after the last separator only, so "C:\V1.2\CADDES" still gets its extension.
  if (base.find('.') == std::string::npos) name += ".DBF";
  return session.paths().resolve(name);
}

bool program_found(platform::Session& session, std::string_view program) {
  if (platform::files::find_ignoring_case(session.paths().current_host(), program)) return true;
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // Empty PATH entries are skipped; the current folder was already tried first.
    if (!dir.empty() && fs::is_directory(std::string(dir)) &&
        platform::files::find_ignoring_case(std::string(dir), program))
      return true;
    // Without a further colon, the entry just tried was the last.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace keldora::library::data_detail
