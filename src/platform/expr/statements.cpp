#include "platform/expr/statements.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/expr/ast.h"
#include "platform/expr/data_access.h"
#include "platform/expr/environment.h"
#include "platform/expr/errors.h"
#include "platform/expr/lexer.h"
#include "platform/expr/operators.h"
#include "platform/mem/mem.h"
#include "platform/session/session.h"
#include "platform/text/text.h"

namespace keldora::platform::expr {

namespace {

// Whether `word` is `full` or an abbreviation of it of four letters or more.
bool word_is(std::string_view word, std::string_view full) {
  if (word.size() == full.size()) return text::iequals(word, full);
  return word.size() >= 4 && word.size() < full.size() && text::iequals(word, full.substr(0, word.size()));
}

// The leading name of a text (after blanks) and where it ends.
std::string_view first_word(std::string_view s, std::size_t& end) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  std::size_t j = i;
  while (j < s.size() && is_name_char(s[j])) ++j;
  end = j;
  return s.substr(i, j - i);
}

std::string_view first_word(std::string_view s) {
  std::size_t end;
  return first_word(s, end);
}

std::string_view after(std::string_view s, std::size_t at) { return text::trim(s.substr(std::min(at, s.size()))); }

// Walks a text keeping track of texts and brackets: `visit(i, depth)` is called for every
// character outside a text literal; returns false to stop.
template <class Visit>
void walk(std::string_view s, Visit visit) {
  int depth = 0;
  char quote = 0;
  char previous = ' ';  // last character outside blanks, to tell [text] from a subscript
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'' || (c == '[' && !(is_name_char(previous) || previous == ']' || previous == ')'))) {
      quote = c == '[' ? ']' : c;
      previous = c;
      continue;
    }
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (!visit(i, depth)) return;
    if (c != ' ' && c != '\t') previous = c;
  }
}

// The line without a trailing && comment.
std::string_view strip_comment(std::string_view s) {
  std::size_t cut = std::string_view::npos;
  walk(s, [&](std::size_t i, int) {
    if (s[i] == '&' && i + 1 < s.size() && s[i + 1] == '&') {
      cut = i;
      return false;
    }
    return true;
  });
  return text::trim(s.substr(0, cut));
}

// The position of the assignment `=` at the top level (not part of ==, <=, >=, !=), or npos.
std::size_t assignment_at(std::string_view s) {
  std::size_t at = std::string_view::npos;
  walk(s, [&](std::size_t i, int depth) {
    if (depth == 0 && s[i] == '=') {
      char before = i > 0 ? s[i - 1] : ' ';
      char next = i + 1 < s.size() ? s[i + 1] : ' ';
      if (next != '=' && before != '<' && before != '>' && before != '!' && before != '=') {
        at = i;
        return false;
      }
      if (next == '=') return false;  // an == comparison: not an assignment
    }
    return true;
  });
  return at;
}

Error at_line(const Error& e, std::size_t line) {
  return Error{e.code, text::lit("Linha ") + std::to_string(line) + ": " + e.message};
}

}  // namespace

bool Clauses::has(std::string_view keyword) const { return named.count(text::upper(keyword)) > 0; }

std::string Clauses::get(std::string_view keyword) const {
  auto it = named.find(text::upper(keyword));
  return it == named.end() ? std::string() : it->second;
}

Clauses split_clauses(std::string_view s, std::initializer_list<std::string_view> keywords) {
  Clauses out;
  std::string current_key;
  std::size_t start = 0;
  auto close = [&](std::size_t end) {
    std::string part(text::trim(s.substr(start, end - start)));
    if (current_key.empty()) out.head = part;
    else out.named[current_key] = part;
  };
  std::size_t skip_until = 0;
  walk(s, [&](std::size_t i, int depth) {
    if (i < skip_until || depth > 0 || !is_name_start(s[i]) || (i > 0 && is_name_char(s[i - 1]))) return true;
    std::size_t j = i;
    while (j < s.size() && is_name_char(s[j])) ++j;
    std::string_view word = s.substr(i, j - i);
    for (std::string_view k : keywords)
      if (text::iequals(word, k)) {
        close(i);
        current_key = text::upper(k);
        start = j;
        break;
      }
    skip_until = j;
    return true;
  });
  close(s.size());
  return out;
}

std::vector<std::string> split_list(std::string_view s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  walk(s, [&](std::size_t i, int depth) {
    if (depth == 0 && s[i] == ',') {
      parts.emplace_back(text::trim(s.substr(start, i - start)));
      start = i + 1;
    }
    return true;
  });
  std::string last(text::trim(s.substr(start)));
  if (!last.empty() || !parts.empty()) parts.push_back(std::move(last));
  return parts;
}

// --- commands registry ---------------------------------------------------------------------

static std::vector<std::string> words_of(std::string_view keywords) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < keywords.size()) {
    while (i < keywords.size() && keywords[i] == ' ') ++i;
    std::size_t j = i;
    while (j < keywords.size() && keywords[j] != ' ') ++j;
    if (j > i) words.push_back(text::upper(keywords.substr(i, j - i)));
    i = j;
  }
  return words;
}

void Commands::changed() {
  static std::atomic<std::uint64_t> stamps{0};
  generation_ = ++stamps;
}

void Commands::add(std::string_view keywords, CommandHandler handler) {
  entries_.push_back(Entry{words_of(keywords), {}, std::move(handler)});
  changed();
}

