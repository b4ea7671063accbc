#pragma once
// The compound index file (.CDX) as bytes: a tag directory and, per tag, a header with its key
// and FOR expressions and a tree of compact leaf pages. parse_cdx() walks every tree with each
// page checked (bounds, loops, counts) so that a damaged file is an error value; build_cdx()
// writes packed trees that other readers walk.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/result.h"

namespace keldora::platform::tables {

struct IndexEntry {
  std::string key;  // key_length bytes
  std::uint32_t recno = 0;
  bool operator==(const IndexEntry&) const = default;
};

// How a tag's character keys are ordered (key_order.h): the runtime's collation, or byte order.
enum class KeyOrder { Collated, Bytes };

struct IndexTag {
  std::string name;      // upper case, at most 10 characters
  std::string key_expr;
  std::string for_expr;
  bool descending = false;
  bool unique = false;      // UNIQUE: one entry per key value
  bool candidate = false;   // candidate key: a second record of a key value is error 1884
  bool null_prefix = false; // keys carry a one-byte null marker
  std::uint16_t key_length = 0;
  char fill = ' ';          // trailing fill of keys: blank for text, 0 otherwise
  KeyOrder order = KeyOrder::Collated;  // character keys only; others are bytes
  // Collation weights of the key bytes when the table is not Windows-1252 (its code page's).
  const std::array<unsigned char, 256>* weights = nullptr;
  std::vector<IndexEntry> entries;  // ascending by key (in the tag's order), then record number
};

struct IndexFile {
  std::uint32_t version = 0;  // raised by every writer so that other openers reload
  std::vector<IndexTag> tags;
};

// `fill_for(key_expr)` answers the trailing fill byte of a tag's keys. Error 1707-coded
// problems are reported with code 2091 ("index damaged"); callers map them as they need.
Result<IndexFile> parse_cdx(std::string_view bytes, const std::function<char(const IndexTag&)>& fill_for);
std::string build_cdx(const IndexFile& file);
// One page of a tag's tree, read by itself: a leaf's entries, or an interior page's last key and
// record of each child with the child's page. Siblings are kCdxNoPage at the ends of a level.
inline constexpr std::uint32_t kCdxPage = 512;
inline constexpr std::uint32_t kCdxNoPage = 0xFFFFFFFF;
struct CdxPage {
  bool leaf = false;
  std::uint32_t left = kCdxNoPage, right = kCdxNoPage;
  std::vector<IndexEntry> entries;
  std::vector<std::uint32_t> children;  // interior pages only
};
Result<CdxPage> parse_cdx_page(std::string_view page, std::uint16_t key_length, char fill);
// A tag header (or the file header), 1024 bytes: the tag's definition, and the root of its tree.
Result<IndexTag> parse_tag_header(std::string_view header);
std::uint32_t cdx_root(std::string_view header);
// Whether a tree page may lie at `page` of a file of `file_size` bytes.
bool cdx_page_in_file(std::uint64_t page, std::uint64_t file_size);
// The version counter alone (bytes 8-11 of the file), to see whether another process wrote.
std::uint32_t cdx_version(std::string_view first16);

}  // namespace keldora::platform::tables
