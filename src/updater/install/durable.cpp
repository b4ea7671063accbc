#include "updater/install/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/file_ops.h"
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
  int code = err == ENOSPC || err == EIO || err == EDQUOT ? files::error_code::io : files::error_code::access_denied;
  return make_error(std::string(what) + " " + file.filename().string() + ": " + platform::text::from_utf8(std::strerror(err)).text, code);
}

bool write_all(int fd, const char* data, std::size_t size) {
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
  std::error_code ec;
  if (fs::exists(to, ec) && files::in_use(to))
    return make_error(lit("o arquivo ") + to.filename().string() + lit(" está em uso"), files::error_code::in_use);

  Fd in;
  in.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return failure(lit("não foi possível ler"), from, errno);
  struct stat st{}, source{};
  if (::fstat(in.fd, &source) != 0) return failure(lit("não foi possível ler"), from, errno);
  mode_t mode = (::stat(to.c_str(), &st) == 0 ? st.st_mode : source.st_mode) & 07777;
  // As a Windows copy does, the new file keeps the last write time of the one copied.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};

  fs::path temp = to.parent_path() / (platform::unique_name() + ".tmp");
  Fd out;
  out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode | S_IWUSR);
  if (out.fd < 0) return failure(lit("não foi possível gravar"), temp, errno);
  auto abandon = [&](int err) {
    ::close(out.fd);
    out.fd = -1;
    ::unlink(temp.c_str());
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
  if (::fchmod(out.fd, mode) != 0 || ::futimens(out.fd, times) != 0 || ::fsync(out.fd) != 0) return abandon(errno);
  if (::close(out.fd) != 0) {
    out.fd = -1;
    int err = errno;
    ::unlink(temp.c_str());
    return failure(lit("não foi possível gravar"), to, err);
  }
  out.fd = -1;
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return failure(lit("não foi possível substituir"), to, err);
  }
  Fd dir;
  dir.fd = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd >= 0) ::fsync(dir.fd);
  return {};
}

}  // namespace keldora::updater::install