void Commands::add_block(std::string_view keywords, std::string_view end_keyword, CommandHandler handler) {
  entries_.push_back(Entry{words_of(keywords), text::upper(end_keyword), std::move(handler)});
  changed();
}

const Commands::Entry* Commands::match(std::string_view line, std::size_t& keywords_length) const {
  const Entry* best = nullptr;
  for (const Entry& e : entries_) {
    std::size_t at = 0;
    bool all = true;
    for (const std::string& w : e.words) {
      std::size_t end;
      std::string_view word = first_word(line.substr(at), end);
      if (word.empty() || !word_is(word, w)) {
        all = false;
        break;
      }
      at += end;
    }
    if (all && (!best || e.words.size() > best->words.size())) {
      best = &e;
      keywords_length = at;
    }
  }
  return best;
}

bool Commands::is_block_end(std::string_view word) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return !e.end_keyword.empty() && word_is(word, e.end_keyword); });
}

// --- programs --------------------------------------------------------------------------------

struct Statement;

// DO name [WITH args] as read: the routine's name and each argument's text, and what the names
// reached at the last run.
struct CallParts {
  std::string name;                    // as written
  std::string key;                     // upper case
  std::vector<std::string> parts;      // the arguments' texts, without a leading @
  std::vector<std::string> part_keys;  // each text upper case, as a variable's name
  std::vector<bool> at_sign;           // written @name: passed by reference
  Routines::Lookup routine;
  std::vector<Variables::Lookup> named;
};

class Block {
 public:
  // Defined below Statement, which a Block holds and which holds Blocks.
  Block();
  ~Block();
  Block(Block&&) noexcept;
  Block& operator=(Block&&) noexcept;
  std::vector<Statement> statements;
};

struct Statement {
  enum class Kind { Simple, If, While, For, Case, Custom };
  Kind kind = Kind::Simple;
  std::size_t line = 0;
  std::string text;  // Simple: the statement; If/While/For/Custom: the condition or the rest
  std::vector<std::pair<std::string, Block>> branches;  // If: [cond, then]; Case: each CASE
  Block otherwise;   // If: ELSE; Case: OTHERWISE; While/For/Custom: the body
  const Commands::Entry* entry = nullptr;
  // Whether its texts hold & references: then they are spliced and read anew at each run.
  bool macro = false;
  // Caches filled as the statement runs: the compiled form of the last text it ran with, and
  // conditions (IF, CASE, DO WHILE) by their spliced text.
  mutable std::string compiled_for;
  mutable std::vector<Expression> compiled;
  mutable std::vector<std::pair<std::string, Expression>> conditions;
  // A statement without macros is read once: its conditions by branch, and what a simple
  // statement is (worked out at its first run; a form read while no command matched holds while
  // the session's commands stay as they were).
  mutable std::vector<std::optional<Expression>> fixed_conditions;
  enum class Form { Unread, General, Print, PrintSameLine, Evaluate, Assign, Call, Do };
  mutable Form form = Form::Unread;
  mutable std::uint64_t form_commands = 0;
  mutable std::unique_ptr<CallParts> call_parts;  // Do
};

Block::Block() = default;
Block::~Block() = default;
Block::Block(Block&&) noexcept = default;
Block& Block::operator=(Block&&) noexcept = default;

class Program {
 public:
  Block main;
};

namespace {

struct LogicalLine {
  std::size_t number;
  std::string text;
};

std::vector<LogicalLine> logical_lines(std::string_view program) {
  std::vector<LogicalLine> out;
  std::size_t i = 0, number = 0;
  std::string pending;
  std::size_t pending_line = 0;
  while (i <= program.size()) {
    std::size_t end = program.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = program.size();
    ++number;
    std::string_view raw = program.substr(i, end - i);
    std::string_view trimmed = text::trim(raw);
    bool comment = !trimmed.empty() && (trimmed[0] == '*' || trimmed.substr(0, 2) == "&&" ||
                                        word_is(first_word(trimmed), "NOTE"));
    if (pending.empty()) pending_line = number;
    if (!comment) {
      std::string_view code = strip_comment(trimmed);
      if (!code.empty() && code.back() == ';') {
        pending.append(code.substr(0, code.size() - 1));
        pending.push_back(' ');
      } else {
        pending.append(code);
        if (!text::trim(pending).empty()) out.push_back({pending_line, std::string(text::trim(pending))});
        pending.clear();
      }
    }
    if (end == program.size()) break;
    i = end + (program[end] == '\r' && end + 1 < program.size() && program[end + 1] == '\n' ? 2 : 1);
  }
  if (!text::trim(pending).empty()) out.push_back({pending_line, std::string(text::trim(pending))});
  return out;
}

class Reader {
 public:
  Reader(const Commands& commands, std::vector<LogicalLine> lines) : commands_(commands), lines_(std::move(lines)) {}

  Result<void> read(Block& block) {
    auto end = read_block(block, {});
    if (!end) return end.error();
    if (pos_ < lines_.size())
      return at_line(make_error(text::lit("Fim de bloco inesperado: ") + lines_[pos_].text, 10), lines_[pos_].number);
    return {};
  }

