#pragma once
// The system speaks Windows paths: "TEMP\*.*", "C:\KeldoraECF\SERIEECF.MEM", "A:". A PathView maps
// drive letters to host folders (the [unidades] settings; drive C is the host's root unless the
// settings say otherwise), keeps the session's current folder, and resolves every component
// without regard to case, as Windows does. Backslashes and forward slashes are both separators.
//
// When a folder holds two names that differ only in case, the one spelt exactly as asked wins;
// otherwise the first in byte order.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/result.h"

namespace keldora::platform::files {

namespace fs = std::filesystem;

class PathView {
 public:
  // Starts in the host's current folder, with drive C on the host's root.
  PathView();
  void map_drive(char letter, fs::path host_folder);
  void unmap_drive(char letter);
  std::optional<fs::path> drive_root(char letter) const;  // nullopt: the drive does not exist

  // The current folder in Windows form, with its drive and a trailing backslash: "C:\LOJA\".
  std::string current() const;
  char current_drive() const { return drive_; }
  const fs::path& current_host() const { return host_; }
  // CD: an absolute, rooted or relative Windows path; fails when the folder does not exist.
  Result<void> change_folder(std::string_view path);

  // The host path of a Windows path. Existing components are matched ignoring case; the rest are
  // kept as written. Fails for a drive that is not mapped.
  Result<fs::path> resolve(std::string_view path) const;
  // The Windows form of a host path (the drive whose folder holds it; drive C otherwise).
  std::string to_windows(const fs::path& host) const;

  // Whether the files layer follows symbolic links below a drive's root (see folder.h). On by
  // default; the updater turns it off while it works in the data folder.
  void follow_links(bool on) { follow_links_ = on; }
  bool follows_links() const { return follow_links_; }
  // The folder a host path is reached from when links are not followed: the root of the drive
  // that holds it, or the host's root when none does.
  fs::path root_of(const fs::path& host) const;
  // Whether a mapped drive holds the host path (else its Windows form is made up on drive C).
  bool on_a_drive(const fs::path& host) const { return holding_drive(host).first != 0; }

  // Puts the current folder back when it goes out of scope.
  class FolderGuard {
   public:
    explicit FolderGuard(PathView& view) : view_(view), drive_(view.drive_), host_(view.host_) {}
    ~FolderGuard() { view_.drive_ = drive_, view_.host_ = host_; }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

   private:
    PathView& view_;
    char drive_;
    fs::path host_;
  };
  FolderGuard guard() { return FolderGuard(*this); }

 private:
  // Splits a Windows path into drive (0 when none), rooted flag and components.
  struct Parsed { char drive = 0; bool rooted = false; std::vector<std::string> parts; };
  static Parsed parse(std::string_view path);
  std::pair<char, fs::path> holding_drive(const fs::path& host) const;  // drive 0: none holds it
  std::map<char, fs::path> drives_;
  char drive_ = 'C';
  fs::path host_;
  bool follow_links_ = true;
};

// Names on disk are UTF-8; the program's text is Windows-1252. A host name that is valid UTF-8 of
// characters Windows-1252 holds is read as those characters; any other (an older copy written in
// Windows-1252) is taken byte for byte. A name the program makes is written in UTF-8.
std::string host_name_text(std::string_view host_name);
std::string host_name_of(std::string_view text);

// The host name of the entry of `folder` that matches the program's name `name` ignoring case,
// if any (exact spelling first, else the first in byte order).
std::optional<std::string> find_ignoring_case(const fs::path& folder, std::string_view name);

}  // namespace keldora::platform::files
