#pragma once
// The data session: numbered work areas (1..32767) holding tables and result sets under
// aliases, and the selected area. Every routine reaches it through data_session(session).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/table.h"

namespace keldora::platform {
class Session;
}

namespace keldora::platform::tables {

class DataSession {
 public:
  DataSession();
  ~DataSession();
  DataSession(const DataSession&) = delete;
  DataSession& operator=(const DataSession&) = delete;

  // SELECT: the selected area, or the area of an alias.
  int selected() const { return selected_; }
  Result<void> select(int area);              // 0 picks the lowest free area
  Result<void> select(std::string_view alias);
  int free_area() const;                      // SELECT(1)-style: the lowest unused area
  std::optional<int> area_of(std::string_view alias) const;
  bool used(std::string_view alias) const { return area_of(alias).has_value(); }

  Table* current() { return area(selected_); }  // nullptr when the selected area is empty
  Table* area(int number) {
    return looked_up_ && looked_up_area_ == number ? looked_up_table_ : look_up(number);
  }
  Table* find(std::string_view alias);        // nullptr when no area has that alias
  // The table of an alias or, for an empty alias, the selected one; error 13 "Alias not found".
  Result<Table*> table(std::string_view alias = {});

  // USE file [AGAIN] [ALIAS a] [EXCLUSIVE|SHARED] in the selected area (closing what it holds).
  // An alias already used in another area is error 24. Opening the same file again in another
  // area needs `again` (else error 3 "File is in use").
  Result<Table*> use(const fs::path& file, OpenOptions options = {}, bool again = false);
  // CREATE TABLE in the selected area, left open exclusively.
  Result<Table*> create_table(const fs::path& file, const std::vector<FieldSpec>& fields);
  // CREATE CURSOR alias (fields): a result set in the lowest free area, which becomes selected;
  // an open area under that alias is closed first.
  Result<Table*> create_cursor(std::string_view alias, const std::vector<FieldSpec>& fields);
  // The same for a cursor made and filled apart (Table::create_cursor), under its own alias.
  Result<Table*> adopt_cursor(std::unique_ptr<Table> cursor);

  // Takes a table opened elsewhere into the selected area.
  Result<Table*> attach(std::unique_ptr<Table> table);
  void close(int area);
  void close(std::string_view alias);
  void close_all();
  std::vector<int> used_areas() const;

  // SET DELETED: deleted records hidden (ON, the default) for tables opened afterwards and now.
  void set_deleted_hidden(bool hidden);
  bool deleted_hidden() const { return deleted_hidden_; }

  // The compiler of key, FOR and filter texts; the expression language installs its own.
  void set_compiler(ExpressionCompiler compiler) { compiler_ = std::move(compiler); }
  const ExpressionCompiler& compiler() const { return compiler_; }

  // Restores the selected area when it goes out of scope.
  class AreaGuard {
   public:
    explicit AreaGuard(DataSession& data) : data_(data), area_(data.selected_) {}
    ~AreaGuard() { data_.selected_ = area_; }
    AreaGuard(const AreaGuard&) = delete;
    AreaGuard& operator=(const AreaGuard&) = delete;

   private:
    DataSession& data_;
    int area_;
  };
  AreaGuard guard() { return AreaGuard(*this); }

  // Closes the area of an alias when it goes out of scope: a result set that lives for one call.
  class ClosingGuard {
   public:
    ClosingGuard(DataSession& data, std::string alias) : data_(data), alias_(std::move(alias)) {}
    ~ClosingGuard() {
      if (!alias_.empty()) data_.close(alias_);
    }
    ClosingGuard(const ClosingGuard&) = delete;
    ClosingGuard& operator=(const ClosingGuard&) = delete;
    const std::string& alias() const { return alias_; }

   private:
    DataSession& data_;
    std::string alias_;
  };

  static constexpr int kAreas = 32767;

 private:
  Table* look_up(int number);  // area() of another area than the last

  std::map<int, std::unique_ptr<Table>> areas_;
  // The area last looked up, since every field a program reads asks for the selected one;
  // forgotten whenever an area is opened or closed.
  int looked_up_area_ = 0;
  Table* looked_up_table_ = nullptr;
  bool looked_up_ = false;
  int selected_ = 1;
  bool deleted_hidden_ = true;
  ExpressionCompiler compiler_;
};

// The data session of a session.
DataSession& data_session(Session& session);

}  // namespace keldora::platform::tables
