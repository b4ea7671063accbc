#pragma once
// The order of a tag's keys. Character keys follow the runtime's collation: a letter weighs as its
// base letter whatever its case and accent (ÅRHUS between ANCHORAGE and BARCELONA, BRÄCKE before
// BRANDENBURG, Macedon before MacLeod), a hyphen weighs less than a blank, digits come after the
// other signs and before letters; keys of equal weights are put in byte order. Older tags (and
// those of other writers) keep plain byte order, which is told from their keys when they are read.
// Other keys (numbers, dates, the null marker byte) are always compared as bytes.
#include <string_view>
#include <vector>

#include "platform/tables/cdx_format.h"

namespace keldora::platform::tables {

// The collation weight of a Windows-1252 character.
unsigned char key_weight(char c);

// Whether two Windows-1252 texts of one length weigh the same in the collation ("Ana" and "ANA").
bool same_weights(std::string_view a, std::string_view b);

// Collated comparisons (below), kept apart from the byte comparisons that most tags use.
int compare_collated_keys(const IndexTag& tag, std::string_view a, std::string_view b);
int compare_collated_seek(const IndexTag& tag, std::string_view key, std::string_view seek);

inline bool is_collated(const IndexTag& tag) { return tag.order == KeyOrder::Collated && tag.fill == ' '; }

// <0, 0, >0 of two whole keys of a tag.
inline int compare_keys(const IndexTag& tag, std::string_view a, std::string_view b) {
  if (is_collated(tag)) return compare_collated_keys(tag, a, b);
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0;
}
// Compares the first `seek.size()` bytes of `key` with `seek`, the bytes SEEK looks for. In a
// collated tag only the weights count, so SEEK "SAO PAULO" and "são paulo" find "SÃO PAULO".
inline int compare_seek(const IndexTag& tag, std::string_view key, std::string_view seek) {
  if (is_collated(tag)) return compare_collated_seek(tag, key, seek);
  int c = key.substr(0, seek.size()).compare(seek);
  return c < 0 ? -1 : c > 0;
}

struct EntryLess {
  const IndexTag& tag;
  bool operator()(const IndexEntry& a, const IndexEntry& b) const {
    int c = compare_keys(tag, a.key, b.key);
    return c < 0 || (c == 0 && a.recno < b.recno);
  }
};

// The order the stored entries of a character tag show: collated unless they are in byte order
// and not in the collation's (when both hold, the runtime's collation).
KeyOrder stored_order(const IndexTag& tag);

}  // namespace keldora::platform::tables
