/*
 * Polls for table locks that other users hold, and decides what becomes of a statement that failed
 * with a storage error. run_guarded runs a step, hands an error to the handler and repeats, passes
 * over or ends by its answer. ERROBLOQUEIO only shows messages, while ERROR_ARQUIVO tries to
 * repair the table first. The repairs find their work in the session variables e_tabela and
 * e_indice, which ABRE_ARQ and INDICE set before their guarded steps, and e_cont counts the
 * attempts across calls.
 */
#include "library/data/locking.h"

#include <cstdio>

#include "library/data/services.h"
#include "library/data/table_names.h"
#include "platform/session/unique_name.h"
#include "platform/shell/shell.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace {

using platform::Error;
using platform::Result;
using platform::Session;
using platform::text::lit;
using platform::tables::data_session;
using platform::tables::OpenMode;
using platform::tables::OpenOptions;
using platform::tables::Table;
namespace ui = platform::ui;

constexpr ui::Milliseconds kNotice{1000};

std::string notice_text(std::string_view first_line) {
  return std::string(first_line) + "\r" + std::string(18, ' ') + "Aguarde...";
}

// The wait lasts as long as the notice, so a lock loop tries about once a second instead of
// spinning.
void wait_notice(Session& session, std::string_view first_line) {
  session.ui().notice(notice_text(first_line), kNotice);
  session.wait(kNotice, false);
}

std::string record_line() { return lit("Registro sendo atualizado por outro usuário..."); }
std::string table_line() { return lit("Arquivo sendo atualizado por outro usuário..."); }

void stop_box(Session& session, std::string text, std::string title = {}) {
  ui::MessageBox box;
  box.text = std::move(text);
  box.title = std::move(title);
  box.icon = ui::Icon::Stop;
  session.message(box);
}

// Takes the header lock, waiting with the notice as BLOQREG waits for a record. At end of file
// there is nothing to wait on, as for BLOQREG: while another holds the header, error 108 at once.
Result<void> lock_header(Session& session, Table& t) {
  while (!t.lock_header()) {
    if (t.eof()) return platform::make_error(table_line(), 108);
    wait_notice(session, record_line());
  }
  return {};
}

}  // namespace

// The loop has no limit of its own: how often a step runs is up to the handler, and a step must
// bear being run again from its start. Without a handler the first error goes back unchanged.
Result<void> run_guarded(Session& session, const std::function<Result<void>()>& step, const ErrorHandler& handler) {
  for (;;) {
    auto r = step();
    if (r) return r;
    if (!handler) return r;
    switch (handler(session, r.error().code, r.error().message)) {
      case ErrorChoice::Retry: continue;
      // The caller sees success although the step failed, so one that needs the outcome has to
      // check it separately, as ABRE_ARQ does by asking whether the alias is open.
      case ErrorChoice::Continue: return {};
      case ErrorChoice::End: return platform::make_error(r.error().message, kProgramEnds);
    }
  }
}

Result<void> BLOQREG(Session& session, std::string_view alias) {
  auto t = data_session(session).table(alias);
  if (!t) return t.error();
  for (;;) {
    if ((*t)->eof()) return {};  // no record to lock
    if ((*t)->lock_record((*t)->recno())) return {};
    wait_notice(session, record_line());
  }
}

Result<void> BLOQARQ(Session& session, std::string_view alias) {
  auto t = data_session(session).table(alias);
  if (!t) return t.error();
  while (!(*t)->lock_file()) wait_notice(session, table_line());
  return {};
}

// Takes two locks in turn: the header lock covers the append alone, then BLOQREG locks the record
// on which the append left the table. On success the caller holds that record lock and has to
// release it.
Result<void> BLOQCAB(Session& session, std::string_view alias) {
  auto t = data_session(session).table(alias);
  if (!t) return t.error();
  if (auto locked = lock_header(session, **t); !locked) return locked;
  auto appended = (*t)->append_blank();
  (*t)->unlock_record(0);
  // The append's result is looked at only after the unlock, so a failed append does not leave the
  // header locked.
  if (!appended) return appended;
  return BLOQREG(session, alias);
}

// Nothing is released here: after success the header stays locked until the caller unlocks it.
Result<void> BLOQCABS(Session& session, std::string_view alias) {
  auto t = data_session(session).table(alias);
  if (!t) return t.error();
  return lock_header(session, **t);
}

