/*
 * Brings the session's tables into working state: opening them for reindexing, building tags,
 * creating tables, and restoring filters and record positions, with small probes of disk space and
 * file access beside them. For reindexing, ABRE_ARQ opens a table exclusively and INDICE then
 * builds a tag on the selected table, both under ERROR_ARQUIVO and sharing its variables e_tabela,
 * e_indice and e_cont. RESTAURASESSAODADOS opens, filters and positions in that order, since the
 * filters and seeks skip tables that are not open.
 */
#include "library/data/maintenance.h"

#include <cstdio>
#include <map>

#include "library/data/locking.h"
#include "library/data/services.h"
#include "library/data/table_names.h"
#include "platform/expr/statements.h"
#include "platform/files/share.h"
#include "platform/shell/shell.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace fs = std::filesystem;
using platform::Result;
using platform::Session;
using platform::Value;
using platform::text::lit;
using platform::tables::data_session;
using platform::tables::OpenMode;
using platform::tables::OpenOptions;
using platform::tables::Table;
namespace ui = platform::ui;

namespace {

void box(Session& session, std::string text, ui::Icon icon, std::string title = {}) {
  ui::MessageBox b;
  b.text = std::move(text);
  b.title = std::move(title);
  b.icon = icon;
  session.message(b);
}

std::string drive(Session& session) { return std::string(1, session.paths().current_drive()) + ":"; }

// Matches the name whatever its case and returns the spelling found on disk, so the path also
// works where file names are case-sensitive.
std::optional<fs::path> in_current_folder(Session& session, std::string_view name) {
  auto found = platform::files::find_ignoring_case(session.paths().current_host(), name);
  if (!found) return std::nullopt;
  return session.paths().current_host() / *found;
}

// Files held open by INICIO, by handle.
struct LowLevelFiles {
  std::map<int, platform::files::SharedFile> open;
};

std::optional<Value> call_method(Session& session, const platform::ObjectRef& object, std::string_view method,
                                 std::vector<Value> args = {}) {
  if (!object) return std::nullopt;
  platform::Arguments a(std::move(args));
  return object->call(session, method, a);
}

Result<Table*> open_exclusive(Session& session, std::string_view table, bool without_index) {
  auto file = data_detail::table_file(session, table);
  if (!file) return file.error();
  OpenOptions o;
  o.mode = OpenMode::Exclusive;
  o.alias = data_detail::alias_of(table);
  o.without_index = without_index;
  return data_session(session).use(*file, o);
}

// Positions an open table on a key through a tag, leaving its order there.
void seek_in(Session& session, std::string_view alias, std::string_view tag, const std::string& key) {
  Table* t = data_session(session).find(alias);
  if (!t) return;
  if (t->set_order(tag)) (void)t->seek(key);
}

// Numbers lose trailing zeros, so 12.0 becomes 12 and 2.50 becomes 2.5; a missing value or one of
// another kind gives an empty text.
std::string as_text(const Value* v) {
  if (!v) return {};
  if (v->is_text()) return v->text();
  if (v->is_number()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v->number());
    return buf;
  }
  return {};
}

}  // namespace

bool VALIDA_ESPACODISCO(Session& session) {
  auto& services = data_services(session);
  auto free = services.free_space(session, session.paths().current_host());
  // A failed query counts as zero bytes free and therefore refuses.
  std::uint64_t bytes = free ? *free : 0;
  if (bytes < 25000000) {
    box(session, lit("Espaço em disco insuficiente na unidade ") + drive(session) + lit(". Espaço mínimo em disco 25MB."),
        ui::Icon::Stop);
    return false;
  }
  auto movite = in_current_folder(session, "MOVITE.DBF");
  auto ctarec = in_current_folder(session, "CTAREC.DBF");
  if (movite && ctarec) {
    std::error_code ec;
    std::uint64_t s = fs::file_size(*movite, ec) + fs::file_size(*ctarec, ec);
    // Only a warning: the answer stays true. With files of 30,000,000 and 20,000,000 bytes, less
    // than 200,000,000 free brings up the box, which suggests 190.73 MB because the figure is
    // divided by 1024 twice.
    if (bytes < 4 * s) {
      char mb[64];
      std::snprintf(mb, sizeof mb, "%.2f", static_cast<double>(4 * s) / 1024.0 / 1024.0);
      box(session,
          lit("Espaço em disco disponível na unidade ") + drive(session) +
              lit(" não permite uma performance segura do sistema.") + "\r" + "Dados podem ser perdidos. " +
              "Sugerimos " + mb + lit("MB disponíveis."),
          ui::Icon::Exclamation, lit("Atenção"));
    }
  }
  return true;
}

