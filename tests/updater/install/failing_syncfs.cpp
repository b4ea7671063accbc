// Preloaded into a real update to stand for a disk that fails to write what it was given: every
// flush of a file system ends with an input/output error, as the kernel reports a write-back
// failure.
#include <cerrno>

extern "C" int syncfs(int) {
  errno = EIO;
  return -1;
}
