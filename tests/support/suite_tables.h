#pragma once
// The suite's tables that the business routines read (suite_tables.txt), created for each test
// on the back end under test, with rows put in through the connection and the host's work
// areas (the positioned cost centre, company record, ...) opened as the suite opens them.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/back_end.h"

namespace keldora::testing {

struct SuiteTable {
  std::string name;
  std::vector<platform::tables::FieldSpec> fields;
  std::vector<std::pair<std::string, std::string>> tags;  // tag name, key
  bool local = false;  // a DBF file of the data folder on every back end
};

// The tables of suite_tables.txt.
const std::vector<SuiteTable>& suite_tables();

using Row = std::vector<std::pair<std::string, platform::Value>>;

class SuiteTablesTest : public BackEndTest {
 protected:
  void SetUp() override;
  void create_schema() override;

  // Adds a row (field, value) to the table, every value a bound parameter.
  void insert(std::string_view table, const Row& row);
  // Opens the table in a work area of its own as the host program keeps it open (the DBF file
  // on local tables, all its rows as a result set with its tags otherwise), under `alias` (the
  // table's name when empty); the area is selected.
  platform::tables::Table* open_as_host(std::string_view table, std::string_view alias = {});
  // Puts the work area on the first row whose field equals the value (the host's positioning).
  void position(std::string_view alias, std::string_view field, const platform::Value& value);
  platform::ui::ScriptedUi& ui() { return test().ui(); }
  // The message boxes shown since the last call, as "icon|text" (icon: i, !, x), and cleared.
  std::vector<std::string> shown();
  // Whether the table is a DBF file of the data folder on this back end: the local tables of
  // the description, and every table on local tables. A fixture whose routines read one of the
  // suite's local tables through the server (a query joining it) keeps it on the server instead.
  virtual bool local(const SuiteTable& t) const;
};

// A store's data folder on local tables, for the keldora program: keldora.ini holding `settings`
// and every suite table as a DBF file with its tags. Rows go in with add(); close() lets go of
// the files so that the program opens them.
class LocalStore {
 public:
  explicit LocalStore(const std::string& settings);
  void add(const std::string& table, const Row& row);
  void close() { tables_.clear(); }
  const fs::path& path() const { return folder_.path(); }
  fs::path operator/(const std::string& name) const { return folder_ / name; }
  // The environment the program runs with: these settings, and a plain PATH.
  std::vector<std::string> environment() const;

 private:
  ScratchFolder folder_;
  std::map<std::string, std::unique_ptr<platform::tables::Table>> tables_;
};

}  // namespace keldora::testing