 private:
  // Reads statements until a line starting with one of `ends`; returns that word's index in
  // `ends` (the line stays unread), or ends.size() at the end of the text.
  Result<std::size_t> read_block(Block& block, std::initializer_list<std::string_view> ends) {
    while (pos_ < lines_.size()) {
      const LogicalLine& line = lines_[pos_];
      std::size_t word_end;
      std::string_view word = first_word(line.text, word_end);
      std::size_t k = 0;
      for (std::string_view e : ends) {
        if (word_is(word, e)) return k;
        ++k;
      }
      if (is_stray_end(word))
        return at_line(make_error(text::lit("Fim de bloco sem início: ") + std::string(word), 10), line.number);
      auto ok = read_statement(block);
      if (!ok) return ok.error();
    }
    return ends.size();
  }

  bool is_stray_end(std::string_view w) const {
    for (std::string_view e : {"ENDIF", "ELSE", "ENDDO", "ENDFOR", "NEXT", "ENDCASE", "CASE", "OTHERWISE"})
      if (word_is(w, e)) return true;
    return commands_.is_block_end(w);
  }

  static void add(Block& block, Statement st) {
    st.macro = has_macro(st.text);
    for (const auto& branch : st.branches) st.macro = st.macro || has_macro(branch.first);
    block.statements.push_back(std::move(st));
  }

  Error unclosed(const LogicalLine& opening, std::string_view end) {
    return at_line(make_error(text::lit("Falta ") + std::string(end) + text::lit(" para: ") + opening.text, 10),
                   opening.number);
  }

  Result<void> read_statement(Block& block) {
    const LogicalLine& line = lines_[pos_++];
    // Blocks nest through recursion here and when they run: bounded.
    struct Nesting {
      int& depth;
      explicit Nesting(int& d) : depth(d) { ++depth; }
      ~Nesting() { --depth; }
    } nesting{depth_};
    if (depth_ > 100) return at_line(make_error(text::lit("Blocos aninhados demais"), 10), line.number);
    std::size_t word_end;
    std::string_view word = first_word(line.text, word_end);
    std::string_view rest = after(line.text, word_end);
    bool assigns = !rest.empty() && rest[0] == '=' && (rest.size() < 2 || rest[1] != '=');
    Statement st;
    st.line = line.number;
    if (!assigns) {
      std::size_t length = 0;
      if (const Commands::Entry* entry = commands_.match(line.text, length); entry && !entry->end_keyword.empty()) {
        st.kind = Statement::Kind::Custom;
        st.entry = entry;
        st.text = std::string(after(line.text, length));
        auto end = read_block(st.otherwise, {entry->end_keyword});
        if (!end) return end.error();
        if (*end != 0) return unclosed(line, entry->end_keyword);
        ++pos_;
        add(block, std::move(st));
        return {};
      }
      if (word_is(word, "IF")) {
        st.kind = Statement::Kind::If;
        st.branches.emplace_back(std::string(rest), Block());
        auto end = read_block(st.branches[0].second, {"ELSE", "ENDIF"});
        if (!end) return end.error();
        if (*end == 2) return unclosed(line, "ENDIF");
        ++pos_;
        if (*end == 0) {
          auto close = read_block(st.otherwise, {"ENDIF"});
          if (!close) return close.error();
          if (*close != 0) return unclosed(line, "ENDIF");
          ++pos_;
        }
        add(block, std::move(st));
        return {};
      }
      std::size_t second_end;
      std::string_view second = first_word(rest, second_end);
      if (word_is(word, "FOR") && !word_is(second, "EACH")) {
        st.kind = Statement::Kind::For;
        st.text = std::string(rest);
        auto end = read_block(st.otherwise, {"ENDFOR", "NEXT"});
        if (!end) return end.error();
        if (*end == 2) return unclosed(line, "ENDFOR");
        ++pos_;
        add(block, std::move(st));
        return {};
      }
      if (word_is(word, "DO") && word_is(second, "WHILE")) {
        st.kind = Statement::Kind::While;
        st.text = std::string(after(rest, second_end));
        auto end = read_block(st.otherwise, {"ENDDO"});
        if (!end) return end.error();
        if (*end != 0) return unclosed(line, "ENDDO");
        ++pos_;
        add(block, std::move(st));
        return {};
      }
      if (word_is(word, "DO") && word_is(second, "CASE")) {
        st.kind = Statement::Kind::Case;
        // Lines before the first CASE are not run, as in the runtime.
        Block ignored;
        auto end = read_block(ignored, {"CASE", "OTHERWISE", "ENDCASE"});
        for (;;) {
          if (!end) return end.error();
          if (*end == 3) return unclosed(line, "ENDCASE");
          const LogicalLine& branch = lines_[pos_++];
          std::size_t bend;
          first_word(branch.text, bend);
          if (*end == 2) break;
          if (*end == 1) {
            auto close = read_block(st.otherwise, {"ENDCASE"});
            if (!close) return close.error();
            if (*close != 0) return unclosed(line, "ENDCASE");
            ++pos_;
            break;
          }
          st.branches.emplace_back(std::string(after(branch.text, bend)), Block());
          end = read_block(st.branches.back().second, {"CASE", "OTHERWISE", "ENDCASE"});
        }
        add(block, std::move(st));
        return {};
      }
    }
    st.text = line.text;
    add(block, std::move(st));
    return {};
  }

  const Commands& commands_;
  std::vector<LogicalLine> lines_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

// --- running ---------------------------------------------------------------------------------

struct StatementExec {
  StatementRunner& runner;
  Session& session;

  Result<Value> value_of(std::string_view source) {
    return evaluate_text(session, source);
  }

