#include "platform/session/unique_name.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace keldora::platform {
namespace {

// Process numbers stay below 2^22 on Linux (the largest pid_max).
constexpr int kPidBits = 22;

std::uint64_t next_counter() {
  // Starting at the clock makes a reused process number unlikely to repeat a recent name.
  static std::atomic<std::uint64_t> counter{static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() / 1000)};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

std::string base36(std::uint64_t v, int width) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, v /= 36) out[static_cast<std::size_t>(i)] = kDigits[v % 36];
  return out;
}

std::string make(int width, int counter_bits) {
  auto pid = static_cast<std::uint64_t>(getpid()) & ((1ULL << kPidBits) - 1);
  auto count = next_counter() & ((1ULL << counter_bits) - 1);
  return base36((count << kPidBits) | pid, width);
}

}  // namespace

// 36^9 > 2^46: 22 bits of process and 24 of counter.
std::string unique_name() { return "_" + make(9, 24); }
// 36^8 > 2^41: 22 bits of process and 19 of counter.
std::string unique_name_short() { return make(8, 19); }

bool is_unique_name(std::string_view name) {
  if (name.size() != 10 || name[0] != '_') return false;
  for (char c : name.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

}  // namespace keldora::platform
