/*
 * Reads and writes compound index files: a header, a directory tree of tag names, and for each tag
 * a header and a tree of its own, all in 512-byte pages. Reading starts at the directory, whose
 * record numbers are the offsets of the tag headers; each header then leads to a tree that is
 * walked down to its leaves to collect the entries in stored order. Single pages and headers can
 * also be parsed alone, for callers that hold only part of a file. Writing goes the other way:
 * leaves first, then interior levels up to a root, with the directory last because it needs the
 * tag offsets. Leaf keys are stored compressed against the key before them, so reader and writer
 * must agree on key length and fill character.
 */
#include "platform/tables/cdx_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

#include "platform/tables/key_order.h"
#include "platform/text/text.h"

namespace keldora::platform::tables {

namespace {

constexpr std::size_t kPage = 512;
// Stands in a sibling field when there is no page on that side.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Reads n bytes, at most 4, lowest first. The caller must have checked the range, as the index is
// unchecked. The cast to unsigned char keeps bytes from 0x80 up from spreading their sign over the
// higher bits.
std::uint32_t le(std::string_view b, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}
// Interior pages hold record numbers and child pages highest byte first, unlike the other numbers
// read here.
std::uint32_t be(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
void put_le(std::string& b, std::size_t at, std::uint64_t v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}
void put_be(std::string& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * (3 - i)) & 0xFF);
}

Error damaged(std::string_view why) {
  return make_error(text::lit("Índice danificado: ") + std::string(why), 2091);
}

// Appends the entries of a leaf page to `out`, each key built on the one before it.
Result<void> decode_leaf(std::string_view p, std::uint16_t k, char fill, std::vector<IndexEntry>& out) {
  // Entries of nb bytes grow forward from offset 24 while the key bytes are packed backward from
  // the page end. An entry holds, from the low bits up, the record number, the bytes shared with
  // the previous key and the trailing fill bytes. With nb 2 and 4 bits for each count, 0x5364 is
  // record 0x64 = 100, 3 shared and 5 trailing; a 10-byte key then has 2 bytes stored.
  std::uint32_t count = le(p, 2, 2);
  std::uint32_t rec_mask = le(p, 14, 4);
  unsigned dup_mask = static_cast<unsigned char>(p[18]);
  unsigned dup_bits = static_cast<unsigned char>(p[21]);
  unsigned trail_bits = static_cast<unsigned char>(p[22]);
  unsigned nb = static_cast<unsigned char>(p[23]);
  // Keeps an entry within the 32 bits that le() returns, leaves at least one bit for the record
  // number and keeps the entry array inside the page, so the reads and shifts below stay in range.
  if (nb < 1 || nb > 4 || dup_bits + trail_bits >= 8 * nb || 24 + std::size_t{count} * nb > kPage)
    return damaged(text::lit("folha inválida"));
  std::size_t key_end = kPage;
  std::string previous(k, fill);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t v = le(p, 24 + std::size_t{i} * nb, nb);
    std::uint32_t recno = v & rec_mask;
    // In 64 bits: a four-byte entry without duplicate or trailing counts shifts by all 32.
    std::uint64_t wide = v;
    auto dup = static_cast<unsigned>((wide >> (8 * nb - dup_bits - trail_bits)) & dup_mask);
    auto trail = static_cast<unsigned>(wide >> (8 * nb - trail_bits));
    // Without this the unsigned subtraction below would wrap to a huge length.
    if (dup + trail > k) return damaged(text::lit("chave inválida"));
    std::size_t fresh = k - dup - trail;
    // The stored key bytes must not run down into the entry array.
    if (key_end < 24 + std::size_t{count} * nb + fresh) return damaged(text::lit("chaves sobrepostas"));
    key_end -= fresh;
    // the key is built in the previous key's place: its first `dup` bytes stay
    previous.replace(dup, std::string::npos, p.data() + key_end, fresh);
    previous.append(trail, fill);
    out.push_back({previous, recno});
  }
  return {};
}

// The first 1024 bytes are the file header, so no tree page can start there. The 64-bit arguments
// keep page + kPage from wrapping for offsets near the top of 32 bits.
bool page_in_file(std::uint64_t page, std::uint64_t file_size) {
  return page % kPage == 0 && page >= 1024 && page + kPage <= file_size;
}

