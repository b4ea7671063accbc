/*
 * Moves whole buffers at explicit offsets and takes or drops byte-range locks on a descriptor. The
 * transfer loops leave the descriptor's own file position untouched. The lock functions share one
 * fcntl helper, and the scope lock pairs a wait with an unlock in its destructor.
 */
#include "platform/tables/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace keldora::platform::tables {

bool read_exact(int fd, void* buffer, std::size_t size, off_t at) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the end of the file, so a range reaching past it fails, with the bytes before the
    // end already in the buffer.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

bool write_exact(int fd, const void* buffer, std::size_t size, off_t at) {
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

namespace {

bool set_lock(int fd, std::uint64_t start, std::uint64_t length, short type, int command) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  // The F_OFD_ commands fail with EINVAL unless l_pid is 0.
  fl.l_pid = 0;
  for (;;) {
    if (::fcntl(fd, command, &fl) == 0) return true;
    // A signal can interrupt a waiting request, which is then made again; a conflict on a
    // non-waiting one comes back as false.
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool try_lock(int fd, std::uint64_t start, std::uint64_t length, LockKind kind) {
  return set_lock(fd, start, length, kind == LockKind::Write ? F_WRLCK : F_RDLCK, F_OFD_SETLK);
}

bool wait_lock(int fd, std::uint64_t start, std::uint64_t length, LockKind kind) {
  return set_lock(fd, start, length, kind == LockKind::Write ? F_WRLCK : F_RDLCK, F_OFD_SETLKW);
}

void unlock(int fd, std::uint64_t start, std::uint64_t length) { set_lock(fd, start, length, F_UNLCK, F_OFD_SETLK); }

FileRangeLock::FileRangeLock(int fd, std::uint64_t start, std::uint64_t length)
    : fd_(fd), start_(start), length_(length), held_(wait_lock(fd, start, length, LockKind::Write)) {}

FileRangeLock::~FileRangeLock() {
  // A failed wait must not unlock: the same open file description may hold that range through
  // another call.
  if (held_) unlock(fd_, start_, length_);
}

}  // namespace keldora::platform::tables
