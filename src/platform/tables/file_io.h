#pragma once
// Positioned reads and writes, and byte-range locks on open file descriptions (F_OFD_SETLK),
// which two processes on one machine, or two machines on a shared folder that honours them, see
// each other take. The lock bytes of a table lie far past any real data, so they never stop a
// reader that does not lock.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace keldora::platform::tables {

bool read_exact(int fd, void* buffer, std::size_t size, off_t at);
bool write_exact(int fd, const void* buffer, std::size_t size, off_t at);

enum class LockKind { Read, Write };
// Takes a lock without waiting; true when it is held now.
bool try_lock(int fd, std::uint64_t start, std::uint64_t length, LockKind kind);
// Waits for the lock (used only for the engine's own short sections: memo and index updates).
bool wait_lock(int fd, std::uint64_t start, std::uint64_t length, LockKind kind);
void unlock(int fd, std::uint64_t start, std::uint64_t length);

// The table's lock map: one byte per record from record 0, the header; the whole-table lock
// covers them all. (Shared and exclusive opens are the file layer's share modes, higher up.)
inline constexpr std::uint64_t kRecordLockBase = 0x40000000;
inline constexpr std::uint64_t kRecordLockSpan = 0x3FFFFFFE;

// A waited write lock held for one scope.
class FileRangeLock {
 public:
  FileRangeLock(int fd, std::uint64_t start, std::uint64_t length);
  ~FileRangeLock();
  FileRangeLock(const FileRangeLock&) = delete;
  FileRangeLock& operator=(const FileRangeLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  std::uint64_t start_, length_;
  bool held_;
};

}  // namespace keldora::platform::tables
