/*
 * Copies one file over another through a temporary file in the target's folder and a final rename.
 * The shorter overload only supplies a default view; the other does the work. Both folders are
 * opened first and later steps go through their descriptors, so the temporary, the rename and the
 * last flush act on the same folder. Failures before the rename leave the target untouched.
 */
#include "updater/install/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/file_ops.h"
#include "platform/files/folder.h"
#include "platform/files/share.h"
#include "platform/session/unique_name.h"
#include "platform/text/text.h"

namespace keldora::updater::install {

namespace fs = std::filesystem;
namespace files = platform::files;
using platform::make_error;
using platform::text::lit;

namespace {

struct Fd {
  int fd = -1;
  ~Fd() { if (fd >= 0) ::close(fd); }
};

platform::Error failure(std::string_view what, const fs::path& file, int err) {
  // A full disk, an exhausted quota or a device error is reported as io; any other errno becomes
  // access_denied.
  int code = err == ENOSPC || err == EIO || err == EDQUOT ? files::error_code::io : files::error_code::access_denied;
  return make_error(std::string(what) + " " + file.filename().string() + ": " + platform::text::from_utf8(std::strerror(err)).text, code);
}

bool write_all(int fd, const char* data, std::size_t size) {
  // A write may take only part of the buffer, so the loop goes on from where it stopped; a
  // signal's interruption is retried.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

platform::Result<void> replace_file(const fs::path& from, const fs::path& to) {
  static const files::PathView following;
  return replace_file(following, from, to);
}

platform::Result<void> replace_file(const files::PathView& view, const fs::path& from, const fs::path& to) {
  auto from_folder = files::open_folder(view, from.parent_path());
  if (!from_folder) return from_folder.error();
  auto to_folder = files::open_folder(view, to.parent_path());
  if (!to_folder) return to_folder.error();
  const int at = to_folder->descriptor();
  const std::string name = to.filename().string();
  const int nofollow = view.follows_links() ? 0 : O_NOFOLLOW;
  struct stat st{}, source{};
  // A link in the target's place is replaced, not looked through.
  bool target = ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode);
  if (target && files::in_use(to))
    return make_error(lit("o arquivo ") + to.filename().string() + lit(" está em uso"), files::error_code::in_use);

  Fd in;
  in.fd = ::openat(from_folder->descriptor(), from.filename().c_str(), O_RDONLY | O_CLOEXEC | nofollow);
  if (in.fd < 0) return failure(lit("não foi possível ler"), from, errno);
  if (::fstat(in.fd, &source) != 0) return failure(lit("não foi possível ler"), from, errno);
  // An existing target keeps its own permissions: 0755 replaced from a 0644 source stays 0755.
  // Only a new file takes the source's.
  mode_t mode = (target ? st.st_mode : source.st_mode) & 07777;
  // As a Windows copy does, the new file keeps the last write time of the one copied.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};

  const std::string temp = platform::unique_name() + ".tmp";
  Fd out;
  out.fd = ::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode | S_IWUSR);
  if (out.fd < 0) return failure(lit("não foi possível gravar"), to.parent_path() / temp, errno);
  // The errno arrives by value because close and unlinkat may change it. Setting the descriptor to
  // -1 keeps the destructor from closing it twice.
  auto abandon = [&](int err) {
    ::close(out.fd);
    out.fd = -1;
    ::unlinkat(at, temp.c_str(), 0);
    return failure(lit("não foi possível gravar"), to, err);
  };
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(errno);
    if (n == 0) break;
    if (!write_all(out.fd, buffer.data(), static_cast<std::size_t>(n))) return abandon(errno ? errno : EIO);
  }
  // The exact mode is set here because the umask may have narrowed it at creation, and the times
  // follow the last write, which would have moved them. The fsync must precede the rename, or a
  // power cut could leave the target's name on incomplete data.
  if (::fchmod(out.fd, mode) != 0 || ::futimens(out.fd, times) != 0 || ::fsync(out.fd) != 0) return abandon(errno);
  if (::close(out.fd) != 0) {
    out.fd = -1;
    int err = errno;
    ::unlinkat(at, temp.c_str(), 0);
    return failure(lit("não foi possível gravar"), to, err);
  }
  out.fd = -1;
  if (::renameat(at, temp.c_str(), at, name.c_str()) != 0) {
    int err = errno;
    ::unlinkat(at, temp.c_str(), 0);
    return failure(lit("não foi possível substituir"), to, err);
  }
  ::fsync(at);
  return {};
}

}  // namespace keldora::updater::install
