/*
 * Keeps idle drivers by key: take() hands out the one given back last, discarding those no longer
 * reusable, and give_back() destroys a driver that is not reusable or finds its list full.
 */
#include "database/pool.h"

namespace keldora::database {

std::unique_ptr<Driver> DriverPool::take(const std::string& key) {
  auto it = idle_.find(key);
  while (it != idle_.end() && !it->second.empty()) {
    std::unique_ptr<Driver> d = std::move(it->second.back());
    it->second.pop_back();
    if (d->reusable()) return d;
  }
  return nullptr;
}

void DriverPool::give_back(const std::string& key, std::unique_ptr<Driver> driver) {
  if (!driver || !driver->reusable()) return;
  auto& idle = idle_[key];
  if (idle.size() < kIdlePerDatabase) idle.push_back(std::move(driver));
}

}  // namespace keldora::database
