#pragma once
// Which folders an update wrote: each folder is listed before and after (name, size, last write,
// file identity, so a file written beside and renamed over counts even with the old time), and
// a folder whose listing changed is journaled with what was written and what was removed.
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "platform/files/path_view.h"
#include "platform/session/session.h"

namespace keldora::updater::journal {

struct FileState {
  std::uintmax_t size = 0;
  std::int64_t modified_ns = 0;
  std::uintmax_t inode = 0;
  bool operator==(const FileState&) const = default;
};

// Windows folder as shown -> its files.
using Snapshot = std::map<std::string, std::map<std::string, FileState>>;

// The folders given (Windows paths) and every folder directly inside the first (the data
// folder); each folder once even when two names reach it.
Snapshot snapshot(const platform::files::PathView& paths, const std::vector<std::string>& folders);

struct FolderChange {
  std::string folder;
  int written = 0;
  int removed = 0;
};
std::vector<FolderChange> changes(const Snapshot& before, const Snapshot& after);

class Journal;

// One update's block of the journal: "inicio" when made, the folders that changed, the outcome
// with the status line and "fim" when finished. The journal is ATUALIZACAO.LOG of the current
// folder (the data folder).
class UpdateBlock {
 public:
  UpdateBlock(platform::Session& session, std::string_view kind, std::vector<std::string> folders);
  ~UpdateBlock();
  UpdateBlock(const UpdateBlock&) = delete;
  UpdateBlock& operator=(const UpdateBlock&) = delete;
  Journal* journal() { return journal_.get(); }  // null when it cannot be written
  void finish(bool ok, std::string_view status);

 private:
  platform::Session& session_;
  std::vector<std::string> folders_;
  Snapshot before_;
  std::unique_ptr<Journal> journal_;
};

}  // namespace keldora::updater::journal
