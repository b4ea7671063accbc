/*
 * Gives the command language its table statements. install_table_language() registers a handler
 * per command and hands the session's data the compiler that turns key and condition texts into
 * callable functions. A handler typically splits its text into clauses, finds its table (the
 * selected one or that of an IN clause), compiles any condition and calls the table's method,
 * passing errors back as results. Commands over many records share a loop that walks the table
 * from the top, while SCAN has its own because it runs a body of statements that may change the
 * selection or close tables.
 */
#include <cctype>
#include <memory>
#include <optional>

#include "platform/expr/errors.h"
#include "platform/expr/expr.h"
#include "platform/expr/statements.h"
#include "platform/tables/data_session.h"
#include "platform/tables/language/data_access.h"
#include "platform/tables/language/language.h"
#include "platform/text/text.h"

namespace keldora::platform::tables {

namespace {

using expr::Clauses;
using expr::CommandContext;
using expr::Flow;
using expr::split_clauses;
using text::iequals;
using text::trim;
using text::upper;

// Keys, FOR clauses and filters compiled once by the expression language and evaluated with
// the table they belong to as the context of bare field names.
ExpressionCompiler expression_compiler(Session& session, std::shared_ptr<TableDataAccess> access) {
  ExpressionCompiler c;
  // The returned functions hold the session by reference and the data access by shared pointer, so
  // the session must outlive the tables, relations and filters that keep them.
  c.key = [&session, access](std::string_view text) -> Result<KeyFunction> {
    auto e = expr::compile(text);
    if (!e) return e.error();
    return KeyFunction([&session, access, e = *e](const Table& t) {
      // Makes t the table of bare field names while this one evaluation runs, whichever area is
      // selected.
      TableDataAccess::Context context(*access, t);
      return expr::evaluate(e, session);
    });
  };
  c.predicate = [&session, access](std::string_view text) -> Result<RecordPredicate> {
    auto e = expr::compile(text);
    if (!e) return e.error();
    return RecordPredicate([&session, access, e = *e](const Table& t) -> Result<bool> {
      TableDataAccess::Context context(*access, t);
      auto v = expr::evaluate(e, session);
      if (!v) return v.error();
      // The type is known once a record is evaluated, so a condition that is not logical compiles
      // without error and fails here at its first use.
      if (!v->is_logical()) return make_error(text::lit("Tipos de operador e operando incompatíveis"), 107);
      return v->logical();
    });
  };
  return c;
}

Result<Value> value_of(CommandContext& c, std::string_view text) {
  auto e = expr::compile(text);
  if (!e) return e.error();
  return expr::evaluate(*e, c.session);
}

// An empty text gives an empty predicate, not one that is true: callers must test it before
// calling it, and for them empty means no condition.
Result<RecordPredicate> condition(CommandContext& c, std::string_view text) {
  if (trim(text).empty()) return RecordPredicate();
  return data_session(c.session).compiler().predicate(text);
}

// The table of an IN clause, or the selected one.
Result<Table*> target(CommandContext& c, const Clauses& clauses) {
  auto& data = data_session(c.session);
  if (!clauses.has("IN")) return data.table();
  std::string in(trim(clauses.get("IN")));
  // A name that starts with a digit is taken as a work area number, so IN 2 means area 2. The cast
  // matters because isdigit() is undefined for negative char values, which accented letters can
  // have.
  if (!in.empty() && std::isdigit(static_cast<unsigned char>(in[0]))) {
    if (Table* t = data.area(std::stoi(in))) return t;
    return make_error(text::lit("Nenhuma tabela aberta na área de trabalho ") + in, 52);
  }
  return data.table(in);
}

// A file name as written, in quotes, or as a parenthesised expression; ".DBF" when it has none.
Result<fs::path> file_name(CommandContext& c, std::string_view written, bool table) {
  std::string name(trim(written));
  // The parentheses stay in the text that is compiled, as they are part of a valid expression.
  if (!name.empty() && name.front() == '(') {
    auto v = value_of(c, name);
    if (!v) return v.error();
    // The result of an expression is used as it is: quotes inside it are not stripped.
    name = v->text_or();
  } else if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
    // The size test above keeps a lone quote, which is both first and last character, from being
    // cut as a pair.
    name = name.substr(1, name.size() - 2);
  }
  name = std::string(trim(name));
  if (name.empty()) return make_error("Nome de arquivo vazio", 1);
  // The extension is looked for after the last separator, so a dot in a folder does not count:
  // C:\v1.2\clients has the base "clients" and gets ".DBF".
  std::string base = name.substr(name.find_last_of("\\/:") == std::string::npos ? 0 : name.find_last_of("\\/:") + 1);
  if (table && base.find('.') == std::string::npos) name += ".DBF";
  return c.session.paths().resolve(name);
}

// Adapts a table call without a value to a handler's result: success goes on with the next
// statement.
Result<Flow> done(Result<void> r) {
  if (!r) return r.error();
  return Flow::Next;
}

// Runs `change` on the current record or, with ALL or FOR, on every visible record from the top.
Result<Flow> for_scope(CommandContext& c, Table& t, const Clauses& clauses, const std::function<Result<void>()>& change) {
  // Without ALL or FOR the change runs once, with no test here for the end of the table; that is
  // left to the change itself.
  if (!clauses.has("ALL") && !clauses.has("FOR")) return done(change());
  auto keep = condition(c, clauses.get("FOR"));
  if (!keep) return keep.error();
  for (auto r = t.go_top(); !t.eof(); r = t.skip(1)) {
    if (!r) return r.error();
    // With ALL and no FOR the predicate is empty and the records are changed without a test.
    if (*keep) {
      auto ok = (*keep)(t);
      if (!ok) return ok.error();
      if (!*ok) continue;
    }
    // The first failure ends the loop, and nothing here undoes the changes made to earlier
    // records.
    if (auto done = change(); !done) return done.error();
  }
  return Flow::Next;
}

Result<Flow> use(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"AGAIN", "ALIAS", "EXCLUSIVE", "SHARED", "IN", "NOUPDATE", "ORDER"});
  auto& data = data_session(c.session);
  // USE ... IN opens in that area and leaves the selection as it was.
  std::optional<DataSession::AreaGuard> keep_selection;
  // The guard is declared outside this block so that it lives until the handler returns, on error
  // paths too.
  if (clauses.has("IN")) {
    keep_selection.emplace(data);
    std::string in(trim(clauses.get("IN")));
    auto selected = !in.empty() && std::isdigit(static_cast<unsigned char>(in[0])) ? data.select(std::stoi(in)) : data.select(in);
    if (!selected) return selected.error();
  }
  // USE without a file name closes the selected area, which by now is the IN area when one was
  // given.
  if (trim(clauses.head).empty()) {
    data.close(data.selected());
    return Flow::Next;
  }
  auto file = file_name(c, clauses.head, true);
  if (!file) return file.error();
  OpenOptions o;
  o.alias = std::string(trim(clauses.get("ALIAS")));
  // Shared is the default, and EXCLUSIVE wins if both words are written.
  o.mode = clauses.has("EXCLUSIVE") ? OpenMode::Exclusive : OpenMode::Shared;
  auto t = data.use(*file, o, clauses.has("AGAIN"));
  if (!t) return t.error();
  if (clauses.has("ORDER")) {
    std::string order(trim(clauses.get("ORDER")));
    // Both ORDER name and ORDER TAG name are accepted: "TAG byname" loses its first 4 characters
    // and leaves "byname".
    if (upper(order).rfind("TAG ", 0) == 0) order = std::string(trim(order.substr(4)));
    if (auto r = (*t)->set_order(order); !r) return r.error();
    // Moves to the first record of the new order. If this or the order fails, the table opened
    // above is not closed here.
    if (auto r = (*t)->go_top(); !r) return r.error();
  }
  return Flow::Next;
}