ErrorChoice ERROBLOQUEIO(Session& session, int number, std::string_view message) {
  switch (number) {
    // Retry is not counted here, so under run_guarded the box comes back after each attempt that
    // fails with one of these codes.
    case 109: case 1104: case 1105: case 2091:
      stop_box(session, lit("O sistema não conseguiu gravar em disco.") + "\r" +
                            lit("Verifique se sua rede ou HD estão funcionando corretamente.") + "\r" +
                            lit("Execute a rotina de reindexação.") + "\r" +
                            lit("Verifique sua ultima transação foi gravada corretamente."));
      return ErrorChoice::Retry;
    case 41: case 1884:
      stop_box(session, std::string(message) + "\r" +
                            lit("Foi encontrado um erro em um arquivo. Saia do sistema entre novamente e execute a "
                                "rotina de reindexação para que o sistema possa corrigir o problema automáticamente."));
      return ErrorChoice::Continue;
    // This is what lock_header gives at end of file while another user holds the header; the step
    // is passed over without a message.
    case 108:
      return ErrorChoice::Continue;
    default:
      stop_box(session, std::string(message), std::to_string(number));
      return ErrorChoice::Continue;
  }
}

namespace {

// The table a repair works on: e_tabela (the selected table's alias when unset), closed while
// it is repaired and opened again for exclusive use afterwards when it was closed here.
struct RepairTarget {
  std::string name;
  std::filesystem::path file;
  bool closed_here = false;
  int area = 0;
};

// Also fills in missing variables: e_tabela becomes the selected table's alias and stays assigned,
// and e_cont starts at 2. From there next_attempt gives 3, 4 and 5, so two repairs are followed by
// a retry and the third is not. After ABRE_ARQ's start at 0, four are retried and the fifth is
// not.
RepairTarget take_target(Session& session) {
  auto& vars = session.variables();
  auto& data = data_session(session);
  if (!vars.exists("e_tabela")) {
    Table* current = data.current();
    vars.assign("e_tabela", current ? current->alias() : std::string());
  }
  if (!vars.exists("e_cont")) vars.assign("e_cont", 2);
  RepairTarget target;
  target.name = std::string(platform::text::trim(vars.text("e_tabela").value_or("")));
  if (target.name.empty()) return target;
  std::string alias = data_detail::alias_of(target.name);
  if (auto area = data.area_of(alias)) {
    // Path and area come from the open table, so they have to be read before it is closed.
    target.file = data.area(*area)->path();
    target.area = *area;
    target.closed_here = true;
    data.close(*area);
  } else if (auto file = data_detail::table_file(session, target.name)) {
    target.file = *file;
  }
  return target;
}

void reopen(Session& session, const RepairTarget& target) {
  if (!target.closed_here) return;
  auto& data = data_session(session);
  auto guard = data.guard();
  (void)data.select(target.area);
  OpenOptions o;
  o.mode = OpenMode::Exclusive;
  o.alias = data_detail::alias_of(target.name);
  (void)data.use(target.file, o);
}

int next_attempt(Session& session) {
  int n = static_cast<int>(session.variables().number("e_cont").value_or(2)) + 1;
  session.variables().assign("e_cont", n);
  return n;
}

ErrorChoice retry_while_attempts_left(Session& session) {
  return session.variables().number("e_cont").value_or(5) < 5 ? ErrorChoice::Retry : ErrorChoice::Continue;
}

// Copies every readable record of the damaged table into a new table and that copy back over
// the table's name. The intermediate copy stays in the folder.
Result<void> copy_damaged(Session& session, const RepairTarget& target) {
  OpenOptions lenient;
  lenient.mode = OpenMode::Exclusive;
  lenient.validate = false;
  lenient.without_index = true;
  auto damaged = Table::open(target.file, lenient);
  if (!damaged) return damaged.error();
  std::filesystem::path copy = session.paths().current_host() / (platform::unique_name() + ".dbf");
  auto copied = (*damaged)->copy_to(copy);
  // The table is closed before its file is overwritten below, and also when the copy failed.
  damaged->reset();
  if (!copied) return copied;
  // The original is still untouched here, so a copy that did not reach the disk stops the repair
  // before the table is overwritten.
  if (!std::filesystem::exists(copy)) return platform::make_error("Erro ao gravar o arquivo", 1105);
  auto from = Table::open(copy, lenient);
  if (!from) return from.error();
  return (*from)->copy_to(target.file);
}

// Keeps the first record of each key of e_indice: copies through a unique tag into the backup
// "U_<table><ddmmyyyy>_<hhmmss>", empties the table and appends the survivors back.
Result<void> remove_duplicates(Session& session) {
  auto& data = data_session(session);
  auto& vars = session.variables();
  std::string name = std::string(platform::text::trim(vars.text("e_tabela").value_or("")));
  Table* t = name.empty() ? data.current() : data.find(data_detail::alias_of(name));
  if (!t) t = data.current();
  if (!t) return platform::make_error(platform::text::lit("Nenhuma tabela aberta na área de trabalho atual"), 52);
  std::string key = vars.text("e_indice").value_or("");
  // Through a unique tag each key value is listed once: records with keys A, B, A give a backup
  // with A and B, the first A being the one kept.
  platform::tables::IndexOptions unique;
  unique.unique = true;
  if (auto r = t->index_on(key, "IDX", unique); !r) return r;
  platform::DateTime now = session.clock().now();
  platform::Ymd d = now.date().ymd();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%04d_%02d%02d%02d", d.day, d.month, d.year, now.hour(), now.minute(),
                now.second());
  std::string base = name.empty() ? t->alias() : data_detail::alias_of(name);
  std::filesystem::path backup = session.paths().current_host() / ("U_" + base + stamp + ".dbf");
  if (auto r = t->copy_to(backup); !r) return r;
  // Emptying waits until the copy has succeeded. From here until the rows are back, the backup
  // holds the only full set of them, so an error on the way leaves them there.
  if (auto r = t->zap(); !r) return r;
  if (auto r = t->delete_tag("IDX"); !r) return r;
  OpenOptions read;
  read.show_deleted = true;
  auto survivors = Table::open(backup, read);
  if (!survivors) return survivors.error();
  std::vector<platform::Value> row;
  for (auto r = (*survivors)->go_top(); r && !(*survivors)->eof(); r = (*survivors)->skip(1)) {
    row.clear();
    // Values are carried over by position, which works because the backup was copied from this
    // table and shares its field order.
    for (std::size_t i = 0; i < (*survivors)->fields().size(); ++i) {
      auto v = (*survivors)->get(static_cast<int>(i));
      if (!v) return v.error();
      row.push_back(std::move(*v));
    }
    if (auto a = t->append(row); !a) return a;
  }
  return t->flush();
}

}  // namespace

