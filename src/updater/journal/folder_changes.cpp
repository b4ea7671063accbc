/*
 * Finds out what an update changed by comparing two listings of the same folders. UpdateBlock
 * takes the first listing when it is made and the second in finish(), which journals the
 * differences and then the outcome. It must therefore be made before the update touches a file,
 * and finish() called after the last one is written.
 */
#include "updater/journal/folder_changes.h"

#include <sys/stat.h>

#include <set>

#include "platform/text/text.h"
#include "updater/journal/journal.h"

namespace keldora::updater::journal {

namespace fs = std::filesystem;

namespace {

// Lists regular files only, without descending. A folder that cannot be opened gives an empty
// list, and an error on the way ends the list early.
std::map<std::string, FileState> list_folder(const fs::path& folder) {
  std::map<std::string, FileState> files;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    struct stat st{};
    // lstat does not follow links, so a symbolic link is left out whatever it points to.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string name = it->path().filename().string();
    // It grows with every event, so counting it would report its folder as changed on each run.
    if (platform::text::iequals(name, kJournal)) continue;  // the journal itself
    files[name] = {static_cast<std::uintmax_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<std::uintmax_t>(st.st_ino)};
  }
  return files;
}

}  // namespace

// The order of the folders matters: only the first one is expanded into its subfolders.
Snapshot snapshot(const platform::files::PathView& paths, const std::vector<std::string>& folders) {
  std::vector<std::string> all = folders;
  if (!folders.empty()) {
    std::string base = folders.front();
    if (!base.empty() && base.back() != '\\') base += '\\';
    if (auto host = paths.resolve(base)) {
      std::error_code ec;
      for (auto it = fs::directory_iterator(*host, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
          all.push_back(base + platform::text::from_utf8(it->path().filename().string()).text + "\\");
    }
  }
  Snapshot s;
  std::set<fs::path> seen;
  for (const auto& folder : all) {
    auto host = paths.resolve(folder);
    std::error_code ec;
    if (!host || !fs::is_directory(*host, ec)) {
      // The empty entry makes files that appear here later count as written.
      s[folder];  // absent now: it may be made by the update
      continue;
    }
    auto canonical = fs::weakly_canonical(*host, ec);
    // The first name that reaches a folder is the one kept and shown; if the canonical form fails,
    // the resolved path is compared instead.
    if (!seen.insert(ec ? *host : canonical).second) continue;
    s[folder] = list_folder(*host);
  }
  return s;
}

// With a and b before, and a changed b and a new c after, the result is written 2, removed 1. A
// renamed file counts once in each.
std::vector<FolderChange> changes(const Snapshot& before, const Snapshot& after) {
  std::vector<FolderChange> out;
  static const std::map<std::string, FileState> kEmpty;
  for (const auto& [folder, now] : after) {
    auto it = before.find(folder);
    // A subfolder created by the update has no earlier listing, so all its files count as written.
    const auto& was = it == before.end() ? kEmpty : it->second;
    FolderChange c{folder};
    for (const auto& [name, state] : now) {
      auto old = was.find(name);
      if (old == was.end() || !(old->second == state)) ++c.written;
    }
    for (const auto& [name, _] : was)
      if (!now.count(name)) ++c.removed;
    if (c.written || c.removed) out.push_back(c);
  }
  return out;
}

UpdateBlock::UpdateBlock(platform::Session& session, std::string_view kind, std::vector<std::string> folders)
    : session_(session), folders_(std::move(folders)) {
  auto file = session.paths().resolve(std::string(kJournal));
  // With no journal path, journal_ stays null and finish() does nothing; the update itself goes
  // on.
  if (!file) return;
  before_ = snapshot(session.paths(), folders_);
  journal_ = std::make_unique<Journal>(*file, session.clock());
  journal_->write("inicio", {kind});
}

// Defined here because the header only declares Journal, and unique_ptr needs the full type to
// delete it. Nothing is written: a block never finished has no "fim".
UpdateBlock::~UpdateBlock() = default;

void UpdateBlock::finish(bool ok, std::string_view status) {
  if (!journal_) return;
  for (const auto& c : changes(before_, snapshot(session_.paths(), folders_)))
    journal_->write("pasta", {c.folder, std::to_string(c.written), std::to_string(c.removed)});
  journal_->write("resultado", {ok ? "sucesso" : "falha", status});
  journal_->write("fim");
}

}  // namespace keldora::updater::journal