// Collects the entries of one tree, depth first and in child order. Use a new reader for each
// tree, since the pages seen are remembered for its whole life.
class TreeReader {
 public:
  TreeReader(std::string_view file, std::uint16_t key_length, char fill)
      : f_(file), k_(key_length), fill_(fill) {}

  Result<void> walk(std::uint32_t page, std::vector<IndexEntry>& out, int depth = 0) {
    if (depth > 32) return damaged(text::lit("árvore profunda demais"));
    if (!page_in_file(page, f_.size())) return damaged(text::lit("página fora do arquivo"));
    // A page reached twice means a loop or a shared child, which would repeat entries or never
    // end.
    if (!seen_.insert(page).second) return damaged(text::lit("página repetida"));
    std::string_view p = f_.substr(page, kPage);
    auto attr = le(p, 0, 2);
    auto count = le(p, 2, 2);
    if (attr & 2) return decode_leaf(p, k_, fill_, out);
    std::size_t entry = std::size_t{k_} + 8;
    if (12 + count * entry > kPage) return damaged(text::lit("contagem de chaves"));
    for (std::size_t i = 0; i < count; ++i) {
      // An entry is the key, a 4-byte record number and a 4-byte child page. With 10-byte keys it
      // takes 18 bytes and the child stands at 14. The walk needs only the child; the keys come
      // from the leaves.
      std::uint32_t child = be(p, 12 + i * entry + k_ + 4);
      if (auto r = walk(child, out, depth + 1); !r) return r;
    }
    return {};
  }

 private:
  std::string_view f_;
  std::uint16_t k_;
  char fill_;
  std::set<std::uint32_t> seen_;
};

Result<IndexTag> read_tag_header(std::string_view file, std::uint32_t at) {
  if (at % kPage != 0 || std::uint64_t{at} + 1024 > file.size()) return damaged(text::lit("cabeçalho de tag fora do arquivo"));
  return parse_tag_header(file.substr(at, 1024));
}

}  // namespace

// Fills in only what the header holds. The name, fill character, entries and order are set by
// parse_cdx.
Result<IndexTag> parse_tag_header(std::string_view h) {
  if (h.size() < 1024) return damaged(text::lit("cabeçalho de tag fora do arquivo"));
  IndexTag t;
  t.key_length = static_cast<std::uint16_t>(le(h, 12, 2));
  // At 240 bytes an interior entry takes 248, so a page still has room for two: 12 + 2 * 248 =
  // 508.
  if (t.key_length == 0 || t.key_length > 240) return damaged("tamanho de chave");
  auto options = static_cast<unsigned char>(h[14]);
  t.unique = options & 0x01;
  t.null_prefix = options & 0x02;
  t.candidate = options & 0x04;
  t.descending = le(h, 502, 2) != 0;
  // Positions count from the second half of the header. A range that leaves it gives an empty
  // expression rather than an error, and the text ends at its first zero byte.
  auto text_at = [&](std::size_t pos, std::size_t len) -> std::string {
    if (pos + len > 512) return {};
    std::string s(h.substr(512 + pos, len));
    s.resize(std::strlen(s.c_str()));
    return s;
  };
  t.for_expr = text_at(le(h, 504, 2), le(h, 506, 2));
  t.key_expr = text_at(le(h, 508, 2), le(h, 510, 2));
  return t;
}

std::uint32_t cdx_root(std::string_view header) { return header.size() >= 4 ? le(header, 0, 4) : kCdxNoPage; }

// Decodes one page without following its links. For an interior page children[i] belongs to
// entries[i]; for a leaf children stays empty. Sibling and child offsets are returned unchecked,
// so test them with cdx_page_in_file before reading there.
Result<CdxPage> parse_cdx_page(std::string_view p, std::uint16_t key_length, char fill) {
  if (p.size() != kPage) return damaged(text::lit("página fora do arquivo"));
  CdxPage page;
  page.leaf = le(p, 0, 2) & 2;
  page.left = le(p, 4, 4);
  page.right = le(p, 8, 4);
  if (page.leaf) {
    if (auto r = decode_leaf(p, key_length, fill, page.entries); !r) return r.error();
    return page;
  }
  std::size_t count = le(p, 2, 2), entry = std::size_t{key_length} + 8;
  if (12 + count * entry > kPage) return damaged(text::lit("contagem de chaves"));
  page.entries.reserve(count);
  page.children.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = 12 + i * entry;
    page.entries.push_back({std::string(p.substr(at, key_length)), be(p, at + key_length)});
    page.children.push_back(be(p, at + key_length + 4));
  }
  return page;
}