  // A condition compiled once (once per distinct spliced text when the statement has macros).
  // `branch`: which of the statement's conditions it is.
  Result<bool> condition(const Statement& st, std::size_t branch, const std::string& written, std::string_view what) {
    if (!st.macro) {
      if (st.fixed_conditions.size() <= branch) st.fixed_conditions.resize(branch + 1);
      auto& fixed = st.fixed_conditions[branch];
      if (!fixed) {
        auto compiled = compile(written);
        if (!compiled) return compiled.error();
        fixed = std::move(*compiled);
      }
      return truth(*fixed, written, what);
    }
    std::string source = splice(session, written);
    const Expression* e = nullptr;
    for (const auto& [text, compiled] : st.conditions)
      if (text == source) e = &compiled;
    if (!e) {
      auto compiled = compile(source);
      if (!compiled) return compiled.error();
      if (st.conditions.size() >= 64) st.conditions.clear();
      st.conditions.emplace_back(source, std::move(*compiled));
      e = &st.conditions.back().second;
    }
    return truth(*e, source, what);
  }

  Result<bool> truth(const Expression& e, const std::string& source, std::string_view what) {
    auto v = evaluate(e, session);
    if (!v) return v.error();
    if (v->is_null()) return false;
    if (!v->is_logical())
      return make_error(text::lit("A condição de ") + std::string(what) + text::lit(" não é lógica: ") + std::string(source), 107);
    return v->logical();
  }

  Result<Flow> run(const Block& block) {
    for (const Statement& st : block.statements) {
      // An assignment already read, the commonest line of a loop's body, runs here directly.
      if (st.kind == Statement::Kind::Simple && st.form == Statement::Form::Assign && !st.macro &&
          st.form_commands == 0) {
        if (auto error = assign_in_place(st.compiled[0], st.compiled[1])) return numbered(*error, st);
        continue;
      }
      auto flow = run(st);
      if (!flow) return flow;
      if (*flow != Flow::Next) return flow;
    }
    return Flow::Next;
  }

  Result<Flow> run(const Statement& st) {
    auto flow = run_unnumbered(st);
    if (!flow) return numbered(flow.error(), st);
    return flow;
  }

  // An error names the line of the statement that failed, unless a statement inside it did.
  static Error numbered(const Error& e, const Statement& st) {
    return e.message.rfind(text::lit("Linha "), 0) != 0 ? at_line(e, st.line) : e;
  }

  Result<Flow> run_unnumbered(const Statement& st) {
    switch (st.kind) {
      case Statement::Kind::If: {
        auto c = condition(st, 0, st.branches[0].first, "IF");
        if (!c) return c.error();
        return run(*c ? st.branches[0].second : st.otherwise);
      }
      case Statement::Kind::Case: {
        for (std::size_t i = 0; i < st.branches.size(); ++i) {
          auto c = condition(st, i, st.branches[i].first, "CASE");
          if (!c) return c.error();
          if (*c) return run(st.branches[i].second);
        }
        return run(st.otherwise);
      }
      case Statement::Kind::While: {
        for (;;) {
          auto c = condition(st, 0, st.text, "DO WHILE");
          if (!c) return c.error();
          if (!*c) return Flow::Next;
          auto flow = run(st.otherwise);
          if (!flow) return flow;
          if (*flow == Flow::Exit) return Flow::Next;
          if (*flow == Flow::Return) return flow;
        }
      }
      case Statement::Kind::For: return counted_loop(st);
      case Statement::Kind::Custom: {
        CommandContext ctx{session, runner, join(st.entry->words), splice_rest(st.text), &st.otherwise};
        return guarded(*st.entry, ctx);
      }
      case Statement::Kind::Simple: return simple(st);
    }
    return Flow::Next;
  }

  // FOR name = first TO last [STEP step]: the limits are read once, before the first pass.
  Result<Flow> counted_loop(const Statement& st) {
    std::string spliced = st.macro ? splice(session, st.text) : std::string();
    const std::string& line = st.macro ? spliced : st.text;
    if (st.macro || st.compiled.size() != 4) {  // without macros, read at the first run only
      Clauses c = split_clauses(line, {"TO", "STEP"});
      std::size_t eq = assignment_at(c.head);
      if (eq == std::string::npos || !c.has("TO")) return errors::syntax("FOR nome = valor TO valor", line);
      auto exprs = compiled(st, line, {std::string(text::trim(std::string_view(c.head).substr(0, eq))),
                                       std::string(after(c.head, eq + 1)), c.get("TO"),
                                       c.has("STEP") ? c.get("STEP") : std::string("1")});
      if (!exprs) return exprs.error();
    }
    const auto& e = st.compiled;
    if (!e[0].assignable()) return errors::syntax(text::lit("FOR pede o nome de uma variável"), line);
    double bounds[3];
    for (int i = 0; i < 3; ++i) {
      auto v = evaluate(e[static_cast<std::size_t>(i) + 1], session);
      if (!v) return v.error();
      if (!v->is_number()) return make_error(text::lit("FOR pede números: ") + line, 107);
      bounds[i] = v->number();
    }
    auto [first, last, step] = bounds;
    if (step == 0 || !std::isfinite(step)) return make_error(text::lit("FOR com passo zero: ") + line, 11);
    // The counter ends one step past the last value, as in the runtime.
    Value current;
    Value* found = nullptr;  // the counter as the end of the last pass found it
    for (double n = first;;) {
      if (Value* counter = found ? found : plain_variable(e[0], current)) {
        counter->set_number(n);
      } else {
        auto ok = assign(e[0], session, Value(n));
        if (!ok) return ok.error();
      }
      if (step > 0 ? n > last : n < last) return Flow::Next;
      auto flow = run(st.otherwise);
      if (!flow) return flow;
      if (*flow == Flow::Exit) return Flow::Next;
      if (*flow == Flow::Return) return flow;
      found = plain_variable(e[0], current);  // the body may change the counter
      const Value* now = found;
      if (!now) {
        if (auto ok = evaluate_into(e[0], session, current); !ok) return ok.error();
        now = &current;
      }
      if (!now->is_number()) return make_error(text::lit("O contador do FOR deixou de ser número"), 107);
      if (now->number() + step == now->number())
        return make_error(text::lit("O passo do FOR não altera o contador: ") + line, 11);
      n = now->number() + step;
    }
  }

