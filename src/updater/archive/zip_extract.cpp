// Extract: entries are checked and matched on the calling thread, then split among workers by
// size; each worker reads the archive through its own handle. Every entry is written to a
// temporary name in the folder and renamed into place only once it is complete and its checksum
// held, so a failure never leaves a half-written file under an entry's name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <system_error>

#include "platform/files/file_ops.h"
#include "platform/files/folder.h"
#include "platform/files/path_view.h"
#include "platform/session/unique_name.h"
#include "platform/text/text.h"
#include "updater/archive/raw_entry.h"
#include "updater/archive/zip_split.h"
#include "updater/archive/zip_work.h"

namespace keldora::updater {

namespace fs = std::filesystem;
namespace text = platform::text;
using zipwork::Pump;

namespace {

struct EntryToExtract {
  zipwork::RawEntry raw;  // raw.index is the entry's index
  bool read_raw = false;  // decoded by read_raw_entry rather than libzip
  int folder = -1;        // the extraction folder, held open: no link on its way is followed
  std::string destination;  // the name in that folder
  std::uint64_t size = 0;
  time_t mtime = 0;
};

using ZipHandle = std::unique_ptr<zip_t, decltype(&zip_discard)>;

ZipHandle open_archive(const fs::path& path, int flags, int& error) {
  return ZipHandle(zip_open(path.c_str(), flags | ZIP_RDONLY, &error), &zip_discard);
}

bool is_symbolic_link(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

ZipResult write_failure(int error) {
  return error == ENOSPC || error == EDQUOT ? ZipResult::disk_full : ZipResult::write_failed;
}

bool write_all(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads an entry through libzip, which checks its checksum or authentication code at the end.
ZipResult read_entry(zip_t* za, const EntryToExtract& entry, const char* password, std::vector<char>& buffer,
                     const zipwork::Sink& sink) {
  if (entry.read_raw) return zipwork::read_raw_entry(za, entry.raw, password, buffer, sink);
  // Asked to open an entry of an encryption it does not know, libzip fails and keeps what it took.
  if (entry.raw.encryption_method != ZIP_EM_NONE && !zip_encryption_method_supported(entry.raw.encryption_method, 0))
    return ZipResult::not_supported;
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
      zip_fopen_index_encrypted(za, entry.raw.index, 0, password), &zip_fclose);
  if (!file) return zipwork::result_of(zip_error_code_zip(zip_get_error(za)));
  while (true) {
    zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      int code = zip_error_code_zip(zip_file_get_error(file.get()));
      return code == ZIP_ER_WRONGPASSWD ? ZipResult::wrong_password : ZipResult::damaged;
    }
    if (n == 0) return ZipResult::ok;
    if (auto r = sink(buffer.data(), static_cast<std::size_t>(n)); r != ZipResult::ok) return r;
  }
}

// Extracts one entry; the temporary file is gone again on every failure.
ZipResult extract_entry(zip_t* za, const EntryToExtract& entry, const char* password, std::vector<char>& buffer,
                        Pump& pump) {
  const std::string temporary = platform::unique_name() + ".tmp";
  int fd = ::openat(entry.folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return write_failure(errno);
  auto fail = [&](ZipResult r) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(entry.folder, temporary.c_str(), 0);
    return r;
  };
  std::uint64_t written = 0;
  auto sink = [&](const char* data, std::size_t size) {
    if (pump.stop) return ZipResult::aborted;
    // Never more than the directory declared: the free space was checked against it.
    if (written + size > entry.size) return ZipResult::damaged;
    int error = 0;
    if (!write_all(fd, data, size, error)) return write_failure(error);
    written += size;
    pump.bytes += size;
    return ZipResult::ok;
  };
  if (auto r = read_entry(za, entry, password, buffer, sink); r != ZipResult::ok) return fail(r);
  if (written != entry.size) return fail(ZipResult::damaged);
  timespec times[2] = {{entry.mtime, 0}, {entry.mtime, 0}};
  ::futimens(fd, times);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(write_failure(errno));
  // The rename replaces whatever had the name, a link included, and never writes through one.
  if (::renameat(entry.folder, temporary.c_str(), entry.folder, entry.destination.c_str()) != 0)
    return fail(ZipResult::write_failed);
  pump.files++;
  return ZipResult::ok;
}

void extract_share(const fs::path& archive, const std::string& password, const std::vector<EntryToExtract>& all,
                   const std::vector<std::size_t>& share, Pump& pump) {
  int error = 0;
  auto za = open_archive(archive, 0, error);
  if (!za) return pump.fail(zipwork::result_of(error));
  std::vector<char> buffer(1 << 20);
  for (auto i : share) {
    if (pump.stop) return;
    auto r = extract_entry(za.get(), all[i], password.empty() ? nullptr : password.c_str(), buffer, pump);
    if (r != ZipResult::ok) return pump.fail(r);
  }
}

// The joined copy of a split package, taken away when the extraction ends.
struct JoinedArchive {
  int folder;
  std::string name;
  bool made = false;
  ~JoinedArchive() {
    if (made) ::unlinkat(folder, name.c_str(), 0);
  }
};

}  // namespace

bool lands_in_folder(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Windows holds no control character in a name; here one would show as a line of its own.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return name.find_first_of("/\\:") == std::string_view::npos;
}

int ZipControl::Extract(int) {
  struct ResetAbort {
    bool& abort;
    ~ResetAbort() { abort = false; }
  } reset{Abort};
  skipped_.clear();
  if (Abort) return static_cast<int>(ZipResult::aborted);
  auto archive = session_.paths().resolve(ZipFilename);
  if (!archive) return static_cast<int>(ZipResult::cannot_open);
  const fs::path folder = session_.paths().current_host();
  auto opened = platform::files::open_folder(session_.paths(), folder);
  if (!opened) return static_cast<int>(ZipResult::write_failed);

  // A package across several disks is joined into one archive in the extraction folder first.
  JoinedArchive joined{opened->descriptor(), platform::unique_name() + ".tmp"};
  if (zipsplit::disks_of(*archive) > 1) {
    int fd = ::openat(joined.folder, joined.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return static_cast<int>(write_failure(errno));
    joined.made = true;
    auto ask = [&](int disk) { return NewDisk && NewDisk(disk) != 2 && !Abort; };
    auto r = zipsplit::join(*archive, fd, ask);
    if (::close(fd) != 0 && r == ZipResult::ok) r = ZipResult::write_failed;
    if (r != ZipResult::ok) return static_cast<int>(r);
    archive = folder / joined.name;
  }
  int error = 0;
  auto za = open_archive(*archive, ZIP_CHECKCONS, error);
  if (!za) return static_cast<int>(zipwork::result_of(error));
  auto patterns = split_patterns(FilesToProcess);
  if (patterns.empty()) patterns.push_back("*.*");
  std::vector<EntryToExtract> entries;
  std::map<std::string, std::size_t> by_name;  // upper-case name -> index: a later entry replaces
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    if (zip_stat_index(za.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      return static_cast<int>(ZipResult::damaged);
    std::string_view raw = st.name;
    if (!raw.empty() && raw.back() == '/' && st.size == 0) continue;  // a folder entry writes nothing
    auto name = text::from_utf8_exact(raw);
    if (!name || !lands_in_folder(*name) || is_symbolic_link(za.get(), i)) {
      skipped_.push_back(name ? *name : text::from_utf8(raw).text);
      continue;
    }
    bool wanted = false;
    for (const auto& p : patterns) wanted = wanted || text::wildcard_match(p, *name);
    if (!wanted) continue;
    // Windows names ignore case: an entry replaces the file already there under another spelling.
    auto existing = platform::files::find_ignoring_case(folder, *name);
    // A new file gets its name in UTF-8, as the host's names are.
    EntryToExtract e{zipwork::RawEntry::of(st), zipwork::needs_raw_read(st), opened->descriptor(),
                     existing ? *existing : platform::files::host_name_of(*name), st.size,
                     (st.valid & ZIP_STAT_MTIME) ? st.mtime : time(nullptr)};
    auto [pos, added] = by_name.try_emplace(text::upper(*name), entries.size());
    if (added) entries.push_back(std::move(e));
    else entries[pos->second] = std::move(e);
  }
  if (entries.empty()) return static_cast<int>(skipped_.empty() ? ZipResult::nothing_to_do : ZipResult::ok);

  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  for (const auto& e : entries) sizes.push_back(e.size), total += e.size;
  std::optional<std::uint64_t> free;
  if (free_space) {
    free = free_space(folder);
  } else if (auto drive = platform::files::free_space(session_.paths()); drive) {
    free = *drive;
  }
  if (free && total > *free) return static_cast<int>(ZipResult::disk_full);
  za.reset();

  auto lists = zipwork::balance(sizes, zipwork::worker_count(Threads, entries.size(), total));
  Pump pump;
  pump.run(*this, lists.size(), [&](std::size_t w) { extract_share(*archive, Password, entries, lists[w], pump); },
           total, entries.size());
  return static_cast<int>(pump.failure());
}

}  // namespace keldora::updater