bool cdx_page_in_file(std::uint64_t page, std::uint64_t file_size) { return page_in_file(page, file_size); }

std::uint32_t cdx_version(std::string_view first16) { return first16.size() >= 12 ? le(first16, 8, 4) : 0; }

Result<IndexFile> parse_cdx(std::string_view bytes, const std::function<char(const IndexTag&)>& fill_for) {
  if (bytes.size() < 1024 + kPage || bytes.size() % kPage != 0) return damaged("tamanho do arquivo");
  IndexFile file;
  file.version = le(bytes, 8, 4);
  if (le(bytes, 12, 2) != 10) return damaged(text::lit("diretório de tags"));
  std::vector<IndexEntry> directory;
  // The directory is a tree like the others, with blank-padded 10-byte names as keys.
  TreeReader dir(bytes, 10, ' ');
  if (auto r = dir.walk(le(bytes, 0, 4), directory); !r) return r.error();
  for (const auto& d : directory) {
    auto tag = read_tag_header(bytes, d.recno);
    if (!tag) return tag.error();
    tag->name = std::string(text::rtrim(d.key));
    // The fill must be known before the tree is walked, because the leaves store only a count of
    // trailing fill bytes. The callback already sees the name and the header fields.
    tag->fill = fill_for ? fill_for(*tag) : ' ';
    TreeReader tree(bytes, tag->key_length, tag->fill);
    if (auto r = tree.walk(le(bytes, d.recno, 4), tag->entries); !r) return r.error();
    tag->order = stored_order(*tag);
    file.tags.push_back(std::move(*tag));
  }
  return file;
}

namespace {

// Points into the caller's entries, which must stay in place until the tree is written.
struct PageRef {
  std::uint32_t page;
  const IndexEntry* last;
};

// Appends pages to a string it does not own. Pages are kept as offsets, because growing the string
// may move its bytes.
class TreeWriter {
 public:
  explicit TreeWriter(std::string& out) : out_(out) {}

  // Writes the tree of `entries` and answers its root page.
  std::uint32_t write(const std::vector<IndexEntry>& entries, std::uint16_t k, char fill) {
    std::vector<PageRef> level = leaves(entries, k, fill);
    while (level.size() > 1) level = interior(level, k);
    // the root carries bit 1
    std::size_t root = level.front().page;
    // A tree of a single leaf ends up with 3 here, leaf and root together.
    out_[root] = static_cast<char>(out_[root] | 1);
    return level.front().page;
  }

 private:
  std::uint32_t new_page() {
    auto at = static_cast<std::uint32_t>(out_.size());
    out_.resize(out_.size() + kPage, '\0');
    return at;
  }