  // The value of the variable that a counter names when it is a plain variable (not a field of
  // the current table, not an array) that exists; else nullptr, for the general way. `field`
  // takes a field's value when there is one.
  Value* plain_variable(const Expression& counter, Value& field) {
    const Node& n = *counter.root();
    if (n.kind != Node::Kind::Variable && n.kind != Node::Kind::Name) return nullptr;
    if (n.kind == Node::Kind::Name)
      if (DataAccess* data = session.extension<DataAccessSlot>().access.get())
        if (data->cached_field("", n.name, n.field_cache, field)) return nullptr;
    Variable* v = session.variables().find_upper(n.name, n.variable_cache);
    return v ? std::get_if<Value>(v) : nullptr;
  }

  static std::string join(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
  }

  std::string splice_rest(const std::string& rest) {
    return has_macro(rest) ? std::string(text::trim(splice(session, rest))) : rest;
  }

  Result<Flow> guarded(const Commands::Entry& entry, CommandContext& ctx) {
    try {
      return entry.handler(ctx);
    } catch (const std::exception& e) {
      return make_error(text::lit("Erro interno em ") + join(entry.words) + ": " + e.what(), 1098);
    }
  }

  // Compiles the parts of a statement once per distinct text.
  Result<const std::vector<Expression>*> compiled(const Statement& st, const std::string& line,
                                                  const std::vector<std::string>& parts) {
    if (st.compiled_for != line || st.compiled.size() != parts.size()) {
      std::vector<Expression> out;
      for (const auto& p : parts) {
        auto e = compile(p);
        if (!e) return e.error();
        out.push_back(std::move(*e));
      }
      st.compiled = std::move(out);
      st.compiled_for = line;
    }
    return &st.compiled;
  }

  // A simple statement without macros runs in the form its first run found for it, without
  // reading its text again.
  Result<Flow> simple(const Statement& st) {
    if (!st.macro && st.form != Statement::Form::Unread && st.form != Statement::Form::General &&
        (st.form_commands == 0 || st.form_commands == session.extension<Commands>().generation())) {
      const auto& e = st.compiled;
      switch (st.form) {
        case Statement::Form::Print:
        case Statement::Form::PrintSameLine: return print(e, st.form == Statement::Form::PrintSameLine);
        case Statement::Form::Evaluate:
        case Statement::Form::Call: {
          auto v = evaluate(e[0], session);
          if (!v) return v.error();
          return Flow::Next;
        }
        case Statement::Form::Assign: return assign_value(e[0], e[1]);
        case Statement::Form::Do:
          if (st.call_parts) return call(st, st.text, {});
          break;
        default: break;
      }
    }
    std::string line = st.macro ? std::string(text::trim(splice(session, st.text))) : st.text;
    // What this run finds the statement to be; kept when the text is fixed.
    auto found = [&](Statement::Form form, bool after_commands) {
      if (st.macro) return;
      st.form = form;
      st.form_commands = after_commands ? session.extension<Commands>().generation() : 0;
    };
    if (line.empty()) return Flow::Next;
    if (line[0] == '?') {
      bool same_line = line.size() > 1 && line[1] == '?';
      std::string_view items = after(line, same_line ? 2 : 1);
      std::vector<std::string> parts = items.empty() ? std::vector<std::string>{} : split_list(items);
      auto exprs = compiled(st, line, parts);
      if (!exprs) return exprs.error();
      found(same_line ? Statement::Form::PrintSameLine : Statement::Form::Print, false);
      return print(**exprs, same_line);
    }
    if (line[0] == '=') {
      auto exprs = compiled(st, line, {std::string(after(line, 1))});
      if (!exprs) return exprs.error();
      found(Statement::Form::Evaluate, false);
      auto v = evaluate((**exprs)[0], session);
      if (!v) return v.error();
      return Flow::Next;
    }
    std::size_t word_end;
    std::string_view word = first_word(line, word_end);
    std::string_view rest = after(line, word_end);
    bool assigns = !rest.empty() && rest[0] == '=' && (rest.size() < 2 || rest[1] != '=');
    if (!assigns) {
      std::size_t length = 0;
      if (const Commands::Entry* entry = session.extension<Commands>().match(line, length)) {
        found(Statement::Form::General, false);
        CommandContext ctx{session, runner, join(entry->words), std::string(after(line, length)), nullptr};
        return guarded(*entry, ctx);
      }
      if (word_is(word, "DO")) {
        found(Statement::Form::Do, true);
        return call(st, line, rest);
      }
      if (auto flow = built_in(st, line, word, rest)) {
        found(Statement::Form::General, false);
        return *flow;
      }
    }
    std::size_t eq = assignment_at(line);
    if (eq != std::string::npos) {
      auto exprs = compiled(st, line, {std::string(text::trim(line.substr(0, eq))), std::string(after(line, eq + 1))});
      if (!exprs) return exprs.error();
      const auto& target = (**exprs)[0];
      if (target.assignable()) {
        found(Statement::Form::Assign, !assigns);
        return assign_value(target, (**exprs)[1]);
      }
    }
    // A call alone (loObjeto.metodo(), rotina()) runs for its effect.
    std::string_view last = text::rtrim(line);
    if (eq == std::string::npos && !last.empty() && last.back() == ')') {
      auto exprs = compiled(st, line, {line});
      if (exprs && (**exprs)[0].is_call()) {
        found(Statement::Form::Call, true);
        auto v = evaluate((**exprs)[0], session);
        if (!v) return v.error();
        return Flow::Next;
      }
    }
    return make_error(text::lit("Comando não reconhecido: ") + line, 16);
  }

