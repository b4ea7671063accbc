/*
 * Checks an archive by reading every entry to its end and discarding the data. One handle first
 * checks the directory and collects the sizes, which decide how many workers are used and how the
 * entries are shared. A single share is read through that same handle; otherwise each worker opens
 * its own, and one shared flag carries the verdict and stops the rest early.
 */
#include "updater/archive/zip_verify.h"

#include <zip.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "updater/archive/zip_work.h"

namespace keldora::updater::zipwork {

namespace {

using ZipHandle = std::unique_ptr<zip_t, decltype(&zip_discard)>;

ZipHandle open_archive(const std::filesystem::path& archive, int flags) {
  int error = 0;
  return ZipHandle(zip_open(archive.c_str(), flags | ZIP_RDONLY, &error), &zip_discard);
}

// Reading an entry to its end makes libzip compare the data with the stored CRC.
bool entry_reads_back(zip_t* za, zip_uint64_t index, std::vector<char>& buffer) {
  zip_file_t* f = zip_fopen_index(za, index, 0);
  if (!f) return false;
  zip_int64_t n;
  while ((n = zip_fread(f, buffer.data(), buffer.size())) > 0) {}
  // Zero is the end of the data; a negative count is a read error, a CRC mismatch included. The
  // close comes first in the return so that it happens in both cases.
  bool ok = n == 0;
  return zip_fclose(f) == 0 && ok;
}

}  // namespace

bool reads_back(const std::filesystem::path& archive, unsigned threads) {
  auto za = open_archive(archive, ZIP_CHECKCONS);
  if (!za) return false;
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    if (zip_stat_index(za.get(), i, 0, &st) != 0) return false;
    // An unknown size only makes the shares less even; the entry is still read in full.
    std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    sizes.push_back(size);
    total += size;
  }
  if (sizes.empty()) return true;
  auto lists = balance(sizes, worker_count(threads, sizes.size(), total));
  if (lists.size() == 1) {
    std::vector<char> buffer(1 << 16);
    for (zip_uint64_t i = 0; i < sizes.size(); ++i)
      if (!entry_reads_back(za.get(), i, buffer)) return false;
    return true;
  }
  // The workers do not use this handle, as a libzip handle must not be used by several threads at
  // once.
  za.reset();
  std::atomic<bool> ok{true};
  auto check_share = [&](const std::vector<std::size_t>& share) {
    auto own = open_archive(archive, 0);
    if (!own) return ok.store(false);
    std::vector<char> buffer(1 << 16);
    // The flag is looked at between entries, so after a failure the others finish at most the
    // entry they are on.
    for (auto i : share)
      if (!ok || !entry_reads_back(own.get(), i, buffer)) return ok.store(false);
  };
  std::vector<std::thread> workers;
  try {
    // Share 0 is left for the calling thread. The shares are passed by reference, which holds
    // because the threads are joined before `lists` goes away.
    for (std::size_t w = 1; w < lists.size(); ++w) workers.emplace_back(check_share, std::cref(lists[w]));
  } catch (...) {
    ok = false;  // a thread the system refused: the check cannot be said to have passed
  }
  check_share(lists[0]);
  for (auto& t : workers) t.join();
  return ok;
}

}  // namespace keldora::updater::zipwork
