#pragma once
// Open drivers that connection objects of a session left behind, for the next object of the same
// class and the same database: the library makes a new connection object for nearly every query,
// and a server connection costs far more than the query. Only drivers outside any transaction
// return here; a driver whose server went away is dropped when it is taken.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/driver.h"

namespace keldora::database {

class DriverPool {
 public:
  std::unique_ptr<Driver> take(const std::string& key);
  void give_back(const std::string& key, std::unique_ptr<Driver> driver);

 private:
  static constexpr std::size_t kIdlePerDatabase = 4;
  std::map<std::string, std::vector<std::unique_ptr<Driver>>> idle_;
};

// The session's pool (session.extension<DriverPoolSlot>()); objects keep a weak reference, so a
// connection object that outlives its session closes its driver itself.
struct DriverPoolSlot {
  std::shared_ptr<DriverPool> pool = std::make_shared<DriverPool>();
};

}  // namespace keldora::database