  Result<Flow> print(const std::vector<Expression>& items, bool same_line) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto v = evaluate(items[i], session);
      if (!v) return v.error();
      if (i > 0) out.push_back(' ');
      out += display(*v);
    }
    if (!same_line && runner.wrote()) runner.write_raw("\n");
    runner.write_raw(out);
    runner.wrote() = true;
    return Flow::Next;
  }

  Result<Flow> assign_value(const Expression& target, const Expression& value) {
    if (auto error = assign_in_place(target, value)) return *error;
    return Flow::Next;
  }

  // The storage of a text that an assignment replaced, where the next assignment works out its
  // value: a line that makes a text of about the same size again and again allocates nothing.
  static constexpr std::size_t kSpareCapacity = 64 * 1024;
  Value spare;
  bool spare_busy = false;

  std::optional<Error> assign_in_place(const Expression& target, const Expression& value) {
    if (spare_busy) {
      Value v;
      return assign_from(target, value, v);
    }
    spare_busy = true;
    auto error = assign_from(target, value, spare);
    spare_busy = false;
    // What a variable held goes now, as it did when overwritten: an object's end runs at once.
    if (spare.is_object() || (spare.is_text() && spare.text().capacity() > kSpareCapacity)) spare = Value();
    return error;
  }

  // Evaluates `value` into `v`, which then takes what the variable assigned held.
  std::optional<Error> assign_from(const Expression& target, const Expression& value, Value& v) {
    if (auto ok = evaluate_into(value, session, v); !ok) return ok.error();
    if (const Node& n = *target.root(); n.kind == Node::Kind::Name || n.kind == Node::Kind::Variable) {
      auto& variables = session.variables();  // a name assigns its variable
      if (Variable* variable = variables.find_upper(n.name, n.variable_cache))
        if (auto* held = std::get_if<Value>(variable)) {
          if (held->is_text() && v.is_text()) held->text().swap(v.text());
          else held->swap(v);
          return std::nullopt;
        }
      variables.assign_upper(n.name, std::move(v), n.variable_cache);
      return std::nullopt;
    }
    if (auto ok = assign(target, session, std::move(v)); !ok) return ok.error();
    return std::nullopt;
  }

  // The built-in commands other than blocks; nullopt when the word is none of them.
  std::optional<Result<Flow>> built_in(const Statement& st, const std::string& line, std::string_view word,
                                       std::string_view rest) {
    if (word_is(word, "STORE")) return store(st, line, rest);
    if (word_is(word, "PUBLIC")) return declare(rest, 0);
    if (word_is(word, "PRIVATE")) return declare(rest, 1);
    if (word_is(word, "LOCAL")) return declare(rest, 2);
    if (word_is(word, "DIMENSION") || word_is(word, "DECLARE")) return declare(rest, 3);
    if (word_is(word, "RELEASE")) {
      for (const auto& name : split_list(rest)) session.variables().release(name);
      return Result<Flow>(Flow::Next);
    }
    if (word_is(word, "RETURN")) {
      if (!rest.empty()) {
        auto v = value_of(rest);
        if (!v) return Result<Flow>(v.error());
      }
      return Result<Flow>(Flow::Return);
    }
    if (word_is(word, "EXIT")) return Result<Flow>(Flow::Exit);
    if (word_is(word, "LOOP")) return Result<Flow>(Flow::Loop);
    if (word_is(word, "SAVE")) return save(rest);
    if (word_is(word, "RESTORE")) return restore(rest);
    if (word_is(word, "SET")) return set(line, rest);
    return std::nullopt;
  }

  Result<Flow> store(const Statement& st, const std::string& line, std::string_view rest) {
    Clauses c = split_clauses(rest, {"TO"});
    if (!c.has("TO") || c.head.empty()) return errors::syntax("STORE expr TO nome", line);
    std::vector<std::string> parts{c.head};
    for (auto& t : split_list(c.get("TO"))) parts.push_back(t);
    auto exprs = compiled(st, line, parts);
    if (!exprs) return exprs.error();
    auto v = evaluate((**exprs)[0], session);
    if (!v) return v.error();
    for (std::size_t i = 1; i < (*exprs)->size(); ++i) {
      auto ok = assign((**exprs)[i], session, *v);
      if (!ok) return ok.error();
    }
    return Flow::Next;
  }

