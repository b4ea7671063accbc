#include "platform/tables/key_search.h"

#include <algorithm>

#include "platform/tables/key_order.h"

namespace keldora::platform::tables {

namespace {

constexpr std::size_t kStride = 16;

}  // namespace

void KeySample::build(const IndexTag& tag) {
  const auto& e = tag.entries;
  taken_from_ = e.data();
  taken_size_ = e.size();
  key_length_ = tag.key_length;
  count_ = (e.size() + kStride - 1) / kStride;
  keys_.assign(count_ * key_length_, '\0');
  for (std::size_t j = 0; j < count_; ++j) {
    const std::string& key = e[j * kStride].key;
    if (key.size() != key_length_) {  // keys of another length: no sample, full searches
      count_ = 0;
      keys_.clear();
      return;
    }
    key.copy(&keys_[j * key_length_], key_length_);
  }
}

std::size_t KeySample::lower_bound(const IndexTag& tag, std::string_view seek) {
  const auto& e = tag.entries;
  auto below = [&](const IndexEntry& entry, std::string_view k) { return compare_seek(tag, entry.key, k) < 0; };
  auto full = [&] { return static_cast<std::size_t>(std::lower_bound(e.begin(), e.end(), seek, below) - e.begin()); };
  if (e.size() < sampled_from_ || e.size() < kStride) return full();
  if (taken_from_ != e.data() || taken_size_ != e.size() || key_length_ != tag.key_length) build(tag);
  if (count_ == 0) return full();
  // the first sampled key not below `seek`; the answer lies after the sample before it
  std::size_t lo = 0, hi = count_;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (compare_seek(tag, std::string_view(&keys_[mid * key_length_], key_length_), seek) < 0) lo = mid + 1;
    else hi = mid;
  }
  std::size_t from = lo == 0 ? 0 : (lo - 1) * kStride + 1;
  std::size_t to = std::min(e.size(), lo * kStride);
  auto at = static_cast<std::size_t>(std::lower_bound(e.begin() + static_cast<std::ptrdiff_t>(from),
                                                      e.begin() + static_cast<std::ptrdiff_t>(to), seek, below) -
                                     e.begin());
  // The entries are in order, so a place after an entry below the key and at one that is not is
  // the answer; otherwise the entries moved under the sample.
  if ((at == 0 || below(e[at - 1], seek)) && (at == e.size() || !below(e[at], seek))) return at;
  taken_size_ = 0;
  return full();
}

}  // namespace keldora::platform::tables
