// Table, memo and index readers on arbitrary bytes. The first byte picks the reader; the rest is
// the file. Whatever the bytes, the readers give values or errors, never a read out of bounds, and
// SEEK's search of a parsed tag agrees with a plain one.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/tables/cdx_format.h"
#include "platform/tables/key_order.h"
#include "platform/tables/key_search.h"
#include "platform/tables/memo_file.h"
#include "platform/tables/table.h"

namespace {

using namespace keldora::platform::tables;

// An anonymous in-memory file holding the bytes, reachable by a path.
struct MemoryFile {
  int fd;
  explicit MemoryFile(std::string_view bytes) : fd(::memfd_create("fuzz", 0)) {
    if (fd < 0) return;
    (void)::fchmod(fd, 0600);  // not a program: the share layer then has no process list to read
    if (!bytes.empty()) (void)!::write(fd, bytes.data(), bytes.size());
  }
  ~MemoryFile() {
    if (fd >= 0) ::close(fd);
  }
  fs::path path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

void read_table(std::string_view bytes, bool validate) {
  MemoryFile file(bytes);
  OpenOptions o;
  o.without_index = true;
  o.validate = validate;
  o.show_deleted = true;
  auto t = Table::open(file.path(), o);
  if (!t) return;
  int steps = 0;
  for (auto r = (*t)->go_top(); r && !(*t)->eof() && steps < 1000; r = (*t)->skip(1), ++steps)
    for (std::size_t i = 0; i < (*t)->fields().size(); ++i) (void)(*t)->get(static_cast<int>(i));
  (void)(*t)->go_bottom();
  (void)(*t)->skip(-1);
}

void read_memo(std::string_view bytes) {
  if (bytes.size() < 4) return;
  std::uint32_t first = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
  MemoryFile file(bytes.substr(2));
  auto memo = MemoFile::open(file.path(), false);
  if (!memo) return;
  for (std::uint32_t block = first; block < first + 8; ++block) (void)memo->read(block);
}

// SEEK's sampled search lands where a plain binary search does wherever that one is defined (the
// entries below the key all come first), and stays in bounds elsewhere; for keys of the tag, their
// heads, and keys between.
void search_tag(const IndexTag& tag) {
  KeySample sample(16);
  const auto& e = tag.entries;
  auto below = [&](const IndexEntry& entry, std::string_view k) { return compare_seek(tag, entry.key, k) < 0; };
  for (std::size_t i = 0; i < e.size() && i < 64; ++i) {
    std::string key = e[(i * 7919) % e.size()].key;
    if (i % 3 == 1) key.resize(key.size() / 2);
    if (i % 3 == 2 && !key.empty()) key.back() = static_cast<char>(key.back() + 1);
    std::size_t at = sample.lower_bound(tag, key);
    if (at > e.size()) std::abort();
    bool defined = std::is_partitioned(e.begin(), e.end(), [&](const IndexEntry& x) { return below(x, key); });
    if (defined && at != static_cast<std::size_t>(std::lower_bound(e.begin(), e.end(), key, below) - e.begin()))
      std::abort();
  }
}

void read_index(std::string_view bytes) {
  auto file = parse_cdx(bytes, [](const IndexTag& t) { return t.key_length == 4 || t.key_length == 8 ? '\0' : ' '; });
  if (!file) return;
  (void)build_cdx(*file);
  for (const auto& tag : file->tags) search_tag(tag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: read_table(bytes, true); break;
    case 1: read_table(bytes, false); break;
    case 2: read_memo(bytes); break;
    default: read_index(bytes); break;
  }
  return 0;
}