  // PUBLIC (0), PRIVATE (1), LOCAL (2) and DIMENSION (3) of a list of names; name(rows[, cols])
  // makes an array.
  Result<Flow> declare(std::string_view rest, int scope) {
    if (std::size_t end; word_is(first_word(rest, end), "ARRAY")) rest = after(rest, end);
    auto& vars = session.variables();
    for (const auto& item : split_list(rest)) {
      std::size_t open = item.find_first_of("([");
      std::string name(text::trim(std::string_view(item).substr(0, open)));
      if (name.empty() || !is_name_start(name[0]) || !std::all_of(name.begin(), name.end(), is_name_char))
        return errors::syntax(text::lit("nome de variável esperado"), item);
      if (scope == 0) vars.declare_public(name);
      if (scope == 1) vars.declare_private(name);
      if (scope == 2) vars.declare_local(name);
      if (open == std::string::npos) {
        if (scope == 3) return errors::syntax(text::lit("DIMENSION pede o tamanho"), item);
        continue;
      }
      char close = item[open] == '(' ? ')' : ']';
      std::size_t end = item.rfind(close);
      if (end == std::string::npos || end < open) return errors::syntax(text::lit("falta o fechamento"), item);
      auto sizes = split_list(std::string_view(item).substr(open + 1, end - open - 1));
      if (sizes.empty() || sizes.size() > 2) return errors::syntax(text::lit("tamanho de vetor inválido"), item);
      std::size_t dims[2] = {1, 1};
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto v = value_of(sizes[i]);
        if (!v) return v.error();
        if (!v->is_number() || !(v->number() >= 1 && v->number() <= 65000)) return errors::subscript(name);
        dims[i] = static_cast<std::size_t>(v->number());
      }
      if (dims[0] * dims[1] > 65000) return make_error(text::lit("Vetor maior que 65000 elementos: ") + name, 31);
      vars.dimension(name, dims[0], sizes.size() == 2 ? dims[1] : 1);
    }
    return Flow::Next;
  }

  // DO name [WITH args]: variables are passed by reference, as DO passes them; (x) by value.
  // Reads DO's name and arguments (once, when the line has no macros).
  static std::unique_ptr<CallParts> call_parts(std::string_view rest) {
    auto p = std::make_unique<CallParts>();
    Clauses c = split_clauses(rest, {"WITH"});
    p->name = c.head;
    p->key = text::upper(text::trim(p->name));
    p->parts = c.has("WITH") ? split_list(c.get("WITH")) : std::vector<std::string>{};
    p->at_sign.assign(p->parts.size(), false);
    for (std::size_t i = 0; i < p->parts.size(); ++i) {
      if (!p->parts[i].empty() && p->parts[i][0] == '@') {
        p->parts[i] = std::string(after(p->parts[i], 1));
        p->at_sign[i] = true;
      }
      p->part_keys.push_back(text::upper(text::trim(p->parts[i])));
    }
    p->named.resize(p->parts.size());
    return p;
  }

  Result<Flow> call(const Statement& st, const std::string& line, std::string_view rest) {
    std::unique_ptr<CallParts> spliced;
    CallParts* p = st.macro ? nullptr : st.call_parts.get();
    if (!p) {
      spliced = call_parts(rest);
      p = spliced.get();
      if (!st.macro) st.call_parts = std::move(spliced);
    }
    const std::string& name = p->name;
    const std::vector<std::string>& parts = p->parts;
    if (name.empty()) return errors::syntax(text::lit("DO pede o nome da rotina"), line);
    auto& routines = session.routines();
    const RoutineSpec* routine = routines.find_upper(p->key, p->routine);
    if (!routine) return make_error(text::lit("Rotina não encontrada: ") + name, 1);
    if (session.variables().depth() > kMaxCallDepth) return nested_too_deep();
    std::vector<bool> by_reference = p->at_sign;
    auto exprs = compiled(st, line, parts);
    if (!exprs) return exprs.error();
    std::vector<Value> values;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const Expression& e = (**exprs)[i];
      const Variable* named = session.variables().find_upper(p->part_keys[i], p->named[i]);
      if (!by_reference[i] && parts[i][0] != '(' && e.assignable() && named) by_reference[i] = true;
      // A whole array goes as its first element and is not written back (that would fill it).
      if (named && std::holds_alternative<Array>(*named)) by_reference[i] = false;
      if (by_reference[i] && !e.assignable()) return errors::syntax(text::lit("@ pede o nome de uma variável"), parts[i]);
      auto v = evaluate(e, session);
      if (!v) return v.error();
      values.push_back(std::move(*v));
    }
    Arguments args(std::move(values));
    if (auto wrong = Routines::wrong_argument(*routine, args)) return *wrong;
    try {
      routines.invoke(session, *routine, args);
    } catch (const std::exception& e) {
      return make_error(text::lit("Erro interno em ") + name + ": " + e.what(), 1098);
    }
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (by_reference[i]) {
        auto ok = assign((**exprs)[i], session, args[i]);
        if (!ok) return ok.error();
      }
    return Flow::Next;
  }

  // SET POINT TO and SET SEPARATOR TO change the session's number marks. The settings of the run
  // environment that this platform always has (dates day first with the century, no talk, no
  // confirmation, deleted records hidden, shared opens) are accepted; any other SET is an error.
  Result<Flow> set(const std::string& line, std::string_view rest) {
    std::size_t end;
    std::string option = text::upper(first_word(rest, end));
    std::string value = text::upper(after(rest, end));
    auto mark = [&]() -> Result<char> {
      Clauses c = split_clauses(rest.substr(end), {"TO"});
      std::string given = c.get("TO");
      auto v = given.empty() ? Result<Value>(Value(std::string())) : value_of(given);
      if (!v) return v.error();
      if (!v->is_text() || v->text().size() != 1) return make_error(text::lit("SET ") + option + text::lit(" pede um caractere"), 11);
      return v->text()[0];
    };
    if (option == "POINT" || option == "SEPARATOR") {
      auto m = mark();
      if (!m) return m.error();
      auto& marks = number_marks(session);
      (option == "POINT" ? marks.point : marks.separator) = *m;
      return Flow::Next;
    }
    static const std::pair<std::string_view, std::string_view> kAlways[] = {
        {"TALK", "OFF"}, {"SAFETY", "OFF"}, {"CONFIRM", "OFF"}, {"NOTIFY", "OFF"}, {"ECHO", "OFF"},
        {"BELL", "OFF"}, {"STATUS", "OFF"}, {"ESCAPE", "OFF"}, {"DELETED", "ON"}, {"CENTURY", "ON"},
        {"EXCLUSIVE", "OFF"}, {"EXACT", "OFF"}, {"DATE", "BRITISH"}, {"DATE", "DMY"}, {"DATE", "FRENCH"},
        {"DATE", "TO BRITISH"}, {"DATE", "TO DMY"}, {"DATE", "TO FRENCH"}};
    for (auto [name, setting] : kAlways)
      if (option == name && value == setting) return Flow::Next;
    return make_error(text::lit("Comando SET não suportado: ") + line, 16);
  }

  // A file name as commands take it: a text in quotes, (expression), or written as it is.
  Result<std::string> file_name(std::string_view s) {
    s = text::trim(s);
    if (s.empty()) return make_error(text::lit("Falta o nome do arquivo"), 10);
    if (s[0] == '(' || s[0] == '"' || s[0] == '\'') {
      auto v = value_of(s);
      if (!v) return v.error();
      if (!v->is_text()) return make_error(text::lit("O nome do arquivo deve ser texto"), 11);
      return std::string(text::trim(v->text()));
    }
    return std::string(s);
  }

  static std::string with_mem_extension(std::string name) {
    std::size_t slash = name.find_last_of("\\/");
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".MEM";
    return name;
  }

  Result<Flow> save(std::string_view rest) {
    Clauses c = split_clauses(rest, {"TO", "ALL", "LIKE"});
    if (!c.has("TO")) return make_error(text::lit("SAVE pede TO arquivo"), 10);
    if (!c.get("ALL").empty() || (c.has("ALL") != c.has("LIKE")))
      return make_error(text::lit("SAVE aceita só TO arquivo [ALL LIKE máscara]"), 10);
    auto file = file_name(c.get("TO"));
    if (!file) return file.error();
    auto ok = mem::save(session, with_mem_extension(*file), c.get("LIKE"));
    if (!ok) return ok.error();
    return Flow::Next;
  }

  // Restoring adds the file's variables and removes none, with or without ADDITIVE.
  Result<Flow> restore(std::string_view rest) {
    Clauses c = split_clauses(rest, {"FROM", "ADDITIVE"});
    if (!c.has("FROM")) return make_error(text::lit("RESTORE pede FROM arquivo"), 10);
    auto file = file_name(c.get("FROM"));
    if (!file) return file.error();
    auto ok = mem::restore(session, with_mem_extension(*file));
    if (!ok) return ok.error();
    return Flow::Next;
  }
};

