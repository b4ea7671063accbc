/*
 * Opens host folders as descriptors owned by a move-only Folder. open_folder asks the view which
 * mode applies: with links followed it opens the path in one go, otherwise it starts from a
 * descriptor of the drive's root and refuses a link below it. That second mode tries a single
 * openat2 call and falls back to a walk, one component at a time. link_on_the_way looks the path
 * up by name, and open_folder uses it to say which link caused a refusal.
 */
#include "platform/files/folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files/file_ops.h"
#include "platform/text/text.h"

namespace keldora::platform::files {

// The source is left with -1, so just one of the two destructors closes the descriptor.
Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), host_(std::move(other.host_)), follow_(other.follow_) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    host_ = std::move(other.host_);
    follow_ = other.follow_;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

Error link_error(const PathView& view, const fs::path& link) {
  return make_error(text::lit("A pasta ") + view.to_windows(link) +
                        text::lit(" é um link simbólico: uma pasta do sistema não pode apontar para outro lugar"),
                    error_code::access_denied);
}

// ENOTDIR, a file standing where a folder should be, counts as a missing folder too.
Error folder_error(int err, const fs::path& host) {
  int code = err == ENOENT || err == ENOTDIR ? error_code::path_not_found
             : err == EACCES || err == EPERM ? error_code::access_denied
                                             : error_code::io;
  return make_error(host.string() + ": " + text::from_utf8(std::strerror(err)).text, code);
}

// The parts of `host` below the view's root for it ("" when it is the root).
fs::path below_root(const PathView& view, const fs::path& host, fs::path& root) {
  root = view.root_of(host);
  // With root "/srv/data", the host path "/srv/data/TEMP" gives "TEMP"; the root itself gives ".",
  // turned into an empty path.
  auto rel = host.lexically_normal().lexically_relative(root);
  if (rel == ".") return {};
  return rel;
}

}  // namespace

std::optional<fs::path> link_on_the_way(const PathView& view, const fs::path& host) {
  fs::path root;
  auto rel = below_root(view, host, root);
  fs::path at = root;
  for (const auto& part : rel) {
    if (part.empty() || part == ".") continue;
    at /= part;
    struct stat st {};
    // Nothing can lie below a component that is missing, so the search ends without a link.
    if (::lstat(at.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return at;
  }
  return std::nullopt;
}

Result<Folder> open_folder(const PathView& view, const fs::path& host, bool create) {
  Folder folder;
  folder.host_ = host.lexically_normal();
  // "/data/TEMP/" has an empty file name; its parent path is "/data/TEMP", without the trailing
  // slash.
  if (folder.host_.has_parent_path() && !folder.host_.has_filename()) folder.host_ = folder.host_.parent_path();
  folder.follow_ = view.follows_links();
  if (folder.follow_) {
    if (create) {
      std::error_code ec;
      // The error is dropped because the open that follows fails and reports the reason.
      fs::create_directories(folder.host_, ec);
    }
    folder.fd_ = ::open(folder.host_.c_str(), kFolderFlags);
    if (folder.fd_ < 0) return folder_error(errno, folder.host_);
    return folder;
  }

  fs::path root;
  auto rel = below_root(view, folder.host_, root);
  int at = ::open(root.c_str(), kFolderFlags);
  if (at < 0) return folder_error(errno, root);
  if (rel.empty()) {
    folder.fd_ = at;
    return folder;
  }
  // openat2 does not make missing folders, so a call with create goes straight to the walk.
  if (!create) {
    // One call when the kernel has it: no link anywhere below the root, nothing above it.
    open_how how{};
    how.flags = kFolderFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    int fd = static_cast<int>(::syscall(SYS_openat2, at, rel.c_str(), &how, sizeof how));
    if (fd >= 0) {
      ::close(at);
      folder.fd_ = fd;
      return folder;
    }
    // These three can mean that the kernel lacks the call or does not permit it; the root's
    // descriptor stays open for the walk below.
    if (errno != ENOSYS && errno != EINVAL && errno != EPERM) {
      int err = errno;
      ::close(at);
      if (err == ELOOP || err == EXDEV)
        if (auto link = link_on_the_way(view, folder.host_)) return link_error(view, *link);
      return folder_error(err, folder.host_);
    }
  }
  // Component by component, none of them followed when it is a link.
  fs::path walked = root;
  for (const auto& part : rel) {
    if (part.empty() || part == ".") continue;
    walked /= part;
    // A ".." left after normalizing means the path lies outside the root, and following it would
    // climb out.
    if (part == "..") {
      ::close(at);
      return folder_error(ENOENT, folder.host_);
    }
    int fd = ::openat(at, part.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is accepted because another process may have made the folder meanwhile; the second
      // open still refuses a link or a file there.
      if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) {
        int err = errno;
        ::close(at);
        return folder_error(err, walked);
      }
      fd = ::openat(at, part.c_str(), kFolderFlags | O_NOFOLLOW);
    }
    if (fd < 0) {
      // errno is saved first, since fstatat and close may overwrite it. It may not tell a link
      // from a plain file, so the entry itself is examined.
      int err = errno;
      struct stat st {};
      bool link = ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      ::close(at);
      if (link) return link_error(view, walked);
      return folder_error(err, walked);
    }
    ::close(at);
    // The parent is closed once its child is open, so the walk carries one descriptor forward.
    at = fd;
  }
  folder.fd_ = at;
  return folder;
}

}  // namespace keldora::platform::files