// The opened file is moved into the session, so it outlives this call and stays open until FIM
// gets the same handle. The answer -1 covers both a name that does not resolve and an open that is
// refused.
int INICIO(Session& session, std::string_view file) {
  auto path = session.paths().resolve(file);
  if (!path) return -1;
  platform::files::OpenMode mode = platform::files::mode::unbuffered_read_write;
  mode.create = platform::files::Create::if_missing;
  auto opened = platform::files::open_host(*path, mode);
  if (!opened) return -1;
  int handle = opened->descriptor();
  session.extension<LowLevelFiles>().open[handle] = std::move(*opened);
  return handle;
}

void FIM(Session& session, int handle) { session.extension<LowLevelFiles>().open.erase(handle); }

bool VALIDA_REINDEXACAO(Session& session) {
  // The sign of a running reindexing is that REINDEXANDO cannot be opened, not that it exists:
  // INICIO creates it when missing, and FIM lets go of it at once. Any failure to open it reads as
  // reindexing.
  int handle = INICIO(session, "REINDEXANDO");
  if (handle < 0) {
    box(session, lit("O sistema está sendo reindexado."), ui::Icon::Stop);
    return false;
  }
  FIM(session, handle);
  return true;
}

bool ABRE_ARQ(Session& session, std::string_view table, std::string_view asked, std::string_view status) {
  auto& vars = session.variables();
  vars.assign("e_tabela", std::string(table));
  // An empty name accepts every table; otherwise the two must match exactly, case included. By now
  // e_tabela already names this table, even when it is passed over.
  if (!asked.empty() && asked != table) return false;
  auto& services = data_services(session);
  if (services.reindex_status) services.reindex_status(session, std::string(status) + " - " + std::string(table));
  vars.assign("e_cont", 0);
  services.open_without_index = false;
  auto first = open_exclusive(session, table, false);
  if (!first && first.error().code == 2091)
    services.run_tool(session, "tabelaCorrompida " + platform::shell::quote_argument(table, true));
  // Opened again under the reindexing handler, which repairs what it can; after a missing or
  // damaged index (1707) the retry opens the table without it, for the tags to be built anew.
  auto again = run_guarded(
      session,
      [&]() -> Result<void> {
        // The flag is read inside the step because ERROR_ARQUIVO may set it between two runs.
        auto t = open_exclusive(session, table, services.open_without_index);
        if (!t) return t.error();
        return {};
      },
      ERROR_ARQUIVO);
  services.open_without_index = false;
  (void)again;
  // The open alias is the test, since run_guarded also reports success for an error that the
  // handler passed over.
  return data_session(session).used(data_detail::alias_of(table));
}

// The tag is built on the selected table; the table argument only names it for the error handler,
// so the right table has to be selected beforehand. The attempt count is not reset here, so
// repairs made while opening use up retries of this step too.
Result<void> INDICE(Session& session, std::string_view key, std::string_view tag, std::string_view table) {
  auto& vars = session.variables();
  vars.assign("e_indice", std::string(key));
  vars.assign("e_depoistag", std::string(tag));
  vars.assign("e_tabela", std::string(table));
  platform::tables::IndexOptions options;
  std::string expression(platform::text::trim(key));
  std::string upper = platform::text::upper(expression);
  // A trailing CANDIDATE or UNIQUE, in any case, becomes an option: the key centro+empre UNIQUE is
  // indexed on centro+empre with unique set. At most one such word is taken off.
  for (const char* word : {" CANDIDATE", " UNIQUE"}) {
    std::string w(word);
    if (upper.size() > w.size() && upper.compare(upper.size() - w.size(), w.size(), w) == 0) {
      (w == " CANDIDATE" ? options.candidate : options.unique) = true;
      expression = std::string(platform::text::rtrim(expression.substr(0, expression.size() - w.size())));
      // remove_duplicates indexes on e_indice, so the stored key must not carry the word either.
      vars.assign("e_indice", expression);
      break;
    }
  }
  return run_guarded(
      session,
      [&]() -> Result<void> {
        // Looked up on each run, since a repair may have closed and reopened the table, which
        // would leave an earlier pointer stale.
        auto t = data_session(session).table();
        if (!t) return t.error();
        return (*t)->index_on(expression, tag, options);
      },
      ERROR_ARQUIVO);
}

