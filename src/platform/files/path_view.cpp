#include "platform/files/path_view.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/text/text.h"

namespace keldora::platform::files {

PathView::PathView() {
  drives_['C'] = "/";
  std::error_code ec;
  host_ = fs::current_path(ec);
  if (ec) host_ = "/";
}

void PathView::map_drive(char letter, fs::path host_folder) {
  drives_[text::to_upper(letter)] = fs::weakly_canonical(host_folder);
}

void PathView::unmap_drive(char letter) { drives_.erase(text::to_upper(letter)); }

std::optional<fs::path> PathView::drive_root(char letter) const {
  auto it = drives_.find(text::to_upper(letter));
  if (it == drives_.end()) return std::nullopt;
  return it->second;
}

PathView::Parsed PathView::parse(std::string_view path) {
  Parsed p;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    p.drive = text::to_upper(path[0]);
    path.remove_prefix(2);
    p.rooted = true;  // "C:x" is taken as "C:\x": the suite never uses drive-relative paths
  }
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) p.rooted = true;
  std::string part;
  auto flush = [&] {
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (!p.parts.empty() && p.parts.back() != "..") p.parts.pop_back(); else if (!p.rooted) p.parts.push_back(part);
    } else {
      p.parts.push_back(part);
    }
    part.clear();
  };
  for (char c : path) {
    if (c == '\\' || c == '/') flush(); else part += c;
  }
  flush();
  return p;
}

std::string host_name_text(std::string_view host_name) {
  if (auto converted = text::from_utf8_exact(host_name)) return *converted;
  return std::string(host_name);
}

std::string host_name_of(std::string_view text) { return text::to_utf8(text); }

namespace {

// A folder's names as last listed, good while the folder is the same one with the same
// modification time.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  std::vector<std::string> names;
};