Result<Flow> select(CommandContext& c) {
  auto& data = data_session(c.session);
  std::string what(trim(c.rest));
  // SELECT (expression) may give an area number or an alias, and the type of the value decides. A
  // number loses its fraction in the cast, so 2.9 selects area 2.
  if (!what.empty() && what.front() == '(') {
    auto v = value_of(c, what);
    if (!v) return v.error();
    if (v->is_number()) return done(data.select(static_cast<int>(v->number())));
    return done(data.select(v->text_or()));
  }
  if (!what.empty() && std::isdigit(static_cast<unsigned char>(what[0]))) return done(data.select(std::stoi(what)));
  return done(data.select(what));
}

Result<Flow> go(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"IN", "RECORD"});
  auto t = target(c, clauses);
  if (!t) return t.error();
  // The record may stand right after the command or in a RECORD clause; the clause is read when
  // nothing comes before it.
  std::string where(trim(clauses.head.empty() ? clauses.get("RECORD") : clauses.head));
  if (iequals(where, "TOP")) return done((*t)->go_top());
  if (iequals(where, "BOTTOM")) return done((*t)->go_bottom());
  // Whatever is not TOP or BOTTOM is evaluated, so a literal such as 5 and a computed record
  // number take the same path.
  auto n = value_of(c, where);
  if (!n) return n.error();
  if (!n->is_number()) return make_error(text::lit("Tipos de dados incompatíveis"), 9);
  return done((*t)->go(static_cast<std::uint32_t>(n->number())));
}