ErrorChoice ERROR_ARQUIVO(Session& session, int number, std::string_view message) {
  auto& services = data_services(session);
  switch (number) {
    case 41: {
      RepairTarget target = take_target(session);
      if (target.name.empty() || !data_detail::program_found(session, "FPT.EXE")) return ErrorChoice::Continue;
      int attempt = next_attempt(session);
      services.run_tool(session, "FPT.EXE " + platform::shell::quote_argument(target.name, true) + " " +
                                     platform::shell::quote_argument(std::to_string(attempt), true));
      reopen(session, target);
      return retry_while_attempts_left(session);
    }
    case 2091: {
      RepairTarget target = take_target(session);
      if (target.name.empty()) return ErrorChoice::Continue;
      next_attempt(session);
      auto copied = copy_damaged(session, target);
      // A failed copy is the one outcome in this handler that ends the program; run_guarded turns
      // it into kProgramEnds.
      if (!copied) {
        stop_box(session, lit("Não foi possível recuperar a tabela:") + target.name + "\r" + "Erro: " +
                              std::to_string(number) + " - " + std::string(message));
        return ErrorChoice::End;
      }
      reopen(session, target);
      return retry_while_attempts_left(session);
    }
    // The retry relies on the guarded step reading this flag, as the one in ABRE_ARQ does. It is
    // not counted in e_cont.
    case 1707:
      services.open_without_index = true;
      return ErrorChoice::Retry;
    case 1884: {
      // Counted like the other repairs, so a statement that keeps failing is let through.
      next_attempt(session);
      auto r = remove_duplicates(session);
      if (!r) {
        stop_box(session, r.error().message, std::to_string(r.error().code));
        return ErrorChoice::Continue;
      }
      return retry_while_attempts_left(session);
    }
    default:
      stop_box(session, std::string(message), std::to_string(number));
      return ErrorChoice::Continue;
  }
}

}  // namespace keldora::library