bool same_folder(const Listing& l, const struct stat& st) {
  return l.device == st.st_dev && l.inode == st.st_ino && l.modified.tv_sec == st.st_mtim.tv_sec &&
         l.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// File systems stamp a folder's changes with a coarse clock (two seconds on FAT): a folder
// changed this recently may change again under the same time, so it is listed afresh each time.
// The disk file systems of this host stamp nanoseconds from the kernel's tick (10 ms at most),
// so there a folder left alone for a tenth of a second is settled.
constexpr long long kSettledNanoseconds = 3'000'000'000LL;
constexpr long long kSettledNanosecondsFineStamps = 100'000'000LL;

bool stamps_finely(const fs::path& folder) {
  struct statfs fs_info {};
  if (::statfs(folder.c_str(), &fs_info) != 0) return false;
  switch (static_cast<unsigned long>(fs_info.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
      return true;
    default:
      return false;
  }
}

long long nanoseconds(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }
constexpr std::size_t kMostFolders = 512;

std::mutex listings_mutex;
std::unordered_map<std::string, Listing> listings;

std::vector<std::string> list_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

// The names of a folder, listed once and kept while its modification time stands, so that
// looking up a missing name does not read the whole folder each time.
std::vector<std::string> names_in(const fs::path& folder) {
  struct stat before {};
  if (::stat(folder.c_str(), &before) != 0 || !S_ISDIR(before.st_mode)) return {};
  const std::string key = folder.string();
  {
    std::lock_guard lock(listings_mutex);
    if (auto it = listings.find(key); it != listings.end() && same_folder(it->second, before)) return it->second.names;
  }
  struct timespec started {};
  ::clock_gettime(CLOCK_REALTIME, &started);
  Listing listing{before.st_dev, before.st_ino, before.st_mtim, list_names(folder)};
  struct stat after {};
  bool settled = ::stat(folder.c_str(), &after) == 0 && same_folder(listing, after) &&
                 nanoseconds(after.st_mtim) +
                         (stamps_finely(folder) ? kSettledNanosecondsFineStamps : kSettledNanoseconds) <
                     nanoseconds(started);
  if (settled) {
    std::lock_guard lock(listings_mutex);
    if (listings.size() >= kMostFolders) listings.clear();
    listings[key] = listing;
  }
  return std::move(listing.names);
}

}  // namespace

std::optional<std::string> find_ignoring_case(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  const std::string utf8 = host_name_of(name);
  if (fs::exists(folder / utf8, ec)) return utf8;
  if (fs::exists(folder / std::string(name), ec) && host_name_text(name) == name) return std::string(name);
  std::optional<std::string> best;
  for (const auto& entry : names_in(folder))
    if (text::iequals(host_name_text(entry), name) && (!best || entry < *best)) best = entry;
  return best;
}

// The drive whose folder holds a host path (the longest root that does), and that root.
std::pair<char, fs::path> PathView::holding_drive(const fs::path& host) const {
  char best_drive = 0;
  std::string best_root;
  auto h = host.lexically_normal().string();
  for (const auto& [letter, root] : drives_) {
    auto r = root.lexically_normal().string();
    if (!r.empty() && r.back() == '/' && r.size() > 1) r.pop_back();
    bool inside = h == r || (h.size() > r.size() && h.compare(0, r.size(), r) == 0 &&
                             (r == "/" || h[r.size()] == '/'));
    if (inside && (best_drive == 0 || r.size() > best_root.size())) best_drive = letter, best_root = r;
  }
  return {best_drive, best_root};
}

fs::path PathView::root_of(const fs::path& host) const {
  auto [letter, root] = holding_drive(host);
  return letter ? root : fs::path("/");
}

Result<fs::path> PathView::resolve(std::string_view path) const {
  Parsed p = parse(path);
  char drive = p.drive ? p.drive : drive_;
  fs::path base;
  // How many folders ".." may climb: as on Windows, it stops at the root of the drive.
  std::size_t depth = 0;
  if (p.rooted) {
    auto root = drive_root(drive);
    if (!root) return make_error(std::string("Unidade ") + drive + ": inexistente", 15);
    base = *root;
  } else {
    base = host_;
    auto [letter, root] = holding_drive(host_);
    for (const auto& part : (letter ? host_.lexically_normal().lexically_relative(root) : host_.relative_path()))
      if (!part.empty() && part != ".") ++depth;
  }
  bool existing = true;
  for (const auto& part : p.parts) {
    if (part == "..") {
      if (depth > 0) base = base.parent_path(), --depth;
      continue;
    }
    ++depth;
    if (existing) {
      if (auto found = find_ignoring_case(base, part)) {
        base /= *found;
        continue;
      }
      existing = false;
    }
    base /= host_name_of(part);
  }
  return base;
}

std::string PathView::to_windows(const fs::path& host) const {
  auto [drive, root] = holding_drive(host);
  auto h = host.lexically_normal().string();
  std::string rest;
  if (drive) {
    rest = h.substr(root.string().size() == 1 ? 1 : root.string().size());
  } else {
    drive = 'C';
    rest = h;
  }
  std::string shown;
  for (const auto& part : fs::path(rest)) {
    if (part == "/") continue;
    shown += '\\' + host_name_text(part.string());
  }
  rest = shown;
  if (rest.empty() || rest[0] != '\\') rest.insert(0, 1, '\\');
  return std::string(1, drive) + ":" + rest;
}

std::string PathView::current() const {
  auto w = to_windows(host_);
  if (w.back() != '\\') w += '\\';
  return w;
}

Result<void> PathView::change_folder(std::string_view path) {
  auto target = resolve(path);
  if (!target) return target.error();
  std::error_code ec;
  if (!fs::is_directory(*target, ec)) return make_error(text::lit("Pasta inexistente: ") + std::string(path), 1961);
  host_ = target->lexically_normal();
  if (!host_.has_filename() && host_ != "/") host_ = host_.parent_path();
  drive_ = to_windows(host_)[0];
  return {};
}

}  // namespace keldora::platform::files