bool reindexacaoExterna(Session& session, bool flag) {
  auto program = in_current_folder(session, "REINDEXA.EXE");
  if (!program) {
    box(session, lit("O arquivo \"reindexa.exe\" não foi encontrado. O sistema não pode ser reindexado."),
        ui::Icon::Exclamation);
    return false;
  }
  auto& data = data_session(session);
  // This session's tables are closed so that they do not block the program's access to the files.
  // Their filters and positions go with them, and RESTAURASESSAODADOS sets them anew. The final
  // true says that the program was found, not how its run ended.
  data.close_all();
  auto& vars = session.variables();
  std::vector<std::string> args = {as_text(vars.value("pOrigem")), as_text(vars.value("pVersao")), flag ? "T" : "F"};
  (void)data_services(session).run_reindexer(session, *program, args);
  data.close_all();
  RESTAURASESSAODADOS(session);
  return true;
}

bool RESTAURASESSAODADOS(Session& session) {
  call_method(session, session.classes().create(session, "configuracaoPesquisa"), "configuraPesquisa");
  ABRE_ARQUIVOS(session);
  FILTRA_ARQUIVOS(session);
  return POSICIONA_ARQUIVOS(session);
}

bool ABRE_ARQUIVOS(Session& session) {
  auto result = call_method(session, session.classes().create(session, "f_funcoesPrincipalApp"), "abre_arquivos");
  // Without an object the answer is false, while a reply that is not logical counts as success;
  // atualizarCadSeqBD takes such a reply as failure.
  return result && result->logical_or(true);
}

void FILTRA_ARQUIVOS(Session& session) {
  auto& data = data_session(session);
  auto guard = data.guard();
  auto& vars = session.variables();
  std::string empresa = vars.text("pEmpresa").value_or("");
  auto same = [](std::string_view a, std::string_view b) {
    return platform::text::rtrim(a) == platform::text::rtrim(b);
  };
  if (auto hidden = vars.text("pEmpresa_AC")) {
    if (Table* t = data.find("EMPRESA")) {
      std::string list = *hidden;
      // The filter outlives this call, so the list and the company are captured by value, and
      // later changes to the variables need a new call. With 001002,001003 in pEmpresa_AC and
      // 001003 in pEmpresa, row 001002 is hidden, 001003 stays as the current company and 001004
      // stays as unlisted.
      t->set_filter(
          [list, empresa, same](const Table& r) -> Result<bool> {
            auto centro = r.get("centro");
            if (!centro) return centro.error();
            auto empre = r.get("empre");
            if (!empre) return empre.error();
            std::string key = centro->text_or() + empre->text_or();
            return list.find(key) == std::string::npos || same(key, empresa);
          },
          "!(centro+empre $ pEmpresa_AC) OR centro+empre == pEmpresa");
    }
  }
  if (auto hidden = vars.text("pCentro_AC")) {
    if (Table* t = data.find("CADCEN")) {
      std::string list = *hidden;
      std::string first3 = empresa.substr(0, 3);
      t->set_filter(
          [list, first3, same](const Table& r) -> Result<bool> {
            auto centro = r.get("centro");
            if (!centro) return centro.error();
            std::string key = centro->text_or();
            return list.find(key) == std::string::npos || same(key, first3);
          },
          "!(centro $ pCentro_AC) OR centro == LEFT(pEmpresa, 3)");
    }
  }
}

