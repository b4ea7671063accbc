#pragma once
// What the packing and extracting workers share with the thread that raises the events: byte and
// file counters, the names of files being added, the stop flag and the first failure.
#include <zip.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "updater/archive/zip_control.h"

namespace keldora::updater::zipwork {

class Pump {
 public:
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> files{0};
  std::atomic<bool> stop{false};

  void started(std::string name);
  // Records the first failure and stops every worker.
  void fail(ZipResult result);
  // Stops every worker at the caller's request: the operation ends as aborted, whatever a worker
  // met on its way out or just before.
  void cancel();
  ZipResult failure() const;
  bool failed() const { return failure() != ZipResult::ok; }

  // Runs body(0..workers-1) on worker threads while the calling thread raises the control's
  // events; returns when every worker has finished. An escaping exception counts as a failure.
  // One operation may run the pump several times; the counters go on.
  void run(ZipControl& control, std::size_t workers, const std::function<void(std::size_t)>& body,
           std::uint64_t bytes_total, std::uint64_t files_total);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> adding_;
  std::size_t finished_ = 0;
  int shown_ = -1;  // the byte share last raised; it only grows, over every run of the pump
  ZipResult failure_ = ZipResult::ok;
};

// Splits jobs of the given sizes among at most `workers` lists of about equal bytes (largest
// first onto the lightest list); each list keeps the jobs' original order.
std::vector<std::vector<std::size_t>> balance(const std::vector<std::uint64_t>& sizes, std::size_t workers);

// How many workers a job of this many files and bytes deserves.
std::size_t worker_count(unsigned wanted, std::size_t files, std::uint64_t bytes);

// The result a libzip error stands for.
ZipResult result_of(int zip_error_code);

}  // namespace keldora::updater::zipwork
