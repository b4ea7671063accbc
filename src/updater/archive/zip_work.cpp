/*
 * Runs a body on several threads while the calling thread delivers the control's events, and
 * decides how work is divided among those threads. Workers touch only atomic counters and, under
 * one mutex, the queued names, the finished count and the failure; the calling thread wakes to
 * drain the queue, poll for an abort and report progress until all started workers are finished.
 * The stop flag is only a request: a body has to look at it and return.
 */
#include "updater/archive/zip_work.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

namespace keldora::updater::zipwork {

void Pump::started(std::string name) {
  std::lock_guard lock(mutex_);
  adding_.push_back(std::move(name));
  changed_.notify_one();
}

void Pump::fail(ZipResult result) {
  std::lock_guard lock(mutex_);
  // The failure is kept before the flag goes up, so a worker that stops because of the flag and
  // then reports its own error cannot replace the cause.
  if (failure_ == ZipResult::ok) failure_ = result;
  stop = true;
  changed_.notify_one();
}

void Pump::cancel() {
  std::lock_guard lock(mutex_);
  // Unlike fail(), this overwrites an earlier failure.
  failure_ = ZipResult::aborted;
  stop = true;
  changed_.notify_one();
}

ZipResult Pump::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

namespace {

int percent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 100;
  // For example, 512 of 2048 gives 25; counts beyond the total stay at 100.
  return static_cast<int>(std::min<std::uint64_t>(100, done * 100 / total));
}

}  // namespace

void Pump::run(ZipControl& control, std::size_t workers, const std::function<void(std::size_t)>& body,
               std::uint64_t bytes_total, std::uint64_t files_total) {
  {
    std::lock_guard lock(mutex_);
    // Only this count starts anew; a failure or stop from an earlier run stays in force.
    finished_ = 0;
  }
  auto worker = [this, &body](std::size_t w) {
    try {
      body(w);
    } catch (...) {
      fail(ZipResult::write_failed);
    }
    // Taken only after the body and the catch, because fail() locks the same mutex, which is not
    // recursive.
    std::lock_guard lock(mutex_);
    ++finished_;
    changed_.notify_one();
  };
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) {
    // A thread the system refuses fails the operation; the workers already started stop.
    try {
      threads.emplace_back(worker, w);
    } catch (...) {
      fail(ZipResult::write_failed);
      break;
    }
  }
  // The wait below counts threads that really started; waiting for `workers` would never end after
  // a refused one.
  const std::size_t started = threads.size();
  auto raise_status = [&] {
    ZipGlobalStatus s;
    s.files_total = files_total;
    s.files_processed = std::min(files.load(), files_total);
    s.file_completion = percent(s.files_processed, files_total);
    s.bytes_total = bytes_total;
    s.bytes_processed = std::min(bytes.load(), bytes_total);
    s.byte_completion = percent(s.bytes_processed, bytes_total);
    // A file that grew while it was read can count its bytes twice; the share never goes back.
    if (s.byte_completion <= shown_) return;
    shown_ = s.byte_completion;
    if (control.GlobalStatus) control.GlobalStatus(s);
  };
  while (true) {
    std::vector<std::string> names;
    bool done;
    {
      std::unique_lock lock(mutex_);
      // Events are raised a few times a second at most; the workers never wait for them.
      changed_.wait_for(lock, std::chrono::milliseconds(100),
                        [&] { return !adding_.empty() || finished_ == started; });
      // Names and `done` are taken under one lock: a worker queues its names before it counts as
      // finished, so the last round still delivers them all.
      names.swap(adding_);
      done = finished_ == started;
    }
    // A handler that throws stops the operation; the workers are joined before anything leaves.
    try {
      for (const auto& name : names)
        if (control.Adding) control.Adding(name);
      // Polled at least every 100 ms while handlers return promptly. An abort seen in the last
      // round also makes the result aborted, even with all workers finished.
      if (control.Abort) cancel();
      if (!stop || done) raise_status();
    } catch (...) {
      cancel();
    }
    if (done) break;
  }
  for (auto& t : threads) t.join();
}

// For sizes 5, 3, 9, 1 and two workers, the 9 goes to the first list, the 5 and 3 to the second,
// and the 1 to the first again as the loads tie at 10. The result is {2, 3} and {0, 1}.
std::vector<std::vector<std::size_t>> balance(const std::vector<std::uint64_t>& sizes, std::size_t workers) {
  workers = std::max<std::size_t>(1, std::min(workers, sizes.size()));
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  std::vector<std::vector<std::size_t>> lists(workers);
  std::vector<std::uint64_t> load(workers, 0);
  for (auto job : order) {
    auto lightest = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    lists[lightest].push_back(job);
    // It also makes a used list heavier than an unused one, so no list stays empty when there are
    // jobs.
    load[lightest] += sizes[job] + 1;  // +1: empty files still cost an entry
  }
  for (auto& list : lists) std::sort(list.begin(), list.end());
  return lists;
}

std::size_t worker_count(unsigned wanted, std::size_t files, std::uint64_t bytes) {
  // Below a megabyte a second thread costs more than it saves.
  constexpr std::uint64_t kBytesPerExtraWorker = 1u << 20;
  // hardware_concurrency() may return 0 when the number is unknown.
  std::size_t cores = wanted ? wanted : std::max(1u, std::thread::hardware_concurrency());
  // 2.5 MiB allows 1 + 2 = 3 workers, however many cores there are.
  std::size_t by_bytes = static_cast<std::size_t>(1 + bytes / kBytesPerExtraWorker);
  return std::max<std::size_t>(1, std::min({cores, files, by_bytes}));
}

ZipResult result_of(int code) {
  switch (code) {
    case ZIP_ER_OK: return ZipResult::ok;
    case ZIP_ER_NOZIP: return ZipResult::not_a_zip;
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return ZipResult::cannot_open;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return ZipResult::wrong_password;
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP: return ZipResult::not_supported;
    // The packing source sets this code when it sees the stop flag.
    case ZIP_ER_CANCELLED: return ZipResult::aborted;
    case ZIP_ER_WRITE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
    case ZIP_ER_CLOSE: return ZipResult::write_failed;
    default: return ZipResult::damaged;  // CRC, zlib, inconsistent, premature end, ...
  }
}

}  // namespace keldora::updater::zipwork
