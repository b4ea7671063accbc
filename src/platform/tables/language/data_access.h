#pragma once
// Expressions see the work areas through this: bare names are fields of the table a key is being
// worked out for (while one is), else of the selected area.
#include <vector>

#include "platform/expr/data_access.h"
#include "platform/tables/data_session.h"

namespace keldora::platform::tables {

class TableDataAccess : public expr::DataAccess {
 public:
  explicit TableDataAccess(DataSession& data) : data_(data) {}

  std::optional<Value> field(std::string_view alias, std::string_view field) override;
  bool cached_field(std::string_view alias, const std::string& field, FieldCache& cache, Value& out) override;
  bool alias_open(std::string_view alias) override;
  Result<bool> eof(expr::AreaArgument area) override;
  Result<bool> bof(expr::AreaArgument area) override;
  Result<double> recno(expr::AreaArgument area) override;
  Result<double> reccount(expr::AreaArgument area) override;
  Result<bool> found(expr::AreaArgument area) override;
  Result<bool> deleted(expr::AreaArgument area) override;
  Result<std::string> alias(expr::AreaArgument area) override;
  Result<double> select(expr::AreaArgument area) override;
  Result<bool> used(expr::AreaArgument area) override;

  // The table whose record a key or condition is evaluated for, for the guard's lifetime.
  class Context {
   public:
    Context(TableDataAccess& access, const Table& table) : access_(access) { access_.context_.push_back(&table); }
    ~Context() { access_.context_.pop_back(); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

   private:
    TableDataAccess& access_;
  };

 private:
  const Table* table_of(expr::AreaArgument area);
  DataSession& data_;
  std::vector<const Table*> context_;
};

}  // namespace keldora::platform::tables
