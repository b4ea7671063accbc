#pragma once
// The ZIP archive control of the update window, on libzip: the properties the window sets, the
// two operations Add(0) and Extract(0) with their numeric results, and the events that drive the
// progress window. Entries are compressed and extracted on several cores at once; events are
// raised on the calling thread only, so handlers may use the session and its UI freely.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/session.h"

namespace keldora::updater {

// Results of Add and Extract: 0 is success, every other number a failure.
enum class ZipResult : int {
  ok = 0,
  aborted = 1,         // Abort was set
  nothing_to_do = 2,   // the selection matched no file or entry
  cannot_open = 3,     // the archive is missing or cannot be read or created
  not_a_zip = 4,
  damaged = 5,         // inconsistent directory, bad data or checksum, truncated entry
  wrong_password = 6,  // also an encrypted entry and no password
  read_failed = 7,     // a file to pack could not be read
  write_failed = 8,
  disk_full = 9,       // the entries do not fit in the free space of the drive
  not_supported = 10,  // an unknown method, a 64-bit directory across disks
};

// What the GlobalStatus event passes.
struct ZipGlobalStatus {
  std::uint64_t files_total = 0;
  std::uint64_t files_processed = 0;
  int file_completion = 0;  // percent of the files
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_processed = 0;
  int byte_completion = 0;  // percent of the bytes, 0 to 100, never going back
};

class ZipControl {
 public:
  explicit ZipControl(platform::Session& session) : session_(session) {}

  // Properties. Paths and patterns are Windows paths resolved through the session's path view.
  std::string ZipFilename;
  std::string FilesToProcess;  // patterns separated by carriage returns
  bool MultidiskMode = false;
  bool ClearDisks = false;
  std::string Password;        // secret: never shown or logged
  int Overwrite = 0;           // 2: extraction replaces existing files (what the updater sets)
  bool Abort = false;          // a handler sets it to stop the running operation
  int CompressionLevel = 6;    // 0 stores, 1-9 deflate
  unsigned Threads = 0;        // 0: every core of the machine
  // Files of at least this size are compressed by every worker at once, in chunks.
  std::uint64_t ChunkedFileBytes = 16u << 20;

  // Events.
  std::function<void(std::string_view file_name)> Adding;
  std::function<void(const ZipGlobalStatus&)> GlobalStatus;
  // A part of an archive across several disks is missing: ask for disk `disk` (1-based). The
  // answer 2 (Cancel) stops the extraction.
  std::function<int(int disk)> NewDisk;

  // Packs the files of FilesToProcess (in the current folder when a pattern has no folder) into
  // ZipFilename, which is written anew; the old file is replaced only when the new one is
  // complete. No password: the backups are written in the clear.
  int Add(int flags = 0);
  // Extracts the entries matching FilesToProcess into the current folder. Only entries that
  // land directly there are written; the others are skipped and listed in Skipped().
  int Extract(int flags = 0);

  // Entries that the last Extract skipped: names with a folder part, "..", a drive letter or an
  // absolute path, a control character, symbolic links, names the code page cannot hold.
  const std::vector<std::string>& Skipped() const { return skipped_; }

  // The free bytes of the drive that holds a folder; replaceable for tests.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;

 private:
  platform::Session& session_;
  std::vector<std::string> skipped_;
};

// Splits FilesToProcess into its patterns (carriage returns and line feeds separate them,
// blanks around each are dropped).
std::vector<std::string> split_patterns(std::string_view selection);

// True when an archive entry name (Windows-1252) names a file directly in the target folder.
bool lands_in_folder(std::string_view entry_name);

}  // namespace keldora::updater
