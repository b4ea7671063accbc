#pragma once
// A tag read page by page from its index file, for a SEEK in a shared open after another process
// wrote: the descent reads the few pages from the root to a leaf (and the leaves beside it that
// the SEEK walks), not the whole file. Pages are kept, parsed, while the file's version counter
// stands; when it moves they are all forgotten. Pages are read under the index file's read lock,
// with the version checked under it, so a page never comes from a file half written.
//
// Any doubt (a damaged page, a tag defined otherwise than the one held, a place whose neighbours
// are out of order, the version moving during the walk) answers "cannot tell": the caller then
// reads the whole file as before, which also reports the damage.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/tables/cdx_format.h"

namespace keldora::platform::tables {

class IndexPages {
 public:
  // A place among a tag's entries: a leaf and a slot in it. Past the last entry of the tag the
  // slot is the last leaf's size; before the first, the page is kCdxNoPage.
  struct Place {
    std::uint32_t page = kCdxNoPage;
    std::size_t slot = 0;
  };

  // Starts a walk of `tag` (the definition held in memory) in the file as it is now, at version
  // `version`. False when the file's tag is not that tag or cannot be read.
  bool begin(int fd, std::uint32_t version, const IndexTag& tag);
  // Drops every page kept (the file may be another one at the next begin()).
  void forget() {
    pages_.clear();
    tags_.clear();
    known_ = false;
  }

  // The first entry for which `before(entry)` is false, in a tag where it holds for a leading
  // run of entries (a lower or upper bound). Checked against the entry before it.
  template <class Before>
  std::optional<Place> first_not(Before&& before);
  // The entry at a place, or null past either end.
  const IndexEntry* at(const Place& p);
  // Moves one entry on (+1) or back (-1); false when a page on the way cannot be read.
  bool step(Place& p, int direction);

  // Within a Batch, the pages read share one read lock and one check of the version, taken at
  // the first page that is not kept already (a descent reads several in a row).
  class Batch {
   public:
    explicit Batch(IndexPages& pages) : pages_(pages) { pages_.batched_ = true; }
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    IndexPages& pages_;
  };

  // How many parsed pages are kept at most (some megabytes); more, and the cache starts again.
  static constexpr std::size_t kMaxPages = 1024;

 private:
  const CdxPage* page(std::uint32_t at);
  bool read(std::uint32_t at, std::size_t size, std::string& out);
  bool still_current();
  bool lock_and_check();
  std::optional<std::uint32_t> find_tag_header(std::string_view name);

  int fd_ = -1;
  std::uint32_t version_ = 0;
  bool known_ = false;  // pages held are of version_
  std::uint64_t file_size_ = 0;
  std::uint16_t key_length_ = 0;
  char fill_ = ' ';
  std::uint32_t root_ = kCdxNoPage;
  bool batched_ = false, locked_ = false;
  std::size_t hops_left_ = 0;  // sibling moves allowed in one walk (a looped chain ends)
  std::string buffer_;
  // Pages by file offset; a page belongs to one tree (the directory's or a tag's).
  // A page parsed with another key length (a tree pointing into another's pages) is not used.
  struct Parsed {
    std::uint16_t key_length;
    CdxPage page;
  };
  std::unordered_map<std::uint32_t, Parsed> pages_;
  struct TagPlace {
    std::uint32_t header = 0;
    IndexTag definition;
    std::uint32_t root = kCdxNoPage;
  };
  std::unordered_map<std::string, TagPlace> tags_;
};

template <class Before>
std::optional<IndexPages::Place> IndexPages::first_not(Before&& before) {
  std::uint32_t at = root_;
  for (int depth = 0; depth <= 32; ++depth) {
    const CdxPage* p = page(at);
    if (!p) return std::nullopt;
    auto i = static_cast<std::size_t>(
        std::partition_point(p->entries.begin(), p->entries.end(), [&](const IndexEntry& e) { return before(e); }) -
        p->entries.begin());
    if (!p->leaf) {
      if (p->children.empty()) return std::nullopt;
      // past every child's last key: the answer is past the last child's entries
      at = p->children[std::min(i, p->children.size() - 1)];
      continue;
    }
    Place place{at, i};
    if (i == p->entries.size() && !step(place, 0)) return std::nullopt;
    // the entry here is not before, the one before it is: else the tree misleads
    if (const IndexEntry* e = this->at(place); e && before(*e)) return std::nullopt;
    Place previous = place;
    if (!step(previous, -1)) return std::nullopt;
    if (const IndexEntry* e = this->at(previous); e && !before(*e)) return std::nullopt;
    return place;
  }
  return std::nullopt;
}

}  // namespace keldora::platform::tables
