/*
 * Carries out the installation's copies, erasures and attribute changes on Windows-style paths,
 * leaving name matching and the copying itself to the files layer. The pattern copies list the
 * matches and pass them to copy_listed, which drops unsuitable names and copies the rest as one
 * batch. Many helpers reduce a failure to zero, false or null, so a caller that needs the reason
 * has to use copy_matching or copy_listed. Nothing is kept between calls.
 */
#include "updater/install/file_rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/files/file_ops.h"
#include "platform/files/folder.h"
#include "platform/files/share.h"
#include "platform/session/unique_name.h"
#include "platform/text/text.h"

namespace keldora::updater::install {

namespace files = platform::files;
namespace text = platform::text;

std::string with_backslash(std::string_view folder) {
  std::string f(folder);
  if (!f.empty() && f.back() != '\\' && f.back() != '/') f += '\\';
  return f;
}

std::string folder_of(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  // In "TEMP\*.dbf" the last separator is at index 4, so the first five characters, "TEMP\", are
  // returned. A bare name gives "", the current folder.
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

namespace {

// On this host a file name may hold a backslash; such a name (from a hostile package) would
// name another folder once glued to a Windows path, so it is never copied.
bool plain_name(std::string_view name) { return name.find_first_of("\\/:") == std::string_view::npos; }

}  // namespace

platform::Result<int> copy_matching(const PathView& paths, std::string_view pattern, std::string_view destination) {
  // Hidden and system files are listed too, so they are copied along with the others.
  return copy_listed(paths, folder_of(pattern), files::list(paths, pattern, {.hidden = true, .system = true}), destination);
}

platform::Result<int> copy_listed(const PathView& paths, std::string_view from_folder, std::vector<files::FileEntry> entries,
                                  std::string_view destination) {
  std::string to_folder = with_backslash(destination);
  std::erase_if(entries, [](const files::FileEntry& entry) { return !plain_name(entry.name); });
  if (entries.empty()) return 0;
  int copied = 0;
  std::optional<platform::Error> first;
  for (auto& r : files::copy_into(paths, from_folder, entries, to_folder, files::Flush::by_caller)) {
    if (r) ++copied;
    else if (!first) first = r.error();
  }
  // An error is returned only when no file was copied. If three of five succeed the result is 3
  // and the first error is dropped; an empty list counts as success with 0.
  if (copied == 0 && first) return *first;
  return copied;
}

int copy_matching_quietly(const PathView& paths, std::string_view pattern, std::string_view destination) {
  auto r = copy_matching(paths, pattern, destination);
  // Zero can mean either no match or a failure; the caller cannot tell which.
  return r ? *r : 0;
}

int copy_renaming_base(const PathView& paths, std::string_view pattern, std::string_view new_base) {
  std::string from_folder = folder_of(pattern);
  int copied = 0;
  for (const auto& entry : files::list(paths, pattern, {.hidden = true, .system = true})) {
    if (!plain_name(entry.name)) continue;
    // The extension starts at the last dot, so "RELRECIBO1A_PADRAO.FRX" with base "RELBACK"
    // becomes "RELBACK.FRX" in the same folder. Matches that share an extension go to the same
    // target name.
    std::size_t dot = entry.name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : entry.name.substr(dot);
    if (files::copy_file(paths, from_folder + entry.name, from_folder + std::string(new_base) + extension,
                         files::Flush::by_caller))
      ++copied;
  }
  return copied;
}

int erase_matching(const PathView& paths, std::string_view pattern, bool force) {
  auto r = files::erase(paths, pattern, {.force = force, .hidden = true, .system = true});
  return r ? *r : 0;
}

bool erase_one(const PathView& paths, std::string_view file) { return files::erase(paths, file).ok(); }

void erase_interrupted_copies(const PathView& paths, std::string_view folder) {
  std::string prefix(folder);
  if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
  for (const auto& f : files::list(paths, prefix + "*.*", {.hidden = true, .system = true})) {
    std::string_view name = f.name;
    // Ten characters of unique name plus ".tmp" make 14, the form of the temporaries that
    // replace_file and create_replacing use. Both tests must hold, so another program's .tmp file
    // is not taken by its extension alone. Erasing is forced because replace_file gives its
    // temporary the final mode before the rename, which may be read-only.
    bool executable_copy = name.size() == 14 && text::iequals(name.substr(10), ".tmp") &&
                           platform::is_unique_name(name.substr(0, 10));
    if (executable_copy || files::interrupted_copy(f.name))
      (void)files::erase(paths, prefix + f.name, {.force = true});
  }
}

// The rename happens before any content is written, so on success the old content is already gone
// and the caller fills an empty file. The caller owns the stream and must close it; flushing to
// the disk is also left to the caller.
std::FILE* create_replacing(const PathView& paths, std::string_view file) {
  auto host = paths.resolve(file);
  if (!host) return nullptr;
  auto folder = files::open_folder(paths, host->parent_path());
  if (!folder) return nullptr;
  // Made under a unique name and renamed over the old one: the rename replaces a link itself.
  const std::string temporary = platform::unique_name() + ".tmp";
  int fd = ::openat(folder->descriptor(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (::renameat(folder->descriptor(), temporary.c_str(), folder->descriptor(), host->filename().c_str()) != 0) {
    ::close(fd);
    ::unlinkat(folder->descriptor(), temporary.c_str(), 0);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  // When fdopen fails the descriptor still belongs to this function; on success fclose releases
  // it.
  if (!f) ::close(fd);
  return f;
}

bool has_file(const PathView& paths, std::string_view file) { return files::exists(paths, file); }

bool same_content(const PathView& paths, std::string_view a, std::string_view b) {
  auto first = files::open_file(paths, a, files::mode::read_shared);
  auto second = files::open_file(paths, b, files::mode::read_shared);
  if (!first || !second) return false;
  auto size = first->size();
  if (!size || !second->size() || *size != *second->size()) return false;
  std::vector<char> x(1 << 16), y(1 << 16);
  // Compares blocks of up to 64 KiB: with full reads, 150000 bytes take 65536, 65536 and 18928.
  // Unequal read lengths count as a difference, and a read of zero, as when a file shrinks
  // meanwhile, ends the loop instead of repeating forever. Two empty files skip it and are equal.
  for (std::uint64_t at = 0; at < *size;) {
    auto n = first->read_at(at, x.data(), x.size());
    auto m = second->read_at(at, y.data(), y.size());
    if (!n || !m || *n != *m || *n == 0 || std::memcmp(x.data(), y.data(), *n) != 0) return false;
    at += *n;
  }
  return true;
}

bool has_folder(const PathView& paths, std::string_view folder) { return files::folder_exists(paths, folder); }

bool create_folder(const PathView& paths, std::string_view folder) { return files::make_folder(paths, folder).ok(); }

bool atributoArquivo(const PathView& paths, std::string_view file) {
  auto attributes = files::get_attributes(paths, file);
  if (!attributes) return false;
  // A file that is already writable succeeds without its attributes being written.
  if (!(*attributes & files::attribute::read_only)) return true;
  return files::set_attributes(paths, file, *attributes & ~files::attribute::read_only).ok();
}

void atributo(const PathView& paths, std::string_view folder) {
  std::string prefix = with_backslash(folder);
  // A file whose flag cannot be cleared is passed over and the rest are still handled.
  for (const auto& entry : files::list(paths, prefix + "*.*"))
    if (entry.read_only()) atributoArquivo(paths, prefix + entry.name);
}

}  // namespace keldora::updater::install