  // Chains the pages of one level in both directions; the two ends get kNone.
  void link(std::vector<PageRef>& pages) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      put_le(out_, pages[i].page + 4, i ? pages[i - 1].page : kNone, 4);
      put_le(out_, pages[i].page + 8, i + 1 < pages.size() ? pages[i + 1].page : kNone, 4);
    }
  }

  std::vector<PageRef> leaves(const std::vector<IndexEntry>& entries, std::uint16_t k, char fill) {
    std::uint32_t max_rec = 1;
    for (const auto& e : entries) max_rec = std::max(max_rec, e.recno);
    // kb bits hold any count from 0 to k. With k = 10 and a highest record of 100, kb is 4 and the
    // entry needs 7 + 8 bits, rounded up to 2 bytes; the spare bit goes to the record number,
    // giving it 8.
    unsigned kb = static_cast<unsigned>(std::bit_width(static_cast<unsigned>(k)));
    unsigned rec_needed = static_cast<unsigned>(std::bit_width(max_rec));
    unsigned nb = (rec_needed + 2 * kb + 7) / 8;
    if (nb < 2) nb = 2;
    unsigned rec_bits = 8 * nb - 2 * kb;
    std::vector<PageRef> pages;
    std::size_t i = 0;
    // Runs at least once, so an empty index still gets one empty leaf as its root.
    do {
      std::uint32_t page = new_page();
      // Valid only until the next new_page, which may move the string.
      char* p = &out_[page];
      std::size_t key_end = kPage, count = 0;
      const std::string* previous = nullptr;
      while (i < entries.size()) {
        const std::string& key = entries[i].key;
        std::size_t dup = 0;
        // The first key of a page shares nothing, so each leaf can be decoded without the one
        // before it. An equal key shares all k bytes and costs only its entry.
        if (count) while (dup < k && key[dup] == (*previous)[dup]) ++dup;
        // Counting stops at the shared part, so no byte is counted twice. With 10-byte
        // blank-filled keys, "AB" after "AA" has 1 shared, 8 trailing and 1 stored byte.
        std::size_t trail = 0;
        while (trail < k - dup && key[k - 1 - trail] == fill) ++trail;
        std::size_t fresh = k - dup - trail;
        // Header, entries including this one, and key bytes must fit together. With keys of up to
        // 240 bytes an empty page takes at least one entry, so the outer loop moves on.
        if (24 + (count + 1) * nb + (kPage - key_end) + fresh > kPage) break;
        std::uint64_t v = entries[i].recno | std::uint64_t{dup} << rec_bits | std::uint64_t{trail} << (rec_bits + kb);
        put_le(out_, page + 24 + count * nb, v, nb);
        key_end -= fresh;
        std::memcpy(p + key_end, key.data() + dup, fresh);
        previous = &key;
        ++count;
        ++i;
      }
      put_le(out_, page, 2, 2);
      put_le(out_, page + 2, count, 2);
      // The free bytes left between the entries and the keys.
      put_le(out_, page + 12, key_end - 24 - count * nb, 2);
      put_le(out_, page + 14, (std::uint64_t{1} << rec_bits) - 1, 4);
      // Masks for the two counts, followed by the widths of the record number and of both counts,
      // then the entry size. decode_leaf gets the trailing count by shifting alone, as it occupies
      // the top bits.
      out_[page + 18] = static_cast<char>((1u << kb) - 1);
      out_[page + 19] = static_cast<char>((1u << kb) - 1);
      out_[page + 20] = static_cast<char>(rec_bits);
      out_[page + 21] = static_cast<char>(kb);
      out_[page + 22] = static_cast<char>(kb);
      out_[page + 23] = static_cast<char>(nb);
      pages.push_back({page, count ? &entries[i - 1] : nullptr});
    } while (i < entries.size());
    link(pages);
    return pages;
  }

  std::vector<PageRef> interior(const std::vector<PageRef>& children, std::uint16_t k) {
    // 27 children for 10-byte keys: 500 / 18. It must be at least 2, or the levels would never
    // shrink to one root.
    std::size_t per_page = (kPage - 12) / (std::size_t{k} + 8);
    std::vector<PageRef> pages;
    for (std::size_t i = 0; i < children.size(); i += per_page) {
      std::uint32_t page = new_page();
      std::size_t n = std::min(per_page, children.size() - i);
      put_le(out_, page, 0, 2);
      put_le(out_, page + 2, n, 2);
      for (std::size_t j = 0; j < n; ++j) {
        std::size_t at = page + 12 + j * (std::size_t{k} + 8);
        // Each child is represented by the last entry beneath it, and the page passes its own last
        // one up to the next level.
        const IndexEntry* last = children[i + j].last;
        if (last) {
          std::memcpy(&out_[at], last->key.data(), k);
          put_be(out_, at + k, last->recno);
        }
        put_be(out_, at + k + 4, children[i + j].page);
      }
      pages.push_back({page, children[i + n - 1].last});
    }
    link(pages);
    return pages;
  }

  std::string& out_;
};

void write_header(std::string& out, std::size_t at, std::uint32_t root, std::uint16_t key_length,
                  unsigned char options, bool descending, std::string_view key_expr, std::string_view for_expr) {
  put_le(out, at, root, 4);
  put_le(out, at + 12, key_length, 2);
  out[at + 14] = static_cast<char>(options);
  out[at + 15] = 1;
  put_le(out, at + 502, descending ? 1 : 0, 2);
  // Both lengths include a terminating zero, which the zeroed buffer already provides. A key
  // expression "NOME" has length 5, so the filter expression starts at 512 + 5 = 517.
  std::size_t key_len = key_expr.size() + 1, for_len = for_expr.size() + 1;
  put_le(out, at + 504, key_len, 2);
  put_le(out, at + 506, for_len, 2);
  put_le(out, at + 508, 0, 2);
  put_le(out, at + 510, key_len, 2);
  std::memcpy(&out[at + 512], key_expr.data(), key_expr.size());
  std::memcpy(&out[at + 512 + key_len], for_expr.data(), for_expr.size());
}

}  // namespace

