#pragma once
// One query read in parts by several drivers at once: each part is the query over a range of one
// table's rows, the ranges following the table's storage order, so that the parts taken in their
// order give the rows in the order one reading of the whole gives them.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/driver.h"

namespace keldora::database {

// Where the rows of the parts go.
class PartSinks {
 public:
  virtual ~PartSinks() = default;
  // The sink of one part's rows. `alone`: the only part, read on the caller's thread, so the
  // sink may hand its rows on as they come; otherwise it is called on a reading thread and its
  // rows must touch nothing the caller's thread uses.
  virtual std::unique_ptr<RowSink> open(std::size_t part, bool alone) = 0;
  // Called on the caller's thread, part after part in order, once the part's rows are all read.
  // False reads no further (the sink knows why).
  virtual bool close(std::size_t part, RowSink& rows) = 0;

 protected:
  PartSinks() = default;
  PartSinks(const PartSinks&) = default;
  PartSinks& operator=(const PartSinks&) = default;
};

// Runs commands[k] for each part k, each reader taking the next part as it is free, with at most
// `window` parts read and not yet closed (the memory they hold stays bounded). The first part,
// in order, whose driver failed ends the reading: its failure is returned and no part after it
// is closed, as a single reading would have stopped there. `done` (when given) is called on each
// reader's own thread once it takes no more parts.
Failure read_in_parts(const std::vector<Driver*>& readers, const std::vector<std::string>& commands,
                      const std::vector<platform::Value>& params, std::size_t window, PartSinks& sinks,
                      const std::function<void(Driver&)>& done = {});

}  // namespace keldora::database