Result<Flow> skip(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"IN"});
  auto t = target(c, clauses);
  if (!t) return t.error();
  // SKIP alone moves one record forward. A count may be negative, which the signed cast below
  // preserves.
  double n = 1;
  if (!trim(clauses.head).empty()) {
    auto v = value_of(c, clauses.head);
    if (!v) return v.error();
    n = v->number_or(1);
  }
  return done((*t)->skip(static_cast<std::int64_t>(n)));
}

Result<Flow> seek(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"ORDER", "IN", "ASCENDING", "DESCENDING"});
  auto t = target(c, clauses);
  if (!t) return t.error();
  // The order is set before the search, because the key is looked up in it. Nothing here puts the
  // former order back.
  if (clauses.has("ORDER")) {
    std::string order(trim(clauses.get("ORDER")));
    if (upper(order).rfind("TAG ", 0) == 0) order = std::string(trim(order.substr(4)));
    if (auto r = (*t)->set_order(order); !r) return r.error();
  }
  auto key = value_of(c, clauses.head);
  if (!key) return key.error();
  // A key that is not found is no error: the result is tested for failure and its value is
  // dropped.
  auto hit = (*t)->seek(*key);
  if (!hit) return hit.error();
  return Flow::Next;
}

Result<Flow> locate(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"FOR", "IN"});
  auto t = target(c, clauses);
  if (!t) return t.error();
  // Without FOR the condition is the constant .T., so locate() gets a real predicate and not the
  // empty one condition() returns for an empty text.
  auto keep = condition(c, clauses.get("FOR").empty() ? ".T." : clauses.get("FOR"));
  if (!keep) return keep.error();
  auto hit = (*t)->locate(*keep);
  if (!hit) return hit.error();
  return Flow::Next;
}

// Takes no clauses: it works on the selected table and passes no condition, so the search to
// resume has to be known to the table.
Result<Flow> continue_locate(CommandContext& c) {
  auto t = data_session(c.session).table();
  if (!t) return t.error();
  auto hit = (*t)->continue_locate();
  if (!hit) return hit.error();
  return Flow::Next;
}