std::string build_cdx(const IndexFile& file) {
  std::string out(1024, '\0');
  std::size_t estimate = 2048;
  // Only a reservation to save reallocations; a wrong estimate does not change the result.
  for (const auto& t : file.tags) estimate += 1024 + 1024 + t.entries.size() * (t.key_length + 4u) * 5 / 4;
  out.reserve(estimate);
  std::vector<const IndexTag*> tags;
  for (const auto& t : file.tags) tags.push_back(&t);
  // The writer keeps the order it is given, so sorting here puts the directory in name order.
  // Sorting pointers leaves the caller's tags as they are.
  std::sort(tags.begin(), tags.end(), [](const IndexTag* a, const IndexTag* b) { return a->name < b->name; });
  // Tag headers first at known places, so the directory can point at them.
  std::vector<IndexEntry> directory;
  // Reserve one page for the directory leaf (enough for ~40 tags).
  std::uint32_t dir_page = 1024;
  out.resize(out.size() + kPage, '\0');
  TreeWriter writer(out);
  for (const IndexTag* tag : tags) {
    const IndexTag& t = *tag;
    // The header's place is taken before the tree is appended and filled in afterwards, once the
    // root is known. The string grows by whole pages only, so the offset stays a multiple of 512,
    // as read_tag_header demands.
    auto at = static_cast<std::uint32_t>(out.size());
    out.resize(out.size() + 1024, '\0');
    std::uint32_t root = writer.write(t.entries, t.key_length, t.fill);
    unsigned char options = 0x60 | (t.unique ? 0x01 : 0) | (t.null_prefix ? 0x02 : 0) | (t.candidate ? 0x04 : 0) |
                            (t.for_expr.empty() ? 0 : 0x08);
    write_header(out, at, root, t.key_length, options, t.descending, t.key_expr, t.for_expr);
    std::string name = t.name.substr(0, 10);
    name.resize(10, ' ');
    directory.push_back({name, at});
  }
  // The directory: one leaf in the reserved page when it fits, else a tree at the end.
  std::string dir_tree(1024, '\0');
  // Starting after 1024 zero bytes puts the first page at the same offset as the reserved one, so
  // a single leaf can be copied over without changing anything in it.
  TreeWriter dir_writer(dir_tree);
  std::uint32_t dir_root = dir_writer.write(directory, 10, ' ');
  if (dir_tree.size() == 1024 + kPage) {
    std::memcpy(&out[dir_page], &dir_tree[1024], kPage);
  } else {
    // If out has 10240 bytes the shift is 9216, and the directory page at 1536 lands at 10752.
    auto shift = static_cast<std::uint32_t>(out.size() - 1024);
    // relocate: pages move by `shift`; fix child and sibling pointers
    for (std::size_t pg = 1024; pg < dir_tree.size(); pg += kPage) {
      auto attr = le(dir_tree, pg, 2);
      for (std::size_t off : {std::size_t{4}, std::size_t{8}}) {
        std::uint32_t v = le(dir_tree, pg + off, 4);
        // kNone is a marker, not an offset, and must not be moved.
        if (v != kNone) put_le(dir_tree, pg + off, v + shift, 4);
      }
      if (!(attr & 2)) {
        auto n = le(dir_tree, pg + 2, 2);
        for (std::size_t j = 0; j < n; ++j) {
          // 10 key bytes and 4 of record number come before the child page. The record numbers are
          // not shifted, because they are offsets of tag headers already in their final place.
          std::size_t at = pg + 12 + j * 18 + 14;
          put_be(dir_tree, at, be(dir_tree, at) + shift);
        }
      }
    }
    out.append(dir_tree.substr(1024));
    dir_page = dir_root + shift;
  }
  write_header(out, 0, dir_page, 10, 0xE0, false, "", "");
  // Only the file header carries the version; parse_cdx reads it back from the same offset.
  put_le(out, 8, file.version, 4);
  return out;
}

}  // namespace keldora::platform::tables
