/*
 * Searches one tag of an index file by reading just the pages a walk touches. begin() ties the
 * object to a descriptor and a version, finds the tag's header through the directory tree, and
 * sets the key length, fill, root and hop budget that later page reads and steps rely on, so it
 * has to succeed before a walk starts. A page comes from the cache or else from the file under the
 * read lock, and a moved version or a malformed page ends the walk with a failure.
 */
#include "platform/tables/index_pages.h"

#include <sys/stat.h>

#include "platform/tables/file_io.h"
#include "platform/text/text.h"

namespace keldora::platform::tables {

namespace {

// The fill byte is not compared; begin() takes it from the tag held in memory.
bool same_definition(const IndexTag& file, const IndexTag& held) {
  return file.key_length == held.key_length && file.key_expr == held.key_expr && file.for_expr == held.for_expr &&
         file.descending == held.descending && file.unique == held.unique && file.candidate == held.candidate &&
         file.null_prefix == held.null_prefix;
}

}  // namespace

bool IndexPages::still_current() {
  char head[16];
  return read_exact(fd_, head, sizeof head, 0) && cdx_version(std::string_view(head, sizeof head)) == version_;
}

// The index file's read lock is byte 0, which writers hold while they write.
bool IndexPages::lock_and_check() {
  if (!wait_lock(fd_, 0, 1, LockKind::Read)) return false;
  if (still_current()) return true;
  // When the version has moved the lock is dropped here, so a false return leaves nothing locked.
  unlock(fd_, 0, 1);
  return false;
}

IndexPages::Batch::~Batch() {
  if (pages_.locked_) unlock(pages_.fd_, 0, 1);
  // The state is two plain flags, so Batches must not nest: the end of an inner one would drop the
  // lock and the mode of the outer.
  pages_.batched_ = pages_.locked_ = false;
}

bool IndexPages::read(std::uint32_t at, std::size_t size, std::string& out) {
  // Summed in 64 bits, so an offset near 4 GiB cannot wrap round and pass the check.
  if (std::uint64_t{at} + size > file_size_) return false;
  out.resize(size);
  if (batched_) {
    if (!locked_ && !(locked_ = lock_and_check())) return false;
    return read_exact(fd_, out.data(), size, at);
  }
  if (!lock_and_check()) return false;
  bool ok = read_exact(fd_, out.data(), size, at);
  unlock(fd_, 0, 1);
  return ok;
}

const CdxPage* IndexPages::page(std::uint32_t at) {
  if (auto it = pages_.find(at); it != pages_.end()) return it->second.key_length == key_length_ ? &it->second.page : nullptr;
  if (!cdx_page_in_file(at, file_size_) || !read(at, kCdxPage, buffer_)) return nullptr;
  auto parsed = parse_cdx_page(buffer_, key_length_, fill_);
  if (!parsed) return nullptr;
  // Clearing destroys pages handed out earlier, so a pointer from page() must not be used after a
  // later page() call.
  if (pages_.size() >= kMaxPages) pages_.clear();
  return &pages_.emplace(at, Parsed{key_length_, std::move(*parsed)}).first->second.page;
}

std::optional<std::uint32_t> IndexPages::find_tag_header(std::string_view name) {
  std::string header;
  if (!read(0, 1024, header)) return std::nullopt;
  if (static_cast<unsigned char>(header[12]) != 10 || header[13] != 0) return std::nullopt;  // names of 10 bytes
  // The directory is a small tree of tag names: its leaves are walked from the leftmost.
  std::uint32_t at = cdx_root(header);
  // The depth limit ends a descent through children that point back up the tree.
  for (int depth = 0;; ++depth) {
    const CdxPage* p = page(at);
    if (!p || depth > 32) return std::nullopt;
    if (p->leaf) break;
    if (p->children.empty()) return std::nullopt;
    at = p->children.front();
  }
  for (std::size_t hops = 0; at != kCdxNoPage && hops < 64; ++hops) {
    const CdxPage* p = page(at);
    if (!p || !p->leaf) return std::nullopt;
    for (const auto& e : p->entries)
      if (text::rtrim(e.key) == name) return e.recno;
    at = p->right;
  }
  return std::nullopt;
}

bool IndexPages::begin(int fd, std::uint32_t version, const IndexTag& tag) {
  // Puts the directory and header reads below under one lock, released on whichever return is
  // taken.
  Batch batch(*this);
  if (fd != fd_ || !known_ || version != version_) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    forget();
    fd_ = fd;
    version_ = version;
    file_size_ = static_cast<std::uint64_t>(st.st_size);
    known_ = true;
  }
  auto it = tags_.find(tag.name);
  if (it == tags_.end()) {
    // the directory's keys are 10 bytes filled with blanks
    key_length_ = 10;
    fill_ = ' ';
    auto header_at = find_tag_header(tag.name);
    if (!header_at || *header_at % kCdxPage != 0) return false;
    std::string header;
    if (!read(*header_at, 1024, header)) return false;
    auto definition = parse_tag_header(header);
    if (!definition) return false;
    it = tags_.emplace(tag.name, TagPlace{*header_at, std::move(*definition), cdx_root(header)}).first;
  }
  // Checked for a cached tag too, since the caller's definition may have changed while the file's
  // version stood.
  if (!same_definition(it->second.definition, tag)) return false;
  key_length_ = tag.key_length;
  fill_ = tag.fill;
  root_ = it->second.root;
  // A file of 8 pages gets 9 moves, shared by the steps taken until the next begin().
  hops_left_ = file_size_ / kCdxPage + 1;
  return true;
}

const IndexEntry* IndexPages::at(const Place& p) {
  if (p.page == kCdxNoPage) return nullptr;
  const CdxPage* pg = page(p.page);
  return pg && p.slot < pg->entries.size() ? &pg->entries[p.slot] : nullptr;
}

// Direction 0 stays put inside a leaf but carries a slot past the last entry on to the next leaf
// that has one, which first_not() needs when its descent ends at a leaf's edge.
bool IndexPages::step(Place& p, int direction) {
  if (p.page == kCdxNoPage) return true;  // before the first entry: a walk back ends there
  const CdxPage* pg = page(p.page);
  if (!pg || !pg->leaf) return false;
  if (direction < 0) {
    // The slot may equal the leaf's size, the place past the end: stepping back from slot 3 in a
    // leaf of 3 entries gives 2, its last one.
    if (p.slot > 0 && p.slot <= pg->entries.size()) {
      --p.slot;
      return true;
    }
    // to the last entry of the nearest leaf on the left that has one
    for (std::uint32_t left = pg->left;; left = pg->left) {
      if (left == kCdxNoPage) {
        // Running out on the left is a success, reported as the place before the first entry.
        p = Place{};
        return true;
      }
      if (hops_left_-- == 0 || !(pg = page(left)) || !pg->leaf) return false;
      if (!pg->entries.empty()) {
        p = Place{left, pg->entries.size() - 1};
        return true;
      }
    }
  }
  if (direction > 0 && p.slot < pg->entries.size()) ++p.slot;
  // past a leaf's last entry: the first entry of the next leaf that has one, else the end
  while (p.slot >= pg->entries.size()) {
    if (pg->right == kCdxNoPage) {
      p.slot = pg->entries.size();
      return true;
    }
    std::uint32_t right = pg->right;
    if (hops_left_-- == 0 || !(pg = page(right)) || !pg->leaf) return false;
    p = Place{right, 0};
  }
  return true;
}

}  // namespace keldora::platform::tables
