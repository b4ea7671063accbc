/*
 * Opens files under Windows-style sharing rules, built from advisory locks on four marker bytes
 * plus a scan of /proc for running programs. The open functions all end in detail::open_at, which
 * announces the open with shared locks, looks for opens it conflicts with, checks for a running
 * program and only then truncates. The resulting SharedFile owns the descriptor, and the locks
 * live exactly as long as that descriptor's open description. Its record locks use the same lock
 * calls, confined below the marker bytes so the two uses cannot collide.
 */
#include "platform/files/share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files/file_ops.h"
#include "platform/files/folder.h"
#include "platform/files/processes.h"
#include "platform/text/text.h"

namespace keldora::platform::files {

namespace {

// Offsets from share_lock_base. An open that locks byte 0 conflicts with one that locks byte 2,
// and likewise 1 with 3; the 64-bit underlying type keeps the sum with the base in range.
enum ShareByte : std::int64_t { reads = 0, writes = 1, refuses_readers = 2, refuses_writers = 3 };

bool has(Access a, Access bit) { return (static_cast<unsigned>(a) & static_cast<unsigned>(bit)) != 0; }
bool has(Share s, Share bit) { return (static_cast<unsigned>(s) & static_cast<unsigned>(bit)) != 0; }

// Offsets are absolute because of SEEK_SET. The kernel rejects open-file-description lock calls
// unless l_pid is 0.
struct flock range(short type, std::int64_t start, std::int64_t length) {
  struct flock f {};
  f.l_type = type;
  f.l_whence = SEEK_SET;
  f.l_start = start;
  f.l_len = length;
  f.l_pid = 0;
  return f;
}

// Whether an open description other than fd's holds a lock conflicting with `type` on the range.
bool held_elsewhere(int fd, short type, std::int64_t start, std::int64_t length) {
  // The kernel overwrites f with a lock that would block this one, or sets its type to F_UNLCK
  // when there is none. Asking for F_WRLCK therefore finds shared and exclusive locks alike, while
  // F_RDLCK finds exclusive ones alone. Locks of fd's own description never count.
  auto f = range(type, start, length);
  if (::fcntl(fd, F_OFD_GETLK, &f) != 0) return false;
  return f.l_type != F_UNLCK;
}

// A shared lock needs a descriptor that can read, which is why open_at never opens write-only.
// Shared locks do not exclude each other, so many opens can mark the same byte.
bool take_shared(int fd, ShareByte byte) {
  auto f = range(F_RDLCK, share_lock_base + byte, 1);
  return ::fcntl(fd, F_OFD_SETLK, &f) == 0;
}

// A cheap filter that spares ordinary data files the walk through /proc. The extension counts as
// well as the execute bits, since a .exe may be stored without them.
bool may_be_program(const fs::path& file, const struct stat& st) {
  return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ||
         text::upper(file.extension().string()) == ".EXE";
}

Error in_use_error(const fs::path& file) {
  return make_error(text::lit("Arquivo em uso por outro programa: ") + file.string(), error_code::in_use);
}

Error errno_error(int err, const fs::path& file) {
  if (err == ETXTBSY) return in_use_error(file);  // a running program opened for writing
  int code = err == ENOENT || err == ENOTDIR ? error_code::not_found
             : (err == EACCES || err == EPERM || err == EROFS) ? error_code::access_denied
                                                              : error_code::io;
  return make_error(file.string() + ": " + std::strerror(err), code);
}

}  // namespace

// Compares device and inode rather than paths, so a hard link or another spelling of the name
// still matches. A process whose exe link cannot be followed is passed over.
bool running_program(const fs::path& file) {
  struct stat target {};
  if (::stat(file.c_str(), &target) != 0) return false;
  bool scan_open_files = (target.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  // open_at calls this while its own new descriptor is open on the target, so scanning our
  // descriptors would make every such open find itself.
  auto self = std::to_string(::getpid());
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    struct stat st {};
    if (::stat((it->path() / "exe").c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
      return true;
    }
    // This process's own opens speak through their locks; its descriptors are not scanned.
    if (!scan_open_files || name == self) continue;
    // A separate error code, so that a process that exits or denies access to its fd folder ends
    // only the inner scan and the outer loop goes on.
    std::error_code fec;
    for (fs::directory_iterator fd(it->path() / "fd", fec), fend; !fec && fd != fend; fd.increment(fec)) {
      if (::stat(fd->path().c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
        return true;
      }
    }
  }
  return false;
}

// Opens by this same process count too, because the locks belong to each open description and not
// to the process. A file that cannot be opened for reading reports false.
bool held_open(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  // One query covers all four marker bytes. Testing for a write lock works on a read-only
  // descriptor because nothing is placed, and closing the probe drops no lock held through another
  // description.
  bool held = held_elsewhere(fd, F_WRLCK, share_lock_base, 4);
  ::close(fd);
  return held;
}

// The lock query comes first because it is far cheaper than walking /proc.
bool in_use(const fs::path& file) {
  if (held_open(file)) return true;
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && may_be_program(file, st) && running_program(file);
}

namespace detail {

// Every failure after the descriptor exists must release it: by hand until `opened` takes it over,
// by the destructor afterwards.
Result<SharedFile> open_at(int at, const char* name, const fs::path& file, OpenMode mode, bool follow) {
  bool read = has(mode.access, Access::read), write = has(mode.access, Access::write);
  int flags = O_CLOEXEC | O_NOCTTY | (write ? O_RDWR : O_RDONLY) | (follow ? 0 : O_NOFOLLOW);
  // O_TRUNC is deliberately absent: truncating here would empty the file before the conflict
  // checks have had their say.
  if (mode.create != Create::no) flags |= O_CREAT;
  int fd = ::openat(at, name, flags, 0666);
  if (fd < 0) return errno_error(errno, file);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // The kernel lets a directory be opened read-only, so it is turned away here. The error number
    // is saved before close can change it.
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return errno_error(err, file);
  }
  // Read-only is the owner's write bit, for every user: the superuser's open would pass the
  // kernel's test, and Windows refuses it to everyone.
  if (write && !(st.st_mode & S_IWUSR)) {
    ::close(fd);
    return errno_error(EACCES, file);
  }
  // From here `opened` owns fd, so each early return closes it and drops the marks already taken.
  SharedFile opened;
  opened.fd_ = fd;
  opened.path_ = file;
  opened.mode_ = mode;

  // For example, mode::read_only marks bytes 0 and 3 and tests 2 and 1. A later mode::shared marks
  // 0 and 1, tests 2 and 3, finds byte 3 held and fails with in_use.
  bool deny_read = !has(mode.share, Share::read), deny_write = !has(mode.share, Share::write);
  // Announce this open, then look for an earlier one it conflicts with.
  if ((read && !take_shared(fd, reads)) || (write && !take_shared(fd, writes)) ||
      (deny_read && !take_shared(fd, refuses_readers)) || (deny_write && !take_shared(fd, refuses_writers))) {
    return in_use_error(file);
  }
  // Asks as a writer, since the marks are shared locks and a reader's query would not see them.
  auto conflicts = [&](ShareByte byte) { return held_elsewhere(fd, F_WRLCK, share_lock_base + byte, 1); };
  if ((read && conflicts(refuses_readers)) || (write && conflicts(refuses_writers)) ||
      (deny_read && conflicts(reads)) || (deny_write && conflicts(writes))) {
    return in_use_error(file);
  }
  // A running program is open for reading by someone who refuses writers.
  if ((write || deny_read) && may_be_program(file, st) && running_program(file)) return in_use_error(file);

  // Truncation comes last, so a refused open leaves the contents untouched.
  if (mode.create == Create::always && ::ftruncate(fd, 0) != 0) return errno_error(errno, file);
  return opened;
}

}  // namespace detail

Result<SharedFile> open_host(const fs::path& file, OpenMode mode) {
  return detail::open_at(AT_FDCWD, file.c_str(), file, mode, true);
}

// The copy supplies the terminating NUL that a string_view need not have. A folder that does not
// follow links makes the open use O_NOFOLLOW, which refuses a symbolic link as the last component.
Result<SharedFile> open_in(const Folder& folder, std::string_view name, OpenMode mode) {
  std::string n(name);
  return detail::open_at(folder.descriptor(), n.c_str(), folder.host() / n, mode, folder.follows_links());
}

Result<SharedFile> open_file(const PathView& view, std::string_view path, OpenMode mode) {
  auto trimmed = text::trim(path);
  if (trimmed.empty()) return make_error(text::lit("Nome de arquivo vazio"), error_code::not_found);
  auto file = view.resolve(trimmed);
  if (!file) return file.error();
  // When links are not followed, the parent folder is opened first and the file is then opened
  // relative to that descriptor, not by its full path.
  if (view.follows_links()) return open_host(*file, mode);
  auto folder = open_folder(view, file->parent_path());
  if (!folder) return folder.error();
  return open_in(*folder, file->filename().string(), mode);
}

// The source is left with -1, so exactly one object closes the descriptor.
SharedFile::SharedFile(SharedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), mode_(other.mode_) {}

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
  if (this != &other) {
    // The file held until now is closed first, which also gives up its sharing marks and record
    // locks.
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    mode_ = other.mode_;
  }
  return *this;
}

SharedFile::~SharedFile() { close(); }

void SharedFile::close() {
  if (fd_ >= 0) ::close(fd_);  // closing the description releases every lock it holds
  fd_ = -1;
}

// Repeats short reads until the buffer is full or the file ends; the file position is not moved.
// Asking for 100 bytes at offset 950 of a 1000-byte file returns 50, not an error.
Result<std::size_t> SharedFile::read_at(std::uint64_t offset, void* buffer, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    auto n = ::pread(fd_, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) { if (errno == EINTR) continue; return errno_error(errno, path_); }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Continues after partial writes. If a later piece fails, the pieces before it are already in the
// file.
Result<void> SharedFile::write_at(std::uint64_t offset, const void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    auto n = ::pwrite(fd_, static_cast<const char*>(data) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) { if (errno == EINTR) continue; return errno_error(errno, path_); }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Unlike read_at, this returns whatever one successful call delivers, which may be less than size;
// 0 means end of file.
Result<std::size_t> SharedFile::read(void* buffer, std::size_t size) {
  for (;;) {
    auto n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return errno_error(errno, path_);
  }
}

Result<void> SharedFile::write(const void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    auto n = ::write(fd_, static_cast<const char*>(data) + done, size - done);
    if (n < 0) { if (errno == EINTR) continue; return errno_error(errno, path_); }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::uint64_t> SharedFile::seek(std::int64_t offset, int whence) {
  auto at = ::lseek(fd_, offset, whence);
  if (at < 0) return errno_error(errno, path_);
  return static_cast<std::uint64_t>(at);
}

Result<std::uint64_t> SharedFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno_error(errno, path_);
  return static_cast<std::uint64_t>(st.st_size);
}

Result<void> SharedFile::truncate(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return errno_error(errno, path_);
  return {};
}

Result<void> SharedFile::flush() {
  if (::fsync(fd_) != 0) return errno_error(errno, path_);
  return {};
}

namespace {
// Length 0 is refused because fcntl takes it as "to the end of the file", which would cover the
// marker bytes. Subtracting instead of adding start and length avoids overflow: with start 10, the
// longest accepted length is share_lock_base - 10.
Result<void> check_range(std::uint64_t start, std::uint64_t length) {
  if (length == 0 || start >= static_cast<std::uint64_t>(share_lock_base) ||
      length > static_cast<std::uint64_t>(share_lock_base) - start) {
    return make_error(text::lit("Faixa de bloqueio inválida"), error_code::io);
  }
  return {};
}
}  // namespace

Result<void> SharedFile::lock_range(std::uint64_t start, std::uint64_t length, LockKind kind) {
  if (auto r = check_range(start, length); !r) return r;
  // The kernel grants a write lock only on a descriptor open for writing; testing first gives a
  // clear message instead of a bad-descriptor error.
  if (kind == LockKind::exclusive && !has(mode_.access, Access::write)) {
    return make_error(text::lit("Bloqueio exclusivo num arquivo aberto só para leitura: ") + path_.string(), error_code::access_denied);
  }
  auto f = range(kind == LockKind::exclusive ? F_WRLCK : F_RDLCK, static_cast<std::int64_t>(start),
                 static_cast<std::int64_t>(length));
  if (::fcntl(fd_, F_OFD_SETLK, &f) == 0) return {};
  // POSIX allows either value for a lock held by someone else.
  if (errno == EAGAIN || errno == EACCES) {
    return make_error(text::lit("Registro em uso por outro usuário: ") + path_.string(), error_code::in_use);
  }
  return errno_error(errno, path_);
}

Result<void> SharedFile::unlock_range(std::uint64_t start, std::uint64_t length) {
  if (auto r = check_range(start, length); !r) return r;
  auto f = range(F_UNLCK, static_cast<std::int64_t>(start), static_cast<std::int64_t>(length));
  if (::fcntl(fd_, F_OFD_SETLK, &f) != 0) return errno_error(errno, path_);
  return {};
}

// An invalid range answers false. Locks taken through this same object are not seen, and the
// answer can be out of date as soon as it is returned.
bool SharedFile::range_locked_elsewhere(std::uint64_t start, std::uint64_t length, LockKind kind) const {
  if (!check_range(start, length)) return false;
  return held_elsewhere(fd_, kind == LockKind::exclusive ? F_WRLCK : F_RDLCK, static_cast<std::int64_t>(start),
                        static_cast<std::int64_t>(length));
}

}  // namespace keldora::platform::files
