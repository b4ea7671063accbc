#pragma once
// How expressions reach tables without knowing the table engine. The engine implements
// DataAccess and installs it in the session:
//
//   session.extension<expr::DataAccessSlot>().access = std::make_shared<MyAccess>(...);
//
// A name in an expression resolves as the runtime does: `alias.field` and `alias->field` ask the
// named work area; a bare name is a field of the current work area before it is a variable of
// that name; `m.name` is always a variable. Without an installed engine no name is a field and
// the data functions answer as for an empty work area.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/result.h"
#include "platform/value/value.h"

namespace keldora::platform::expr {

// The optional work-area argument of EOF(), RECNO(), ALIAS(), USED(), ...: nullptr when the
// call gave none (the current work area), else a number (work area) or a text (alias).
using AreaArgument = const Value*;

class DataAccess {
 public:
  virtual ~DataAccess() = default;

  // The value of `field` in the current record of the work area `alias` ("" = current area).
  // nullopt when that area has no such field (or, for a named alias, is not open), so that a
  // bare name can fall back to a variable.
  virtual std::optional<Value> field(std::string_view alias, std::string_view field) = 0;
  // What a compiled name keeps of where it found its field: the table it looked in (an
  // implementation's stamp for that open, 0: none yet) and the field's place there (-1: none).
  struct FieldCache {
    std::uint64_t table = 0;
    int index = -1;
  };
  // field() of a name already upper case that is read again and again, into `out`; false when
  // there is no such field. An implementation finds the field once per open table and keeps it
  // in `cache`.
  virtual bool cached_field(std::string_view alias, const std::string& field, FieldCache& cache, Value& out) {
    (void)cache;
    auto value = this->field(alias, field);
    if (!value) return false;
    out = std::move(*value);
    return true;
  }
  // Whether `alias` names an open work area (decides the error of a failed alias.field).
  virtual bool alias_open(std::string_view alias) = 0;

  virtual Result<bool> eof(AreaArgument area) = 0;
  virtual Result<bool> bof(AreaArgument area) = 0;
  virtual Result<double> recno(AreaArgument area) = 0;
  virtual Result<double> reccount(AreaArgument area) = 0;
  virtual Result<bool> found(AreaArgument area) = 0;
  virtual Result<bool> deleted(AreaArgument area) = 0;
  virtual Result<std::string> alias(AreaArgument area) = 0;  // "" for an empty area
  // SELECT(): the current area's number; SELECT(0) the lowest unused area; SELECT("alias") the
  // area of that alias, 0 when none.
  virtual Result<double> select(AreaArgument area) = 0;
  virtual Result<bool> used(AreaArgument area) = 0;
};

// The per-session slot that holds the installed engine (session.extension<DataAccessSlot>()).
struct DataAccessSlot {
  std::shared_ptr<DataAccess> access;
};

}  // namespace keldora::platform::expr