bool POSICIONA_ARQUIVOS(Session& session) {
  auto& data = data_session(session);
  auto guard = data.guard();
  auto& vars = session.variables();
  if (!vars.text("pSenha").value_or("").empty() && data.used("USUARIO"))
    call_method(session, vars.object("objUsuario"), "localiza");
  std::string empresa = vars.text("pEmpresa").value_or("");
  if (!platform::text::trim(empresa).empty()) {
    seek_in(session, "CADUSU", "IDXEMPRE", empresa);
    seek_in(session, "CADUSUAUXILIAR", "IDXEMPRE", empresa);
  }
  // The routine is optional. When it is registered and fails, positioning stops here, and the
  // centre tables and the company object are left as they were.
  if (session.routines().find("carregaMoraPorEspecie")) {
    auto loaded = session.routines().call(session, "carregaMoraPorEspecie", std::vector<Value>{});
    if (!loaded || !loaded->logical_or(true)) return false;
  }
  std::string centro = vars.text("pCentro").value_or("");
  if (!platform::text::trim(centro).empty()) {
    seek_in(session, "CADCEN", "IDXCENTRO", centro);
    seek_in(session, "CENTRO_CUSTO", "IDXCENTRO", centro);
  }
  if (auto sistema = vars.object("poSistema")) {
    auto company = sistema->get("empresa");
    if (company && company->is_object() && company->object()) {
      const auto& object = company->object();
      if (!platform::text::trim(empresa).empty()) {
        call_method(session, object, "setEmpresa", {empresa});
        call_method(session, object, "carga");
        object->set("definicaoSistema", Value::null());
      } else {
        call_method(session, object, "carregaUtilizaNfceEmpresa");
      }
    }
  }
  return true;
}

void FECHA_ARQUIVOS(Session& session) {
  auto& data = data_session(session);
  for (const char* alias : {"CADDES", "CADSEQ", "USUARIO", "CADUSU", "EMPRESA", "CADCEN", "CENTRO_CUSTO", "LISTACADCEN"})
    data.close(alias);
}

bool atualizarCadSeqBD(Session& session) {
  auto result = call_method(session, session.classes().create(session, "f_entidadeCadSeq"), "atualizarSequencia");
  bool ok = result && result->logical_or(false);
  box(session, ok ? lit("Sequência atualizada com sucesso!") : lit("Erro no processo de atualização de sequência!"),
      ui::Icon::Information);
  return ok;
}

Result<void> CRIATABELA(Session& session, std::string_view table, std::string_view fields) {
  std::string list(platform::text::trim(fields));
  // Missing outer parentheses are added, so centro C(3) is parsed as (centro C(3)). Parsing comes
  // before the loop, so a list that does not parse creates no file.
  if (list.empty() || list.front() != '(') list = "(" + list + ")";
  auto parsed = platform::tables::parse_field_list(list);
  if (!parsed) return parsed.error();
  auto& data = data_session(session);
  for (std::string name : {std::string(table), std::string(table) + "&"}) {
    auto file = data_detail::table_file(session, name);
    if (!file) return file.error();
    // An existing file is kept whatever its fields are, so the call can be repeated and creates
    // only the missing one of the pair.
    if (fs::exists(*file)) continue;
    auto created = data.create_table(*file, *parsed);
    if (!created) return created.error();
  }
  return {};
}

// A name that does not resolve or a file that does not exist counts as free. The probe is closed
// again on return, so a true answer holds for that moment only and reserves nothing.
bool USOEXCLUSIVO(Session& session, std::string_view file) {
  auto path = session.paths().resolve(file);
  if (!path || !fs::exists(*path)) return true;
  auto opened = platform::files::open_host(*path, platform::files::mode::unbuffered_read_write);
  return opened.ok();
}

void LIBERA(Session& session, std::string_view alias) { data_session(session).close(alias); }

// Null and empty text count as blank; a tab counts as content, and a value that is neither null
// nor text is not blank.
bool MEMOVAZIO(const Value& text) {
  if (text.is_null()) return true;
  if (!text.is_text()) return false;
  for (char c : text.text())
    if (c != ' ' && c != '\r' && c != '\n') return false;
  return true;
}

// Breaks after the first blank at or beyond character min_length, so each line but the last has at
// least that many characters. With 4, the text "um dois tres" breaks after "um dois ", since the
// blank after "um" comes too early, and "tres" follows as the rest. The last line gets its
// carriage return too, and empty text gives an empty result.
std::string CAMPOMEMO(std::string_view text, int min_length) {
  std::string result;
  std::size_t from = min_length > 1 ? static_cast<std::size_t>(min_length - 1) : 0;
  while (!text.empty()) {
    std::size_t blank = from < text.size() ? text.find(' ', from) : std::string_view::npos;
    std::size_t length = blank == std::string_view::npos ? text.size() : blank + 1;
    result.append(text.substr(0, length));
    result.push_back('\r');
    text.remove_prefix(length);
  }
  return result;
}

// Each call has its own runner, so nothing kept in a runner carries over to the next command.
Result<void> EXECUTACOMANDO(Session& session, std::string_view command) {
  platform::expr::StatementRunner runner(session);
  return runner.run(command);
}

}  // namespace keldora::library
