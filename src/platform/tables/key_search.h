#pragma once
// Where SEEK lands in a tag's entries. A large tag keeps every 16th key in one contiguous buffer:
// the search runs there (few cache lines, which stay warm) and then among sixteen entries, instead
// of some twenty probes spread over the whole list. The sample is rebuilt when the entries it was
// taken from change, and every answer is checked against its two neighbouring entries, so a sample
// that is out of date costs a full search, never a wrong place.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/tables/cdx_format.h"

namespace keldora::platform::tables {

class KeySample {
 public:
  KeySample() = default;
  // Tags of fewer entries than `sampled_from` are searched directly.
  explicit KeySample(std::size_t sampled_from) : sampled_from_(sampled_from) {}

  // The first entry whose key is not below `seek` (compare_seek()), as std::lower_bound would.
  std::size_t lower_bound(const IndexTag& tag, std::string_view seek);

 private:
  void build(const IndexTag& tag);

  std::size_t sampled_from_ = 4096;
  std::string keys_;  // the sampled keys, key_length bytes each
  std::size_t count_ = 0;
  std::size_t key_length_ = 0;
  const IndexEntry* taken_from_ = nullptr;  // the entries' storage and size when it was taken
  std::size_t taken_size_ = 0;
};

}  // namespace keldora::platform::tables