Result<Flow> CommandContext::run_body() {
  if (!body) return Flow::Next;
  return runner.execute(*body);
}

void CommandContext::print(std::string_view text) { runner.write(text); }

StatementRunner::StatementRunner(Session& session) : session_(session) {}
StatementRunner::~StatementRunner() = default;

bool& StatementRunner::wrote() { return output_ ? wrote_ : session_.extension<SessionOutput>().wrote; }

void StatementRunner::write(std::string_view text) {
  write_raw(text);
  wrote() = true;
}

void StatementRunner::write_raw(std::string_view text) {
  if (output_) {
    output_(text);
  } else if (auto& shared = session_.extension<SessionOutput>(); shared.write) {
    shared.write(text);
  }
}

void StatementRunner::finish_output() {
  if (wrote()) write_raw("\n");
  wrote() = false;
}

Result<std::shared_ptr<Program>> StatementRunner::read(std::string_view program) {
  auto p = std::make_shared<Program>();
  Reader reader(session_.extension<Commands>(), logical_lines(program));
  auto ok = reader.read(p->main);
  if (!ok) return ok.error();
  return p;
}

Result<Flow> StatementRunner::execute(Program& program) { return execute(program.main); }

Result<Flow> StatementRunner::execute(const Block& block) {
  StatementExec exec{*this, session_, {}};
  return exec.run(block);
}

Result<void> StatementRunner::run(std::string_view program) {
  auto p = read(program);
  if (!p) return p.error();
  auto flow = execute(**p);
  if (!flow) return flow.error();
  return {};
}

}  // namespace keldora::platform::expr