Result<Flow> replace(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"FOR", "ALL", "IN", "ADDITIVE"});
  auto t = target(c, clauses);
  if (!t) return t.error();
  // The table is kept per assignment because a field written with an alias may belong to another
  // table than the target.
  struct Assignment {
    Table* table;
    std::string field;
    expr::Expression value;
  };
  // The whole list is checked and compiled before a record is touched, so an unknown field in the
  // second item stops the command before the first item is written. It also saves compiling again
  // for each record.
  std::vector<Assignment> assignments;
  auto& data = data_session(c.session);
  for (const auto& item : expr::split_list(clauses.head)) {
    auto parts = split_clauses(item, {"WITH"});
    std::string field(trim(parts.head));
    Table* table = *t;
    // "clients.name" splits into the alias "clients" and the field "name". The arrow form takes
    // the same route but drops two characters after the alias.
    if (auto dot = field.find('.'); dot != std::string::npos) {
      table = data.find(field.substr(0, dot));
      if (!table) return make_error("Alias '" + upper(field.substr(0, dot)) + text::lit("' não encontrado"), 13);
      field = field.substr(dot + 1);
    } else if (auto arrow = field.find("->"); arrow != std::string::npos) {
      table = data.find(field.substr(0, arrow));
      if (!table) return make_error("Alias '" + upper(field.substr(0, arrow)) + text::lit("' não encontrado"), 13);
      field = field.substr(arrow + 2);
    }
    if (!table->field_index(field)) return make_error(text::lit("Variável '") + upper(field) + text::lit("' não encontrada"), 12);
    auto e = expr::compile(parts.get("WITH"));
    if (!e) return e.error();
    assignments.push_back({table, field, *e});
  }
  // The loop steps through the target table, not through the tables of aliased fields, which are
  // written at whatever record they stand on.
  return for_scope(c, **t, clauses, [&]() -> Result<void> {
    for (auto& a : assignments) {
      // A value is evaluated just before its own write, after the assignments to its left have
      // been made, so the order of the list matters.
      auto v = expr::evaluate(a.value, c.session);
      if (!v) return v.error();
      if (auto r = a.table->replace(a.field, *v); !r) return r;
    }
    return {};
  });
}

Result<Flow> append_blank(CommandContext& c) {
  auto t = target(c, split_clauses(c.rest, {"IN"}));
  if (!t) return t.error();
  return done((*t)->append_blank());
}

// DELETE TAG name [, name ...] | DELETE TAG ALL: the tags go from the structural index.
Result<Flow> delete_tags(CommandContext& c, std::string_view names) {
  auto clauses = split_clauses(names, {"IN", "OF"});
  auto t = target(c, clauses);
  if (!t) return t.error();
  // The names are copied first, as deleting a tag while walking the table's own list could
  // invalidate the walk.
  std::vector<std::string> doomed;
  if (text::iequals(trim(clauses.head), "ALL")) {
    for (const auto& tag : (*t)->tags()) doomed.push_back(tag.name);
  } else {
    for (const auto& name : expr::split_list(clauses.head)) doomed.emplace_back(trim(name));
  }
  if (doomed.empty()) return expr::errors::syntax(text::lit("falta o nome da marca"), c.rest);
  // Tags go one by one, and a failure leaves the ones before it deleted.
  for (const auto& name : doomed)
    if (auto r = (*t)->delete_tag(name); !r) return r.error();
  return Flow::Next;
}

// Shared by DELETE and RECALL, which differ in the call made per record; the TAG form is looked
// for when deleting.
Result<Flow> mark(CommandContext& c, bool deleting) {
  auto clauses = split_clauses(c.rest, {"FOR", "ALL", "IN"});
  std::string_view head = trim(clauses.head);
  // DELETE TAG arrives here because the command is registered as DELETE. The character after TAG
  // must be a blank, a tab or the end, so a longer word starting with those letters is not taken
  // for it.
  if (deleting && head.size() >= 3 && text::iequals(head.substr(0, 3), "TAG") &&
      (head.size() == 3 || head[3] == ' ' || head[3] == '\t'))
    return delete_tags(c, trim(std::string_view(c.rest).substr(c.rest.find_first_not_of(" \t") + 3)));
  // A scope this runner does not know (NEXT n, REST, RECORD n) must not fall back to the current record.
  if (!head.empty()) return expr::errors::syntax(text::lit("cláusula não suportada"), c.rest);
  auto t = target(c, clauses);
  if (!t) return t.error();
  Table& table = **t;
  return for_scope(c, table, clauses, [&]() { return deleting ? table.delete_record() : table.recall(); });
}

