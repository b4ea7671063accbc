/*
 * Turns a text description of tables into real ones and gives tests the means to fill, open and
 * position them. The description is parsed once and shared. Schema creation, inserts and opening
 * each choose between a DBF file and the server by asking local(), so they must agree on where a
 * table lives. A separate store class builds every table as a DBF file, whatever its flag, and
 * keeps them open for adding rows.
 */
#include "support/suite_tables.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "framework/criptografia/f_criptografia.h"
#include "library/business/register.h"
#include "platform/tables/data_session.h"
#include "platform/tables/language/language.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"

namespace keldora::testing {

namespace tables = platform::tables;
namespace text = platform::text;
using platform::Value;

namespace {

// A line reads as an optional "local ", the name, the field list, then a bar and tags split by
// semicolons. From "abc FIELDS|t1 k1; t2 k2" come the table abc and the tags (t1, k1) and (t2,
// k2).
std::vector<SuiteTable> read_description() {
  std::ifstream in(std::string(KELDORA_SOURCE_DIR) + "/tests/support/suite_tables.txt");
  std::vector<SuiteTable> out;
  for (std::string line; std::getline(in, line);) {
    if (text::trim(line).empty() || line[0] == '#') continue;
    SuiteTable t;
    if (line.starts_with("local ")) {
      t.local = true;
      line.erase(0, 6);
    }
    std::string tags;
    // The tags are cut off before the fields are parsed, so the field parser does not see them.
    // Only the first bar divides; later ones stay in the tag keys.
    if (auto bar = line.find('|'); bar != std::string::npos) {
      tags = line.substr(bar + 1);
      line.resize(bar);
    }
    auto space = line.find(' ');
    t.name = line.substr(0, space);
    auto fields = tables::parse_field_list(text::trim(line.substr(space + 1)));
    // A line that does not parse fails the running test but is skipped, so the other tables still
    // load.
    if (!fields) {
      ADD_FAILURE() << "suite_tables.txt: " << line << ": " << fields.error().message;
      continue;
    }
    t.fields = *fields;
    std::istringstream each(tags);
    for (std::string tag; std::getline(each, tag, ';');) {
      std::string s(text::trim(tag));
      if (s.empty()) continue;
      auto blank = s.find(' ');
      // With no space, find gives npos and npos + 1 wraps to 0, so a tag written alone is its own
      // key.
      t.tags.emplace_back(s.substr(0, blank), std::string(text::trim(s.substr(blank + 1))));
    }
    // A table named again takes the further fields and tags of that line.
    auto earlier = std::find_if(out.begin(), out.end(), [&](const SuiteTable& e) { return text::iequals(e.name, t.name); });
    if (earlier == out.end()) {
      out.push_back(std::move(t));
      continue;
    }
    // Must run before the fields are appended below, or every new field would match itself.
    for (const auto& f : t.fields)
      if (std::any_of(earlier->fields.begin(), earlier->fields.end(),
                      [&](const tables::FieldSpec& e) { return text::iequals(e.name, f.name); }))
        ADD_FAILURE() << "suite_tables.txt: " << t.name << " names " << f.name << " twice";
    earlier->fields.insert(earlier->fields.end(), t.fields.begin(), t.fields.end());
    earlier->tags.insert(earlier->tags.end(), t.tags.begin(), t.tags.end());
  }
  return out;
}

// The pointer leads into the shared list, which stays unchanged once built. It is null, with a
// failure recorded, when the name is unknown, so callers test it first.
const SuiteTable* described(std::string_view name) {
  for (const auto& t : suite_tables())
    if (text::iequals(t.name, name)) return &t;
  ADD_FAILURE() << name << " is not in suite_tables.txt";
  return nullptr;
}

// The column type of a field, the same text on SQLite and PostgreSQL.
std::string column_type(const tables::FieldSpec& f) {
  switch (f.type) {
    case 'N': return "NUMERIC(" + std::to_string(f.length) + "," + std::to_string(f.decimals) + ")";
    case 'L': return "BOOLEAN";
    case 'D': return "DATE";
    case 'T': return "TIMESTAMP";
    case 'M': return "TEXT";
    default: return "VARCHAR(" + std::to_string(f.length) + ")";
  }
}

void make_tags(tables::Table& t, const SuiteTable& d) {
  for (const auto& [tag, key] : d.tags) {
    // The assertion leaves only this function: the remaining tags are dropped, but the caller goes
    // on.
    auto made = t.index_on(key, tag);
    ASSERT_TRUE(made.ok()) << d.name << " " << tag << ": " << made.error().message;
  }
}

}  // namespace

const std::vector<SuiteTable>& suite_tables() {
  static const std::vector<SuiteTable> tables = read_description();
  return tables;
}

void SuiteTablesTest::SetUp() {
  BackEndTest::SetUp();
  // A skip or fatal failure in the base set-up returns only from that function, so it has to be
  // checked here.
  if (IsSkipped() || HasFatalFailure()) return;
  framework::register_criptografia(session());
  tables::install_table_language(session());
  library::register_business(session());
}

void SuiteTablesTest::create_schema() {
  for (const auto& t : suite_tables()) {
    if (local(t)) {
      // The new table is owned by this iteration and released at its end, before a test opens the
      // file. Server tables get no tags here; open_as_host makes them on the result set.
      auto made = tables::Table::create(test().folder / (t.name + ".dbf"), t.fields, {});
      ASSERT_TRUE(made.ok()) << t.name << ": " << made.error().message;
      make_tags(**made, t);
      continue;
    }
    std::string ddl = "CREATE TABLE " + t.name + " (";
    for (std::size_t i = 0; i < t.fields.size(); ++i)
      ddl += (i ? ", " : "") + text::lower(t.fields[i].name) + " " + column_type(t.fields[i]);
    run(ddl + ")");
  }
}

void SuiteTablesTest::insert(std::string_view table, const Row& row) {
  const SuiteTable* d = described(table);
  if (!d) return;
  std::string names, marks;
  for (std::size_t i = 0; i < row.size(); ++i) {
    std::string variable = "lvCampo" + std::to_string(i);
    set(variable, row[i].second);
    // Fields a and b give "(a, b) VALUES (?lvCampo0, ?lvCampo1)", each mark naming the variable
    // set just above.
    names += (i ? ", " : "") + row[i].first;
    marks += (i ? ", ?" : "?") + variable;
  }
  std::string command = "INSERT INTO " + d->name + " (" + names + ") VALUES (" + marks + ")";
  // A table can be local while the back end under test is a server, so its insert needs a
  // connection of the local kind instead of run().
  if (local(*d)) {
    auto c = std::dynamic_pointer_cast<database::f_conexaoBD>(session().classes().create(session(), "f_conexaoBDLTB"));
    ASSERT_TRUE(c && c->executa(session(), command)) << command << "\n" << (c ? c->excessao()->Message : "");
  } else {
    run(command);
  }
}

tables::Table* SuiteTablesTest::open_as_host(std::string_view table, std::string_view alias) {
  const SuiteTable* d = described(table);
  if (!d) return nullptr;
  std::string name(alias.empty() ? table : alias);
  auto& data = tables::data_session(session());
  if (local(*d)) {
    EXPECT_TRUE(data.select(0).ok());
    tables::OpenOptions options;
    options.alias = name;
    auto opened = data.use(test().folder / (d->name + ".dbf"), options, true);
    EXPECT_TRUE(opened.ok()) << opened.error().message;
    return opened.ok() ? *opened : nullptr;
  }
  auto c = connect();
  EXPECT_TRUE(c->executa(session(), "SELECT * FROM " + d->name, name)) << c->excessao()->Message;
  tables::Table* t = data.find(name);
  EXPECT_TRUE(t) << name;
  if (t) make_tags(*t, *d);
  // Takes the tags just made out of control, so the rows keep the order of the result set.
  if (t) (void)t->set_order(std::nullopt);
  return t;
}

void SuiteTablesTest::position(std::string_view alias, std::string_view field, const Value& value) {
  tables::Table* t = cursor(alias);
  ASSERT_TRUE(t) << alias;
  // Trailing blanks are dropped on both sides, so a padded field "AB   " matches "AB".
  std::string wanted(text::rtrim(value.text_or()));
  auto found = t->locate([&](const tables::Table& r) -> platform::Result<bool> {
    auto v = r.get(field);
    // An unreadable field ends the search with an error, which the assertion below reports like a
    // missing row.
    if (!v) return v.error();
    return std::string(text::rtrim(v->text_or())) == wanted;
  });
  ASSERT_TRUE(found.ok() && *found) << alias << "." << field << " = " << wanted;
}

bool SuiteTablesTest::local(const SuiteTable& t) const { return t.local || GetParam() == BackEnd::LTB; }

// Each box becomes icon, title and text joined by bars, with "?" for any other icon.
std::vector<std::string> SuiteTablesTest::shown() {
  std::vector<std::string> out;
  for (const auto& box : ui().boxes()) {
    const char* icon = box.icon == platform::ui::Icon::Information ? "i"
                       : box.icon == platform::ui::Icon::Exclamation ? "!"
                       : box.icon == platform::ui::Icon::Stop ? "x" : "?";
    out.push_back(std::string(icon) + "|" + box.title + "|" + text::to_utf8(box.text));
  }
  ui().clear();
  return out;
}

LocalStore::LocalStore(const std::string& settings) {
  write_file(folder_ / "keldora.ini", settings);
  for (const auto& t : suite_tables()) {
    auto made = tables::Table::create(folder_ / (t.name + ".dbf"), t.fields, {});
    // A constructor cannot use the ASSERT macros, so a failed table is recorded and left out;
    // add() then reports it as closed or not described.
    EXPECT_TRUE(made.ok()) << t.name;
    if (!made.ok()) continue;
    for (const auto& [tag, key] : t.tags) EXPECT_TRUE((*made)->index_on(key, tag).ok()) << t.name << " " << tag;
    // The tables are declared after the folder and so are destroyed first, letting go of their
    // files before the folder is removed.
    tables_.emplace(t.name, std::move(*made));
  }
}

void LocalStore::add(const std::string& table, const Row& row) {
  // The name must match the description's case exactly, unlike the lookups of the fixture above.
  auto open = tables_.find(table);
  ASSERT_NE(open, tables_.end()) << table << " is closed or not in suite_tables.txt";
  auto& t = *open->second;
  // The blank record becomes the current one and the replacements fill it; fields the row does not
  // name stay blank.
  ASSERT_TRUE(t.append_blank().ok());
  for (const auto& [name, value] : row) ASSERT_TRUE(t.replace(name, value).ok()) << table << "." << name;
}

std::vector<std::string> LocalStore::environment() const {
  return {"KELDORA_CONFIG=" + (folder_ / "keldora.ini").string(), "PATH=/usr/bin:/bin"};
}

}  // namespace keldora::testing
