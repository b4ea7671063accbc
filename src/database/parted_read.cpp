/*
 * Reader threads take part numbers from a shared counter and run each command into a sink of its
 * own, while the calling thread closes the parts in order. One mutex guards the counters and the
 * parts' results; it is released while a driver runs or a sink is called, so the reads overlap.
 */
#include "database/parted_read.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace keldora::database {

namespace {

struct Part {
  std::unique_ptr<RowSink> rows;
  Failure failure;
  bool read = false;
};

}  // namespace

Failure read_in_parts(const std::vector<Driver*>& readers, const std::vector<std::string>& commands,
                      const std::vector<platform::Value>& params, std::size_t window, PartSinks& sinks,
                      const std::function<void(Driver&)>& done) {
  if (readers.empty()) return DriverError{"HY000", "no connection reads the parts", 0};
  const std::size_t total = commands.size();
  window = std::max<std::size_t>(window, 1);
  std::vector<Part> parts(total);
  std::mutex m;
  std::condition_variable changed;
  std::size_t next = 0;    // the next part to read
  std::size_t closed = 0;  // parts handed over
  std::size_t limit = total;  // no part from here on is read

  auto reader = [&](Driver* driver, std::vector<platform::Value> values) {
    std::unique_lock lock(m);
    for (;;) {
      // With a window of 2 and nothing closed, parts 0 and 1 are taken and part 2 waits until part
      // 0 is closed.
      changed.wait(lock, [&] { return next >= limit || next < closed + window; });
      if (next >= limit) {
        lock.unlock();
        if (done) done(*driver);
        return;
      }
      const std::size_t k = next++;
      lock.unlock();
      auto rows = sinks.open(k, false);
      Failure failure = driver->run(commands[k], values, rows.get());
      lock.lock();
      parts[k].rows = std::move(rows);
      parts[k].failure = std::move(failure);
      parts[k].read = true;
      // Parts after a failed one are not needed.
      if (parts[k].failure) limit = std::min(limit, k + 1);
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(readers.size());
  for (Driver* d : readers) {
    try {
      threads.emplace_back(reader, d, params);
    } catch (const std::system_error&) {
      break;  // the readers started go on without the others
    }
  }
  // No thread at all: the first reader reads every part here, before any is handed over.
  if (threads.empty() && !readers.empty()) {
    // Nothing is closed until this call returns, so a smaller window would leave the reader
    // waiting forever.
    window = total;
    reader(readers.front(), params);
  }

  Failure result;
  for (std::size_t k = 0; k < total; ++k) {
    std::unique_lock lock(m);
    // Part numbers are taken in ascending order, so parts before a failed one are already taken
    // and still get marked read; this wait ends, and the earliest failure is the one returned.
    changed.wait(lock, [&] { return parts[k].read; });
    if (parts[k].failure) {
      result = parts[k].failure;
      break;
    }
    std::unique_ptr<RowSink> rows = std::move(parts[k].rows);
    lock.unlock();
    const bool more = sinks.close(k, *rows);
    // The rows are freed before `closed` moves on and lets another part be read, which keeps the
    // window a bound on memory.
    rows.reset();
    lock.lock();
    closed = k + 1;
    if (!more) limit = std::min(limit, closed);
    changed.notify_all();
    if (!more) break;
  }
  {
    std::lock_guard lock(m);
    // After an early break, readers may still be waiting for the window; a limit of 0 sends them
    // out. The joins must come before the return, since the threads use this function's locals.
    limit = 0;
    changed.notify_all();
  }
  for (auto& t : threads) t.join();
  return result;
}

}  // namespace keldora::database
