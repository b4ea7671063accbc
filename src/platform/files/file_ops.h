#pragma once
// The file operations of the system, on Windows paths through a PathView: a relative name is
// taken from the view's current folder and every component is matched ignoring case.
//
// Attributes follow Windows: read-only is the owner's write bit; a file is hidden when its name
// begins with "." or when it was marked hidden; system only when it was marked so. The hidden and
// system marks live in the extended attribute "user.keldora.attrib" (a file system without
// extended attributes has no such marks, and setting one fails).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/path_view.h"
#include "platform/value/date.h"
#include "platform/value/result.h"

namespace keldora::platform::files {

// Windows attribute bits, as GetFileAttributes gives them.
namespace attribute {
inline constexpr std::uint32_t read_only = 0x01;
inline constexpr std::uint32_t hidden = 0x02;
inline constexpr std::uint32_t system = 0x04;
inline constexpr std::uint32_t directory = 0x10;
inline constexpr std::uint32_t archive = 0x20;  // every ordinary file carries it
}  // namespace attribute

// Error codes of the runtime carried by the failures below.
namespace error_code {
inline constexpr int not_found = 1;         // "File does not exist"
inline constexpr int path_not_found = 1961; // folder missing
inline constexpr int in_use = 1705;         // "File access is denied": held by another program
inline constexpr int access_denied = 1705;
inline constexpr int io = 1104;             // reading or writing failed (disk full, ...)
}  // namespace error_code

struct FileEntry {
  std::string name;          // as the program's text (see host_name_text in path_view.h)
  std::string host_name;     // the bytes of the name on disk
  std::uint64_t size = 0;
  DateTime modified;         // last write, local time
  std::uint32_t attributes = 0;
  bool read_only() const { return attributes & attribute::read_only; }
  bool hidden() const { return attributes & attribute::hidden; }
  bool system() const { return attributes & attribute::system; }
  bool directory() const { return attributes & attribute::directory; }
};

struct ListOptions {
  bool hidden = false;   // also hidden files
  bool system = false;   // also system files
  bool folders = false;  // also folders ("." and ".." never)
};

// FILE(): true when the path names an existing ordinary file; with wildcards in its last
// component, when any ordinary file of that folder matches.
bool exists(const PathView& view, std::string_view path);
bool folder_exists(const PathView& view, std::string_view path);

// ADIR(): the entries of the folder of `pattern` whose names match its last component ("TEMP\*.*",
// "*.DBF"; a folder alone lists "*.*"), sorted by name ignoring case. Hidden and system files only
// when asked for. A missing folder gives an empty list.
std::vector<FileEntry> list(const PathView& view, std::string_view pattern, ListOptions options = {});

// COPY FILE: copies one file, replacing the destination (also a read-only one is refused, as on
// Windows). A destination that is an existing folder receives the file under its own name. The
// source must not be held exclusively and the destination not be open elsewhere. The copy is
// written beside the destination and renamed over it, so a failure leaves the old file whole.
// Each copy reaches the disk before its rename, unless the caller makes a batch of copies
// durable at once (flush_file_systems): a power cut before that may leave such a copy empty.
enum class Flush { each_copy, by_caller };
Result<void> copy_file(const PathView& view, std::string_view from, std::string_view to, Flush flush = Flush::each_copy);
// The same for a batch: copies each of `entries` (as list() gave them for `from_folder`) into the
// folder `to_folder` under its own name, a file there whose name differs only in case being the one
// replaced. The destination's names are read once for the batch instead of once per missing name.
// Answers the result of each copy, in the order of `entries`.
std::vector<Result<void>> copy_into(const PathView& view, std::string_view from_folder, const std::vector<FileEntry>& entries,
                                    std::string_view to_folder, Flush flush = Flush::each_copy);
// Writes to the disk all that the file systems holding these folders keep in memory, each file
// system once: the copies made there with Flush::by_caller, their names and the folders' changes.
Result<void> flush_file_systems(const PathView& view, const std::vector<std::string>& folders);
// Whether a file name is what a copy cut short (killed, a power cut) left beside its destination:
// "<name>.~<pid>~" of a process that no longer runs on this machine.
bool interrupted_copy(std::string_view name);

// ERASE / DELETE FILE: one name or a pattern. Erasing a read-only file fails unless `force`; a
// file open elsewhere or a running program fails with in_use. With a pattern, hidden and system
// files are skipped unless options say otherwise, and the result is the number erased (the
// failures are skipped; the first one is returned when nothing could be erased of what matched).
struct EraseOptions {
  bool force = false;   // also read-only files
  bool hidden = false;  // with a pattern: also hidden files
  bool system = false;  // with a pattern: also system files
  // With a pattern: threads that share a long list of files (0: one per core). What is erased,
  // the count and the failure answered are the same as with one.
  unsigned workers = 1;
};
Result<int> erase(const PathView& view, std::string_view name_or_pattern, EraseOptions options = {});

// RENAME: fails when the target exists or the source is open elsewhere (a running program may be
// renamed, as on Windows).
Result<void> rename_file(const PathView& view, std::string_view from, std::string_view to);

// MD: creates the folder and any missing parents; an existing folder is no failure.
Result<void> make_folder(const PathView& view, std::string_view path);
// RD: removes an empty folder.
Result<void> remove_folder(const PathView& view, std::string_view path);

Result<std::uint64_t> file_size(const PathView& view, std::string_view path);
Result<DateTime> last_write(const PathView& view, std::string_view path);

// GetFileAttributes / SetFileAttributes (only read-only, hidden and system are kept).
Result<std::uint32_t> get_attributes(const PathView& view, std::string_view path);
Result<void> set_attributes(const PathView& view, std::string_view path, std::uint32_t attributes);
Result<bool> read_only(const PathView& view, std::string_view path);
Result<void> set_read_only(const PathView& view, std::string_view path, bool on);

// DISKSPACE(): free bytes available to this user on the drive holding the path (the current
// drive when the path is empty or only a drive letter).
Result<std::uint64_t> free_space(const PathView& view, std::string_view path = {});

// The same operations on host paths, for the layers that already resolved one.
namespace host {
std::uint32_t attributes_of(const fs::path& file, const fs::file_status& status);
Result<void> copy_file(const fs::path& from, const fs::path& to);
Result<void> erase(const fs::path& file, bool force);
}  // namespace host

}  // namespace keldora::platform::files