Result<Flow> index_on(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"TAG", "FOR", "DESCENDING", "ASCENDING", "UNIQUE", "CANDIDATE", "ADDITIVE", "OF", "TO"});
  auto t = data_session(c.session).table();
  if (!t) return t.error();
  // Refused before any index work starts, so a request for a separate index file is not answered
  // with a tag in the structural one.
  if (clauses.has("TO")) return make_error(text::lit("Só o índice estrutural é mantido"), 1683);
  IndexOptions options;
  options.for_clause = clauses.get("FOR");
  // Ascending is what remains when DESCENDING is absent, so the ASCENDING word sets no option.
  options.descending = clauses.has("DESCENDING");
  options.unique = clauses.has("UNIQUE");
  options.candidate = clauses.has("CANDIDATE");
  return done((*t)->index_on(clauses.head, clauses.get("TAG"), options));
}

Result<Flow> set_order(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"TO", "TAG", "IN", "ASCENDING", "DESCENDING"});
  auto t = target(c, clauses);
  if (!t) return t.error();
  // In SET ORDER TO TAG name the name follows TAG and leaves TO without one, so TAG is read first;
  // SET ORDER TO name falls back to TO.
  std::string name(trim(clauses.has("TAG") ? clauses.get("TAG") : clauses.get("TO")));
  // Left unset unless DESCENDING is written, so the table can tell no stated direction from a
  // stated one.
  std::optional<bool> descending;
  if (clauses.has("DESCENDING")) descending = true;
  // An empty name and 0 both mean no order, passed as nullopt and not as a tag name.
  if (name.empty() || name == "0") return done((*t)->set_order(std::nullopt));
  return done((*t)->set_order(name, descending));
}

Result<Flow> set_filter(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"TO", "IN"});
  auto t = target(c, clauses);
  if (!t) return t.error();
  std::string text(trim(clauses.get("TO")));
  // SET FILTER TO with nothing after it compiles to the empty predicate, which reaches the table
  // together with an empty text.
  auto keep = condition(c, text);
  if (!keep) return keep.error();
  (*t)->set_filter(*keep, text);
  return Flow::Next;
}

Result<Flow> set_relation(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"TO", "ADDITIVE", "IN"});
  auto t = target(c, clauses);
  if (!t) return t.error();
  // Done before the list is read: if an item fails, the old relations are already gone and the new
  // ones before it stay.
  if (!clauses.has("ADDITIVE")) (*t)->clear_relations();
  auto& data = data_session(c.session);
  for (const auto& item : expr::split_list(clauses.get("TO"))) {
    auto parts = split_clauses(item, {"INTO"});
    Table* child = data.find(trim(parts.get("INTO")));
    if (!child) return make_error("Alias '" + upper(parts.get("INTO")) + text::lit("' não encontrado"), 13);
    // The key goes through the session's compiler, not a plain compile, so its field names are
    // read from the table it is later called with.
    auto key = data.compiler().key(parts.head);
    if (!key) return key.error();
    (*t)->add_relation(*key, child);
  }
  return Flow::Next;
}

