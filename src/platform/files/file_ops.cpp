/*
 * Carries out Windows-style file operations (list, copy, erase, rename, attributes, free space) on
 * a POSIX host. A path given as text is trimmed, resolved through the PathView to a host path, and
 * for work that changes a file its folder is opened first, so that the change is made by name
 * relative to that folder's descriptor. Single, wildcard, batch and host-level copies all end in
 * copy_at(), and all erasing of files in erase_at(); a rename falls back on both when it crosses
 * file systems. Attributes are put together from the owner's write bit, a leading dot in the name
 * and an extended attribute. Copies made without Flush::each_copy are not synced one by one, so a
 * caller who needs them on disk follows them with flush_file_systems().
 */
#include "platform/files/file_ops.h"

#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/files/folder.h"
#include "platform/files/processes.h"
#include "platform/files/share.h"
#include "platform/text/text.h"

namespace keldora::platform::files {

namespace {

// Holds the attributes that neither the mode bits nor the name can express, as letters: H for
// hidden, S for system. A file with neither has no such attribute at all.
constexpr const char* kMarksAttribute = "user.keldora.attrib";

// "TEMP\*.*" -> ("TEMP\", "*.*"); "C:x" -> ("C:", "x"); "x" -> ("", "x").
std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
  auto cut = path.find_last_of("\\/");
  // With no separator, a drive's colon at index 1 is the cut and stays with the folder part; with
  // no colon either, the whole text is the name.
  if (cut == std::string_view::npos) cut = path.size() >= 2 && path[1] == ':' ? 1 : std::string_view::npos;
  if (cut == std::string_view::npos) return {{}, path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

Error from_errno(int err, std::string_view what) {
  // Whatever the two groups below do not name is reported as a plain io error, a full disk or a
  // folder that is not empty among them.
  int code = error_code::io;
  if (err == ENOENT || err == ENOTDIR) code = error_code::not_found;
  else if (err == EACCES || err == EPERM || err == EROFS || err == EBUSY || err == ETXTBSY) code = error_code::access_denied;
  return make_error(std::string(what) + ": " + std::strerror(err), code);
}

// A missing attribute, a file system without extended attributes and a value longer than the
// buffer (the call fails with ERANGE) all read as no marks.
std::string marks_of(const fs::path& file) {
  char buffer[16];
  auto n = ::getxattr(file.c_str(), kMarksAttribute, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Reads through the descriptor, so that a copy takes the marks of the very file whose bytes it
// read, even if the name has since been given to another.
std::string marks_of(int fd) {
  char buffer[16];
  auto n = ::fgetxattr(fd, kMarksAttribute, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The attributes of an entry of an opened folder from its status; a symbolic link (seen only
// when links are not followed) is an ordinary file to be erased or replaced, never read through.
std::uint32_t attributes_at(const Folder& folder, const std::string& name, const struct stat& st) {
  std::uint32_t a = S_ISDIR(st.st_mode) ? attribute::directory : attribute::archive;
  // Must come before the marks are read: getxattr() follows links, so the loop below would report
  // the marks of the link's target.
  if (S_ISLNK(st.st_mode)) return a;
  if (!(st.st_mode & S_IWUSR)) a |= attribute::read_only;
  if (!name.empty() && name[0] == '.') a |= attribute::hidden;
  for (char c : marks_of(folder.host() / name)) {
    if (c == 'H') a |= attribute::hidden;
    if (c == 'S') a |= attribute::system;
  }
  return a;
}

// When the folder follows links the status is that of the link's target, otherwise that of the
// link itself.
int stat_flags(const Folder& folder) { return folder.follows_links() ? 0 : AT_SYMLINK_NOFOLLOW; }

// A folder opened as the files layer's own host functions open it: links followed.
Result<Folder> open_host_folder(const fs::path& host) {
  static const PathView following;
  return open_folder(following, host);
}

// The opened folder holding a host file, and the file's name in it.
struct InFolder {
  Folder folder;
  std::string name;
};
Result<InFolder> open_parent(const PathView& view, const fs::path& file) {
  auto name = file.filename().string();
  // A path ending in a separator has an empty file name, and the dot names mean folders; none of
  // them can be erased or renamed as an entry of the parent.
  if (name.empty() || name == "." || name == "..")
    return make_error(text::lit("Nome de arquivo inválido: ") + file.string(), error_code::not_found);
  auto folder = open_folder(view, file.parent_path());
  if (!folder) return folder.error();
  return InFolder{std::move(*folder), name};
}

// force lifts only the read-only check; folders and files in use are refused all the same. Links
// skip the read-only and in-use checks, as both ask for a regular file, and the link itself is
// removed.
Result<void> erase_at(const Folder& folder, const std::string& name, bool force) {
  fs::path file = folder.host() / name;
  struct stat st {};
  if (::fstatat(folder.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return from_errno(errno, file.string());
  if (S_ISDIR(st.st_mode)) return make_error(text::lit("É uma pasta: ") + file.string(), error_code::access_denied);
  if (!force && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    return make_error(text::lit("Acesso negado (somente leitura): ") + file.string(), error_code::access_denied);
  }
  // POSIX would let an open file be unlinked, so the Windows rule has to be checked here, before
  // unlinkat().
  if (S_ISREG(st.st_mode) && in_use(file)) return make_error(text::lit("Arquivo em uso: ") + file.string(), error_code::in_use);
  if (::unlinkat(folder.descriptor(), name.c_str(), 0) != 0) return from_errno(errno, file.string());
  return {};
}

// Copies `from_name` of one opened folder to `to_name` of another: written beside the
// destination and renamed over it, so a failure leaves the old file whole. A link at the
// destination is replaced, never written through.
Result<void> copy_at(const Folder& from_folder, const std::string& from_name, const Folder& to_folder,
                     const std::string& to_name, Flush flush = Flush::each_copy) {
  // The full paths serve the messages and the in_use() check; the files themselves are opened and
  // renamed through the folder descriptors.
  const fs::path from = from_folder.host() / from_name, to = to_folder.host() / to_name;
  auto source = open_in(from_folder, from_name, mode::read_shared);
  if (!source) return source.error();
  struct stat st {};
  // Size, mode and times are taken from the opened descriptor, so they belong to the file being
  // read and not to whatever bears its name later.
  if (::fstat(source->descriptor(), &st) != 0) return from_errno(errno, from.string());
  if (!S_ISREG(st.st_mode)) return make_error(text::lit("Não é um arquivo: ") + from.string(), error_code::not_found);

  struct stat dst {};
  // A missing destination, or a link there, skips these checks: there is no file to protect, and
  // the rename replaces the link itself.
  if (::fstatat(to_folder.descriptor(), to_name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(dst.st_mode)) {
    // Comparing device and inode also catches the same file reached by another spelling or by a
    // hard link, which comparing paths would miss.
    if (st.st_dev == dst.st_dev && st.st_ino == dst.st_ino) {
      return make_error(text::lit("Um arquivo não pode ser copiado sobre si mesmo: ") + to.string(), error_code::access_denied);
    }
    if (S_ISDIR(dst.st_mode)) return make_error(text::lit("O destino é uma pasta: ") + to.string(), error_code::access_denied);
    if (!(dst.st_mode & S_IWUSR)) return make_error(text::lit("Acesso negado (somente leitura): ") + to.string(), error_code::access_denied);
    if (in_use(to)) return make_error(text::lit("Arquivo em uso: ") + to.string(), error_code::in_use);
  }

  const int at = to_folder.descriptor();
  // For "A.DBF" in process 4321 this gives "A.DBF.~4321~". It lies in the destination's folder
  // because a rename replaces a file in one step only within one file system.
  const std::string temporary = to_name + ".~" + std::to_string(::getpid()) + "~";  // interrupted_copy() knows the form
  // O_EXCL refuses anything already there, links included, and mode 0600 keeps the unfinished copy
  // to its owner until the source's mode is set at the end.
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int out = ::openat(at, temporary.c_str(), kCreate, 0600);
  if (out < 0 && errno == EEXIST) {  // left by a run of an earlier process with this number
    ::unlinkat(at, temporary.c_str(), 0);
    out = ::openat(at, temporary.c_str(), kCreate, 0600);
  }
  if (out < 0) return from_errno(errno, to.string());
  // The error number is passed in by value because close() and unlinkat() may overwrite errno
  // before the message is built.
  auto fail = [&](int err) {
    ::close(out);
    ::unlinkat(at, temporary.c_str(), 0);
    return from_errno(err, to.string());
  };
  off_t offset = 0;
  while (offset < st.st_size) {
    // The call advances offset itself, while the output moves by its own file position. The
    // fallback keeps both in step too, so the loop can change method in the middle of a file
    // without losing or repeating bytes.
    auto n = ::copy_file_range(source->descriptor(), &offset, out, nullptr,
                               static_cast<std::size_t>(st.st_size - offset), 0);
    if (n > 0) continue;
    // Zero means the end of the source, which may have shrunk since its size was read; the copy
    // then ends with what there was.
    if (n == 0) break;
    if (errno == EINTR) continue;
    // These four mean that this pair of files or this kernel cannot copy ranges; any other error,
    // such as a full disk, is real and ends the copy.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(errno);
    // Fallback for file systems that cannot copy ranges.
    char buffer[1 << 16];
    auto r = ::pread(source->descriptor(), buffer, sizeof buffer, offset);
    if (r < 0) { if (errno == EINTR) continue; return fail(errno); }
    if (r == 0) break;
    // write() may take fewer bytes than asked, so the rest of the block is offered again until all
    // r bytes are out; offset moves on only after that.
    for (ssize_t done = 0; done < r;) {
      auto w = ::write(out, buffer + done, static_cast<std::size_t>(r - done));
      if (w < 0) { if (errno == EINTR) continue; return fail(errno); }
      done += w;
    }
    offset += r;
  }
  // Windows copies keep the attributes and the last-write time of the source.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  // The times are set after the last write, since a write would change them again. With
  // Flush::each_copy the data reaches the disk before the rename, so a crash cannot leave the
  // final name on a file whose content was never stored.
  if (::futimens(out, times) != 0 || ::fchmod(out, st.st_mode & 07777) != 0 ||
      (flush == Flush::each_copy && ::fdatasync(out) != 0)) {
    return fail(errno);
  }
  auto marks = marks_of(source->descriptor());
  if (!marks.empty()) ::fsetxattr(out, kMarksAttribute, marks.data(), marks.size(), 0);
  // close() can report a write error that was held back. The descriptor is gone even then, so from
  // here on the cleanup is written out instead of calling fail(), which would close it a second
  // time.
  if (::close(out) != 0) {
    int err = errno;
    ::unlinkat(at, temporary.c_str(), 0);
    return from_errno(err, to.string());
  }
  if (::renameat(at, temporary.c_str(), at, to_name.c_str()) != 0) {
    int err = errno;
    ::unlinkat(at, temporary.c_str(), 0);
    return from_errno(err, to.string());
  }
  return {};
}

DateTime local_time(const struct timespec& t) {
  struct tm parts {};
  ::localtime_r(&t.tv_sec, &parts);
  // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  // Nanoseconds are cut, not rounded, to milliseconds: 987654321 gives 987. Parts that make no
  // valid date give an empty DateTime.
  auto dt = DateTime::from_parts(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                                 parts.tm_min, parts.tm_sec, static_cast<int>(t.tv_nsec / 1000000));
  return dt ? *dt : DateTime();
}

// The folder part resolved to a host folder (the current folder when there is none).
Result<fs::path> resolve_folder(const PathView& view, std::string_view folder) {
  if (folder.empty()) return view.current_host();
  return view.resolve(folder);
}

Result<fs::path> resolve_file(const PathView& view, std::string_view path) {
  // A blank name is an error here, whereas resolve_folder() takes an empty one as the current
  // folder.
  if (text::trim(path).empty()) return make_error(text::lit("Nome de arquivo vazio"), error_code::not_found);
  return view.resolve(text::trim(path));
}

// The names of a folder read once for a batch of copies into it, answering as find_ignoring_case
// does: the exact name when it is there, else the least name that differs from it only in case.
class TargetNames {
 public:
  explicit TargetNames(const fs::path& folder) {
    std::error_code ec;
    // Errors go to ec and end the loop without a throw, so a folder that cannot be read leaves the
    // list empty or partial and later lookups simply find less.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) add(it->path().filename().string());
  }
  std::optional<std::string> find(const std::string& host_name) const {
    auto it = by_upper_.find(key(host_name));
    if (it == by_upper_.end()) return std::nullopt;
    // The sets are ordered and never empty, so begin() is the least spelling. With "A.TXT" and
    // "a.txt" present, "A.txt" finds "A.TXT", while "a.txt" finds itself.
    return it->second.contains(host_name) ? host_name : *it->second.begin();
  }
  void add(const std::string& host_name) { by_upper_[key(host_name)].insert(host_name); }

 private:
  static std::string key(const std::string& host_name) { return text::upper(host_name_text(host_name)); }
  // Upper-case shown name to every host spelling of it, since the host may hold names that differ
  // only in case.
  std::unordered_map<std::string, std::set<std::string>> by_upper_;
};

// Each option only lifts an exclusion, so a hidden folder needs both hidden and folders; read-only
// never excludes an entry.
bool matches_options(std::uint32_t attributes, const ListOptions& options) {
  if ((attributes & attribute::hidden) && !options.hidden) return false;
  if ((attributes & attribute::system) && !options.system) return false;
  if ((attributes & attribute::directory) && !options.folders) return false;
  return true;
}

}  // namespace

namespace host {

// Follows the same rules as attributes_at(), but for a path whose status the caller has already
// read.
std::uint32_t attributes_of(const fs::path& file, const fs::file_status& status) {
  std::uint32_t a = 0;
  if (fs::is_directory(status)) a |= attribute::directory; else a |= attribute::archive;
  // Only the owner's write bit counts; a file that only its group may write is read-only here, and
  // set_attributes() changes the same bit.
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) a |= attribute::read_only;
  auto name = file.filename().string();
  if (!name.empty() && name[0] == '.') a |= attribute::hidden;
  for (char c : marks_of(file)) {
    if (c == 'H') a |= attribute::hidden;
    if (c == 'S') a |= attribute::system;
  }
  return a;
}

// Takes host paths as they are, with links followed and no search for another spelling. The
// destination has to name the file: copy_at() refuses a folder.
Result<void> copy_file(const fs::path& from, const fs::path& to) {
  auto from_folder = open_host_folder(from.parent_path());
  if (!from_folder) return from_folder.error();
  auto to_folder = open_host_folder(to.parent_path());
  if (!to_folder) return to_folder.error();
  return copy_at(*from_folder, from.filename().string(), *to_folder, to.filename().string());
}

Result<void> erase(const fs::path& file, bool force) {
  auto folder = open_host_folder(file.parent_path());
  if (!folder) return folder.error();
  return erase_at(*folder, file.filename().string(), force);
}

}  // namespace host

bool exists(const PathView& view, std::string_view path) {
  auto [folder, name] = split_last(text::trim(path));
  // A path that ends in a separator, such as "TEMP\", has no file name and so is no existing file.
  if (name.empty()) return false;
  if (text::has_wildcards(name)) {
    // Hidden and system files count as existing here, though an ordinary listing may leave them
    // out.
    ListOptions all{true, true, false};
    return !list(view, path, all).empty();
  }
  auto file = resolve_file(view, path);
  std::error_code ec;
  return file && fs::is_regular_file(*file, ec);
}

bool folder_exists(const PathView& view, std::string_view path) {
  auto folder = resolve_file(view, path);
  std::error_code ec;
  return folder && fs::is_directory(*folder, ec);
}

// Failures to resolve or open the folder give an empty list, so a caller cannot tell a missing
// folder from one without matches.
std::vector<FileEntry> list(const PathView& view, std::string_view pattern, ListOptions options) {
  std::vector<FileEntry> out;
  auto trimmed = text::trim(pattern);
  auto [folder_part, name] = split_last(trimmed);
  std::string mask(name);
  fs::path folder;
  // A plain name that is a folder lists its contents: "TEMP" becomes folder TEMP with mask "*.*".
  // Otherwise the last part is the mask, so "TEMP\A.TXT" gives at most the entries that match
  // A.TXT.
  if (!text::has_wildcards(name) && folder_exists(view, trimmed)) {
    auto f = view.resolve(trimmed);
    if (!f) return out;
    folder = *f, mask = "*.*";
  } else {
    auto f = resolve_folder(view, folder_part);
    if (!f) return out;
    folder = *f;
  }
  // An empty pattern arrives here with an empty mask and lists the whole current folder.
  if (mask.empty()) mask = "*.*";
  auto opened = open_folder(view, folder);
  if (!opened) return out;
  // closedir() closes the descriptor it was given, so the walk gets a duplicate and the opened
  // folder stays usable for fstatat(). If fdopendir() fails it has not taken the duplicate over,
  // which must then be closed by hand.
  int walk = ::dup(opened->descriptor());
  DIR* dir = walk >= 0 ? ::fdopendir(walk) : nullptr;
  if (!dir) {
    if (walk >= 0) ::close(walk);
    return out;
  }
  while (const dirent* d = ::readdir(dir)) {
    std::string entry_name = d->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    std::string shown = host_name_text(entry_name);
    // The mask is matched against the converted name, while the entry keeps the host name as well,
    // because calls on the folder's descriptor need the exact host spelling.
    if (!text::wildcard_match(mask, shown)) continue;
    struct stat st {};
    // The entry may have vanished since readdir() gave it, or be a followed link that leads
    // nowhere; it is left out without ending the listing.
    if (::fstatat(opened->descriptor(), entry_name.c_str(), &st, stat_flags(*opened)) != 0) continue;
    // Sockets, pipes and devices have no counterpart among the attributes and are left out.
    if (!(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) continue;
    auto attrs = attributes_at(*opened, entry_name, st);
    if (!matches_options(attrs, options)) continue;
    out.push_back(FileEntry{shown, entry_name, static_cast<std::uint64_t>(st.st_size), local_time(st.st_mtim), attrs});
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const FileEntry& a, const FileEntry& b) {
    auto ua = text::upper(a.name), ub = text::upper(b.name);
    // Names equal but for case are ordered by their exact spelling, so the result does not depend
    // on the order the file system returns: "b.txt", "a.txt", "A.txt" become "A.txt", "a.txt",
    // "b.txt".
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return out;
}

// With wildcards the destination must be an existing folder, and the first failure ends the run,
// leaving the files copied so far in place. A plain name may be copied to a folder or to a file
// name in an existing one.
Result<void> copy_file(const PathView& view, std::string_view from, std::string_view to, Flush flush) {
  auto [from_folder, from_name] = split_last(text::trim(from));
  auto target = resolve_file(view, to);
  if (!target) return target.error();
  std::error_code ec;
  if (text::has_wildcards(from_name)) {
    if (!fs::is_directory(*target, ec)) return make_error(text::lit("O destino não é uma pasta: ") + std::string(to), error_code::path_not_found);
    auto matches = list(view, from);
    if (matches.empty()) return make_error(text::lit("Arquivo não encontrado: ") + std::string(from), error_code::not_found);
    auto folder = resolve_folder(view, from_folder);
    if (!folder) return folder.error();
    auto source_folder = open_folder(view, *folder);
    if (!source_folder) return source_folder.error();
    auto target_folder = open_folder(view, *target);
    if (!target_folder) return target_folder.error();
    for (const auto& m : matches) {
      // An existing file keeps its spelling: "Data.txt" copied where "DATA.TXT" lies replaces that
      // file instead of putting a second one beside it.
      auto existing = find_ignoring_case(target_folder->host(), m.name);
      if (auto r = copy_at(*source_folder, m.host_name, *target_folder, existing ? *existing : m.host_name, flush); !r) return r;
    }
    return {};
  }
  auto source = resolve_file(view, from);
  if (!source) return source.error();
  if (!fs::is_regular_file(*source, ec)) return make_error(text::lit("Arquivo não encontrado: ") + std::string(from), error_code::not_found);
  fs::path destination = *target;
  // A folder as destination receives the file under the source's own name, or under the spelling
  // that already exists there.
  if (fs::is_directory(destination, ec)) {
    auto existing = find_ignoring_case(destination, host_name_text(source->filename().string()));
    destination /= existing ? *existing : source->filename().string();
  } else if (!fs::is_directory(destination.parent_path(), ec)) {
    return make_error(text::lit("Pasta inexistente: ") + std::string(to), error_code::path_not_found);
  }
  auto from_in = open_parent(view, *source);
  if (!from_in) return from_in.error();
  auto to_in = open_parent(view, destination);
  if (!to_in) return to_in.error();
  return copy_at(from_in->folder, from_in->name, to_in->folder, to_in->name, flush);
}

// Returns one result per entry, in the order of the entries. Unlike a wildcard copy_file(), a
// failed file does not stop the ones after it.
std::vector<Result<void>> copy_into(const PathView& view, std::string_view from_folder, const std::vector<FileEntry>& entries,
                                    std::string_view to_folder, Flush flush) {
  std::vector<Result<void>> out;
  out.reserve(entries.size());
  // Used before the first copy, while out is still empty, so each entry receives the same error
  // and the result keeps the length of the input.
  auto fail_all = [&](const Error& error) {
    while (out.size() < entries.size()) out.emplace_back(error);
    return out;
  };
  auto source = resolve_folder(view, text::trim(from_folder));
  if (!source) return fail_all(source.error());
  auto target = resolve_folder(view, text::trim(to_folder));
  if (!target) return fail_all(target.error());
  std::error_code ec;
  if (!fs::is_directory(*target, ec))
    return fail_all(make_error(text::lit("Pasta inexistente: ") + std::string(to_folder), error_code::path_not_found));
  auto source_folder = open_folder(view, *source);
  if (!source_folder) return fail_all(source_folder.error());
  auto target_folder = open_folder(view, *target);
  if (!target_folder) return fail_all(target_folder.error());
  // The folder is read once for the whole batch instead of being searched again for each file; the
  // loop must therefore add the names it creates.
  TargetNames names(target_folder->host());
  std::string from_prefix(text::trim(from_folder)), to_prefix(text::trim(to_folder));
  // "TEMP" becomes "TEMP\", but "C:" stays as it is, since "C:\" would mean the root and not the
  // drive's current folder. An empty prefix also stays, for the current folder.
  if (!from_prefix.empty() && from_prefix.back() != '\\' && from_prefix.back() != ':') from_prefix += '\\';
  if (!to_prefix.empty() && to_prefix.back() != '\\' && to_prefix.back() != ':') to_prefix += '\\';
  for (const auto& entry : entries) {
    const std::string to_name = names.find(entry.host_name).value_or(entry.host_name);
    struct stat st {};
    // Flags of 0 follow links, so a link to a folder counts as a folder too.
    if (::fstatat(target_folder->descriptor(), to_name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
      // A folder of that name receives the file, as a single copy to it does.
      out.push_back(copy_file(view, from_prefix + entry.name, to_prefix + entry.name, flush));
      continue;
    }
    auto copied = copy_at(*source_folder, entry.host_name, *target_folder, to_name, flush);
    // A later entry that differs only in case must find this file: after "a.txt", an entry "A.TXT"
    // replaces it, as it would in a run of single copies.
    if (copied) names.add(to_name);
    out.push_back(std::move(copied));
  }
  return out;
}

// Syncs each file system once however many folders lie on it: three folders on two devices cost
// two syncfs() calls. The first failure ends the run.
Result<void> flush_file_systems(const PathView& view, const std::vector<std::string>& folders) {
  std::vector<dev_t> flushed;
  for (const auto& name : folders) {
    auto host = resolve_folder(view, name);
    auto folder = host ? open_folder(view, *host) : Result<Folder>(host.error());
    if (!folder) continue;  // a folder that is not there holds no copies
    struct stat st {};
    if (::fstat(folder->descriptor(), &st) != 0) return from_errno(errno, host->string());
    if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) continue;
    if (::syncfs(folder->descriptor()) != 0) return from_errno(errno, host->string());
    // Recorded only after syncfs() succeeded, so the list holds nothing but devices that are
    // really done.
    flushed.push_back(st.st_dev);
  }
  return {};
}

// A plain name gives 1 or the error. A pattern gives the number of files erased, 0 when nothing
// matched, and an error only when files failed and none could be erased.
Result<int> erase(const PathView& view, std::string_view name_or_pattern, EraseOptions options) {
  auto [folder_part, name] = split_last(text::trim(name_or_pattern));
  if (!text::has_wildcards(name)) {
    auto file = resolve_file(view, name_or_pattern);
    if (!file) return file.error();
    auto in = open_parent(view, *file);
    if (!in) return in.error();
    if (auto r = erase_at(in->folder, in->name, options.force); !r) return r.error();
    return 1;
  }
  auto folder = resolve_folder(view, folder_part);
  if (!folder) return folder.error();
  auto opened = open_folder(view, *folder);
  if (!opened) return opened.error();
  const auto entries = list(view, name_or_pattern, ListOptions{options.hidden, options.system, false});
  // Each file is erased on its own (the folder's lock is held only for the name); a long list is
  // shared among threads, since freeing large files' blocks keeps one thread waiting on the disk.
  constexpr std::size_t kFilesPerWorker = 64;
  // hardware_concurrency() may return 0 when the count is unknown, hence the minimum of one.
  std::size_t workers = options.workers == 0 ? std::max(1u, std::thread::hardware_concurrency()) : options.workers;
  // The list's length limits the threads: 63 entries give 63 / 64 + 1 = 1, so no thread is
  // started, and 200 give at most 4.
  workers = std::min(workers, entries.size() / kFilesPerWorker + 1);
  // One slot per entry. Each index is handed to a single worker, so the slots need no lock, and
  // they are read only after the joins.
  std::vector<std::optional<Error>> failures(entries.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add() hands out each index once; a worker stops when it draws a number past the end.
    for (std::size_t i; (i = next.fetch_add(1)) < entries.size();)
      if (auto r = erase_at(*opened, entries[i].host_name, options.force); !r) failures[i] = r.error();
  };
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread is itself a worker, through the call of work() below.
  for (std::size_t w = 1; w < workers; ++w) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // a thread the system refuses: the ones running and this one do the rest
    }
  }
  work();
  // All threads must have ended before the failures are counted, and before the locals they refer
  // to go out of scope.
  for (auto& t : threads) t.join();
  int erased = 0;
  std::optional<Error> first_failure;
  for (auto& failure : failures) {
    if (!failure) ++erased;
    else if (!first_failure) first_failure = std::move(failure);
  }
  if (erased == 0 && first_failure) return *first_failure;
  return erased;
}

Result<void> rename_file(const PathView& view, std::string_view from, std::string_view to) {
  auto source = resolve_file(view, from);
  if (!source) return source.error();
  auto target = resolve_file(view, to);
  if (!target) return target.error();
  auto from_in = open_parent(view, *source);
  if (!from_in) return from_in.error();
  auto to_in = open_parent(view, *target);
  if (!to_in) return to_in.error();
  struct stat src {}, dst {};
  int flags = stat_flags(from_in->folder);
  if (::fstatat(from_in->folder.descriptor(), from_in->name.c_str(), &src, flags) != 0)
    return make_error(text::lit("Arquivo não encontrado: ") + std::string(from), error_code::not_found);
  // renameat() would silently replace an existing target, so it is refused beforehand. A target
  // with the source's own device and inode is the same file, not another one in the way.
  if (::fstatat(to_in->folder.descriptor(), to_in->name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0 &&
      !(src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)) {
    return make_error(text::lit("O arquivo já existe: ") + std::string(to), error_code::access_denied);
  }
  // Only regular files are asked about; folders and links go on to the rename.
  if (S_ISREG(src.st_mode) && held_open(*source)) {
    return make_error(text::lit("Arquivo em uso: ") + std::string(from), error_code::in_use);
  }
  if (::renameat(from_in->folder.descriptor(), from_in->name.c_str(), to_in->folder.descriptor(), to_in->name.c_str()) == 0)
    return {};
  // EXDEV means the two folders lie on different file systems, where the file has to be copied and
  // then erased. A folder cannot move this way, as copy_at() takes only regular files.
  if (errno != EXDEV) return from_errno(errno, std::string(from));
  if (auto r = copy_at(from_in->folder, from_in->name, to_in->folder, to_in->name); !r) return r;
  // Runs only after the copy succeeded, so a failure never costs the source. force is set because
  // a rename would move a read-only file too.
  return erase_at(from_in->folder, from_in->name, true);
}

Result<void> make_folder(const PathView& view, std::string_view path) {
  auto folder = resolve_file(view, path);
  if (!folder) return folder.error();
  auto made = open_folder(view, *folder, true);
  if (!made) return made.error();
  return {};
}

Result<void> remove_folder(const PathView& view, std::string_view path) {
  auto folder = resolve_file(view, path);
  if (!folder) return folder.error();
  auto in = open_parent(view, *folder);
  if (!in) return in.error();
  // AT_REMOVEDIR makes this an rmdir(): a folder that still has entries is refused and nothing in
  // it is touched.
  if (::unlinkat(in->folder.descriptor(), in->name.c_str(), AT_REMOVEDIR) != 0) return from_errno(errno, std::string(path));
  return {};
}

Result<std::uint64_t> file_size(const PathView& view, std::string_view path) {
  auto file = resolve_file(view, path);
  if (!file) return file.error();
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0) return from_errno(errno, std::string(path));
  return static_cast<std::uint64_t>(st.st_size);
}

Result<DateTime> last_write(const PathView& view, std::string_view path) {
  auto file = resolve_file(view, path);
  if (!file) return file.error();
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0) return from_errno(errno, std::string(path));
  return local_time(st.st_mtim);
}

Result<std::uint32_t> get_attributes(const PathView& view, std::string_view path) {
  auto file = resolve_file(view, path);
  if (!file) return file.error();
  std::error_code ec;
  auto status = fs::status(*file, ec);
  // Any failure to read the status, a denied one included, is reported as not found.
  if (ec || !fs::exists(status)) return make_error(text::lit("Arquivo não encontrado: ") + std::string(path), error_code::not_found);
  return host::attributes_of(*file, status);
}

// Sets read-only, hidden and system to exactly what the value says, clearing those it lacks. Other
// bits, such as directory and archive, are ignored, so a value from get_attributes() can be passed
// back.
Result<void> set_attributes(const PathView& view, std::string_view path, std::uint32_t attributes) {
  auto file = resolve_file(view, path);
  if (!file) return file.error();
  auto in = open_parent(view, *file);
  if (!in) return in.error();
  // Changed through a descriptor of the file itself: a link put in its place is not followed.
  int fd = ::openat(in->folder.descriptor(), in->name.c_str(),
                    O_PATH | O_CLOEXEC | (in->folder.follows_links() ? 0 : O_NOFOLLOW));
  if (fd < 0) return from_errno(errno, std::string(path));
  // Closes the descriptor on every return below.
  struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return from_errno(errno, std::string(path));
  if (S_ISLNK(st.st_mode)) return make_error(text::lit("Link simbólico: ") + std::string(path), error_code::access_denied);
  // A descriptor opened with O_PATH is refused by fchmod() and fsetxattr(), so the changes go
  // through its /proc path, which leads to the same file whatever its name now points to.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  mode_t mode = st.st_mode & 07777;
  // Only the owner's write bit changes: 0664 becomes 0464 when read-only is set, and 0664 again
  // when it is cleared.
  mode = (attributes & attribute::read_only) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  if (mode != (st.st_mode & 07777) && ::chmod(self.c_str(), mode) != 0) return from_errno(errno, std::string(path));

  std::string marks;
  // A leading dot already reads as hidden, so no H is stored for such a name.
  bool dot_name = file->filename().string().starts_with('.');
  if ((attributes & attribute::hidden) && !dot_name) marks += 'H';
  if (attributes & attribute::system) marks += 'S';
  // The letters are always built with H before S, so equal marks compare equal as text and the
  // file is not written to needlessly.
  if (marks == marks_of(fs::path(self))) return {};
  int rc = marks.empty() ? ::removexattr(self.c_str(), kMarksAttribute)
                         : ::setxattr(self.c_str(), kMarksAttribute, marks.data(), marks.size(), 0);
  // ENODATA on removal means the attribute is already gone, which is the result wanted.
  if (rc != 0 && !(marks.empty() && errno == ENODATA)) return from_errno(errno, std::string(path));
  return {};
}

Result<bool> read_only(const PathView& view, std::string_view path) {
  auto a = get_attributes(view, path);
  if (!a) return a.error();
  return (*a & attribute::read_only) != 0;
}

Result<void> set_read_only(const PathView& view, std::string_view path, bool on) {
  auto a = get_attributes(view, path);
  if (!a) return a.error();
  // The other attributes are passed along as they were read; giving only the read-only bit would
  // clear the hidden and system marks.
  return set_attributes(view, path, on ? (*a | attribute::read_only) : (*a & ~attribute::read_only));
}

Result<std::uint64_t> free_space(const PathView& view, std::string_view path) {
  auto trimmed = text::trim(path);
  auto target = trimmed.empty() ? Result<fs::path>(view.current_host()) : view.resolve(trimmed);
  if (!target) return target.error();
  // The drive holds the path even when its last folders do not exist yet.
  fs::path probe = *target;
  std::error_code ec;
  while (!fs::exists(probe, ec) && probe.has_parent_path() && probe != probe.parent_path()) probe = probe.parent_path();
  struct statvfs vfs {};
  if (::statvfs(probe.c_str(), &vfs) != 0) return from_errno(errno, std::string(path));
  // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
  // of f_frsize: 1000 blocks of 4096 give 4096000 bytes.
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// Recognises a temporary name of copy_at() whose process has ended. "A.DBF.~4321~" has its mark at
// 5, so the digits are the 12 - 5 - 3 = 4 characters from index 7, "4321".
bool interrupted_copy(std::string_view name) {
  if (name.size() < 4 || name.back() != '~') return false;
  auto mark = name.rfind(".~", name.size() - 2);
  // A mark at the very start leaves no destination name before it, so copy_at() cannot have made
  // it for a named file.
  if (mark == std::string_view::npos || mark == 0) return false;
  std::string_view digits = name.substr(mark + 2, name.size() - mark - 3);
  // At most nine digits, so the number fits both std::stol and a 32-bit process number; 999999999
  // is below 2147483647.
  if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // While a process with that number lives, the copy may still be under way, so the file does not
  // count as left over.
  return !process_alive(static_cast<pid_t>(std::stol(std::string(digits))));
}

}  // namespace keldora::platform::files
