#pragma once
// Folders held open as descriptors, so that what is done inside one (listed, erased, copied,
// created) happens in the folder that was opened, whatever is renamed meanwhile.
//
// When the path view does not follow links (the updater's view: it empties and fills folders of a
// shared data folder that others may write), no symbolic link is crossed on the way from the
// drive's root: a link where a folder should be fails to open, and the failure names it. The
// drive's root itself is the setting and is taken as it stands.
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/path_view.h"
#include "platform/files/share.h"
#include "platform/value/result.h"

namespace keldora::platform::files {

class Folder {
 public:
  Folder() = default;
  Folder(int fd, fs::path host) : fd_(fd), host_(std::move(host)) {}
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  int descriptor() const { return fd_; }
  const fs::path& host() const { return host_; }
  bool follows_links() const { return follow_; }

 private:
  friend Result<Folder> open_folder(const PathView& view, const fs::path& host, bool create);
  int fd_ = -1;
  fs::path host_;
  bool follow_ = true;
};

// Opens a host folder as the view says (links followed or not); with `create`, the missing
// folders on the way are made. Failures: not_found for a missing folder, access_denied for a
// link in the way (its message names the link).
Result<Folder> open_folder(const PathView& view, const fs::path& host, bool create = false);

// The first symbolic link on the way from the drive's root to `host` (existing components only),
// if any: what the updater refuses before it changes anything.
std::optional<fs::path> link_on_the_way(const PathView& view, const fs::path& host);

// Opens the file `name` of an opened folder, as open_host does; a link there is refused when the
// folder was opened without following links.
Result<SharedFile> open_in(const Folder& folder, std::string_view name, OpenMode mode);

}  // namespace keldora::platform::files