Result<Flow> scan(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"FOR", "WHILE"});
  auto& data = data_session(c.session);
  auto t = data.table();
  if (!t) return t.error();
  // Remembered by number because the body may select other areas, and the number can be checked
  // again after the table is closed.
  int area = data.selected();
  auto keep = condition(c, clauses.get("FOR"));
  if (!keep) return keep.error();
  auto still = condition(c, clauses.get("WHILE"));
  if (!still) return still.error();
  for (auto r = (*t)->go_top(); !(*t)->eof();) {
    if (!r) return r.error();
    // WHILE is tested before FOR and ends the scan at the first record that fails it, whereas a
    // failed FOR just passes over the record.
    if (*still) {
      auto ok = (*still)(**t);
      if (!ok) return ok.error();
      if (!*ok) break;
    }
    bool run = true;
    if (*keep) {
      auto ok = (*keep)(**t);
      if (!ok) return ok.error();
      run = *ok;
    }
    if (run) {
      auto flow = c.run_body();
      if (!flow) return flow.error();
      // EXIT is used up here and the program goes on after the scan; RETURN is handed on so that
      // the caller ends too. Other results go on to the next record.
      if (*flow == Flow::Exit) break;
      if (*flow == Flow::Return) return flow;
    }
    (void)data.select(area);  // ENDSCAN goes back to the scanned area
    // If the body closed the table, the pointer in t must not be used again, so the loop ends
    // before the skip and the eof() test.
    if (!data.area(area)) break;
    r = (*t)->skip(1);
  }
  return Flow::Next;
}

Result<Flow> copy_to(CommandContext& c) {
  auto clauses = split_clauses(c.rest, {"TO", "FOR"});
  auto t = data_session(c.session).table();
  if (!t) return t.error();
  auto file = file_name(c, clauses.get("TO"), true);
  if (!file) return file.error();
  auto keep = condition(c, clauses.get("FOR"));
  if (!keep) return keep.error();
  // Without FOR the predicate passed on is empty, the same convention as for filters.
  return done((*t)->copy_to(*file, *keep));
}

}  // namespace

void install_table_language(Session& session) {
  auto& data = data_session(session);
  // The expression evaluator's slot and the compiled keys share this one object, so the context a
  // key sets is the one that field lookups see.
  auto access = std::make_shared<TableDataAccess>(data);
  session.extension<expr::DataAccessSlot>().access = access;
  data.set_compiler(expression_compiler(session, access));
  auto& commands = session.extension<expr::Commands>();
  commands.add("USE", use);
  commands.add("SELECT", select);
  commands.add("GO", go);
  commands.add("GOTO", go);
  commands.add("SKIP", skip);
  commands.add("SEEK", seek);
  commands.add("LOCATE", locate);
  commands.add("CONTINUE", continue_locate);
  commands.add("REPLACE", replace);
  commands.add("APPEND BLANK", append_blank);
  commands.add("DELETE", [](CommandContext& c) { return mark(c, true); });
  commands.add("RECALL", [](CommandContext& c) { return mark(c, false); });
  commands.add("INDEX ON", index_on);
  commands.add("SET ORDER", set_order);
  commands.add("SET FILTER", set_filter);
  commands.add("SET RELATION", set_relation);
  commands.add_block("SCAN", "ENDSCAN", scan);
  commands.add("COPY TO", [](CommandContext& c) {
    // The command's name already took the word TO, which copy_to() expects as a clause: "backup
    // FOR x" becomes "TO backup FOR x".
    c.rest = "TO " + c.rest;
    return copy_to(c);
  });
  commands.add("ZAP", [](CommandContext& c) {
    auto t = target(c, split_clauses(c.rest, {"IN"}));
    // The type is spelled out so that both returns of the lambda deduce to the same one.
    if (!t) return Result<Flow>(t.error());
    return done((*t)->zap());
  });
  commands.add("PACK", [](CommandContext& c) {
    auto t = target(c, split_clauses(c.rest, {"IN"}));
    if (!t) return Result<Flow>(t.error());
    return done((*t)->pack());
  });
  commands.add("SET DELETED", [](CommandContext& c) -> Result<Flow> {
    std::string on = upper(trim(c.rest));
    // The setting changes for exactly ON or OFF, in either case of letters; an empty argument is a
    // syntax error too.
    if (on != "ON" && on != "OFF") return make_error("Erro de sintaxe", 10);
    data_session(c.session).set_deleted_hidden(on == "ON");
    return Flow::Next;
  });
  commands.add("CLOSE TABLES", [](CommandContext& c) -> Result<Flow> {
    data_session(c.session).close_all();
    return Flow::Next;
  });
}

}  // namespace keldora::platform::tables
