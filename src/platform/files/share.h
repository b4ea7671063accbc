#pragma once
// Opening files as Windows terminals do: every open states what it does (read, write) and what it
// allows others to do at the same time (share). Two opens of one file conflict as on Windows: an
// open fails when it wants to read or write what an earlier open does not share, or when it
// refuses to share what an earlier open does. It works between processes (and so between
// terminals on one file server) because each open holds open-file-description byte-range locks
// (F_OFD_SETLK) on four bytes far beyond any data:
//
//   share_lock_base + 0  "reads"          share_lock_base + 2  "refuses readers"
//   share_lock_base + 1  "writes"         share_lock_base + 3  "refuses writers"
//
// An open takes shared locks on the bytes that describe it, then tests with F_OFD_GETLK whether
// another open holds the bytes it conflicts with; if so it lets go and fails. Two opens racing
// for the same file may both fail, never both succeed.
//
// A running program counts as open for reading by someone who refuses writers, as Windows keeps
// an image that runs: a process whose executable is the file, or (for a file with an execute bit)
// one that holds it open, such as the interpreter of a script.
//
// Record locks (lock_range) are the same kind of lock on the byte ranges the caller chooses
// below share_lock_base; the table engine places its record, header and file locks there.
#include <cstdint>
#include <string_view>

#include "platform/files/path_view.h"
#include "platform/value/result.h"

namespace keldora::platform::files {

enum class Access : unsigned { read = 1, write = 2, read_write = 3 };
enum class Share : unsigned { none = 0, read = 1, write = 2, read_write = 3 };
enum class Create { no, if_missing, always };  // open only / create when missing / create or truncate

struct OpenMode {
  Access access = Access::read_write;
  Share share = Share::read_write;
  Create create = Create::no;
};

// The modes the system uses.
namespace mode {
// USE ... EXCLUSIVE, FCREATE: nobody else may open the file.
inline constexpr OpenMode exclusive{Access::read_write, Share::none, Create::no};
// USE ... SHARED: every terminal reads and writes.
inline constexpr OpenMode shared{Access::read_write, Share::read_write, Create::no};
// FOPEN(file, 12), "for unbuffered reading and writing": the runtime's low-level open, which
// shares nothing; it fails while any terminal has the file open.
inline constexpr OpenMode unbuffered_read_write{Access::read_write, Share::none, Create::no};
// FOPEN(file, 0): reads, lets others read, refuses writers.
inline constexpr OpenMode read_only{Access::read, Share::read, Create::no};
// Reading while others keep working on the file (copies, digests of open tables).
inline constexpr OpenMode read_shared{Access::read, Share::read_write, Create::no};
}  // namespace mode

inline constexpr std::int64_t share_lock_base = 0x7FFF'FFFF'FFFF'FF00;

enum class LockKind { shared, exclusive };

class SharedFile;
namespace detail {
// Opens `name` relative to the folder descriptor `at` (AT_FDCWD: a path); `file` is the host path
// it names, for messages and the running-program test.
Result<SharedFile> open_at(int at, const char* name, const fs::path& file, OpenMode mode, bool follow);
}

class SharedFile {
 public:
  SharedFile() = default;
  SharedFile(SharedFile&& other) noexcept;
  SharedFile& operator=(SharedFile&& other) noexcept;
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;
  ~SharedFile();

  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  const fs::path& path() const { return path_; }
  OpenMode mode() const { return mode_; }

  // Unbuffered: each call is one system call at the given offset (or the file position).
  Result<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t size) const;
  Result<void> write_at(std::uint64_t offset, const void* data, std::size_t size);
  Result<std::size_t> read(void* buffer, std::size_t size);
  Result<void> write(const void* data, std::size_t size);
  Result<std::uint64_t> seek(std::int64_t offset, int whence);  // SEEK_SET, SEEK_CUR, SEEK_END
  Result<std::uint64_t> size() const;
  Result<void> truncate(std::uint64_t size);
  Result<void> flush();  // fsync

  // Record locks on [start, start + length), never waiting: fails with in_use (1705) when another
  // open holds a conflicting lock. A lock of this open replaces its own earlier lock on the range.
  Result<void> lock_range(std::uint64_t start, std::uint64_t length, LockKind kind);
  Result<void> unlock_range(std::uint64_t start, std::uint64_t length);
  // Whether another open holds a lock that conflicts with `kind` on the range.
  bool range_locked_elsewhere(std::uint64_t start, std::uint64_t length, LockKind kind) const;

  void close();

 private:
  friend Result<SharedFile> detail::open_at(int at, const char* name, const fs::path& file, OpenMode mode, bool follow);
  int fd_ = -1;
  fs::path path_;
  OpenMode mode_{};
};

// Opens a Windows path in a mode. Failures: not_found (1), in_use (1705) when another open or a
// running program conflicts, access_denied (1705) for a read-only file opened for writing.
Result<SharedFile> open_file(const PathView& view, std::string_view path, OpenMode mode);
Result<SharedFile> open_host(const fs::path& file, OpenMode mode);

// True when another open through this layer holds the file, or a program runs from it.
bool in_use(const fs::path& file);
// True when another open through this layer holds the file (a running program aside: Windows
// lets a running program be renamed, never erased or overwritten).
bool held_open(const fs::path& file);
// True when a running process (of any user we can see) has the file as its executable, or, for a
// file with an execute bit, holds it open.
bool running_program(const fs::path& file);

}  // namespace keldora::platform::files
