/*
 * Binds the data routines to a session so that programs written in the suite's language can call
 * them by name. Registration installs the table language, fills in the taxpayer-number callback,
 * defines the routines in one module and last offers a fallback class that opens the standard
 * tables. A call by name reaches a small wrapper, which takes its arguments by position, runs the
 * C++ function and turns the outcome into a Value; a routine that returns nothing answers true.
 */
#include "library/data/register.h"

#include "library/data/locking.h"
#include "library/data/maintenance.h"
#include "library/data/table_names.h"
#include "library/launch/launch.h"
#include "platform/tables/data_session.h"
#include "platform/tables/language/language.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace {

using platform::Arguments;
using platform::Session;
using platform::Value;

constexpr const char* kModule = "funcoesprincipal";

// The standard tables of a working program, opened shared when their files are in the data
// folder; the suite's own object takes this one's place when the host registers it.
class StandardTables : public platform::Object {
 public:
  std::string class_name() const override { return "f_funcoesPrincipalApp"; }
  // Answers one method, matched without regard to case. For another name it gives nullopt, which
  // is distinct from a Value and means the method is not handled here.
  std::optional<Value> call(Session& session, std::string_view method, Arguments&) override {
    if (!platform::text::iequals(method, "abre_arquivos")) return std::nullopt;
    auto& data = platform::tables::data_session(session);
    auto guard = data.guard();
    for (const char* table : {"CADDES", "CADSEQ", "USUARIO", "CADUSU", "CADUSUAUXILIAR", "EMPRESA", "CADCEN",
                              "CENTRO_CUSTO", "LISTACADCEN"}) {
      // A table that is already open keeps its work area and record position, so calling the
      // method twice does not open it again.
      if (data.used(table)) continue;
      auto file = data_detail::table_file(session, table);
      // A name that does not resolve or has no file is skipped, and the remaining tables are still
      // tried.
      if (!file || !std::filesystem::exists(*file)) continue;
      // Without a newly selected area the table is skipped, since opening it would otherwise act
      // on whichever area is current.
      if (!data.select(0)) continue;
      (void)data.use(*file);
    }
    // True means that the list was gone through, not that a given table is open.
    return Value(true);
  }
};

// Reduces a Result to a logical: the caller in the suite's language sees true or false, and the
// error's number and text stop here.
Value done(const platform::Result<void>& r) { return Value(r.ok()); }

}  // namespace

void register_data(Session& session) {
  // EXECUTACOMANDO and the suite's expressions reach the tables through the language.
  platform::tables::install_table_language(session);
  // The data tool of the launching routines asks for the current company's taxpayer number:
  // the field cgc of the open cadUsu, positioned by the host.
  session.extension<CompanySource>().taxpayer_number = [](Session& s) -> std::optional<std::string> {
    // Gives nullopt when cadUsu is not open, stands at its end, or has no text in cgc. A blank cgc
    // is still text, so it comes back as an empty string rather than nullopt.
    platform::tables::Table* t = platform::tables::data_session(s).find("cadUsu");
    if (!t || t->eof()) return std::nullopt;
    auto cgc = t->get("cgc");
    if (!cgc || !cgc->is_text()) return std::nullopt;
    return std::string(platform::text::trim(cgc->text()));
  };
  auto& r = session.routines();
  // The wrappers outlive this function, so they capture this helper and the next one by value;
  // capturing by reference would leave them dangling.
  auto text = [](Arguments& a, std::size_t i) { return a[i].text_or(); };
  r.define(kModule, "BLOQREG", [text](Session& s, Arguments& a) { return done(BLOQREG(s, text(a, 0))); }, {"tcAlias"}, "C");
  r.define(kModule, "BLOQARQ", [text](Session& s, Arguments& a) { return done(BLOQARQ(s, text(a, 0))); }, {"tcAlias"}, "C");
  r.define(kModule, "BLOQCAB", [text](Session& s, Arguments& a) { return done(BLOQCAB(s, text(a, 0))); }, {"tcAlias"}, "C");
  r.define(kModule, "BLOQCABS", [text](Session& s, Arguments& a) { return done(BLOQCABS(s, text(a, 0))); }, {"tcAlias"}, "C");
  // Retry and End have their own words, and whatever else the handler returns becomes "CONTINUE".
  auto choice = [](ErrorChoice c) { return Value(c == ErrorChoice::Retry ? "RETRY" : c == ErrorChoice::End ? "END" : "CONTINUE"); };
  // The error number arrives as a language number and the cast drops any fraction; the message is
  // the second argument.
  r.define(kModule, "ERROBLOQUEIO", [choice, text](Session& s, Arguments& a) {
    return choice(ERROBLOQUEIO(s, static_cast<int>(a.number(0)), text(a, 1)));
  }, {"tnErro", "tcMensagem"}, "I C");
  r.define(kModule, "ERROR_ARQUIVO", [choice, text](Session& s, Arguments& a) {
    return choice(ERROR_ARQUIVO(s, static_cast<int>(a.number(0)), text(a, 1)));
  }, {"tnErro", "tcMensagem"}, "I C");
  r.define(kModule, "VALIDA_ESPACODISCO", [](Session& s, Arguments&) { return Value(VALIDA_ESPACODISCO(s)); });
  r.define(kModule, "VALIDA_REINDEXACAO", [](Session& s, Arguments&) { return Value(VALIDA_REINDEXACAO(s)); });
  r.define(kModule, "INICIO", [text](Session& s, Arguments& a) { return Value(INICIO(s, text(a, 0))); }, {"tcArquivo"}, "C");
  // The handle is the number INICIO gave back, passed on unchanged as an int.
  r.define(kModule, "FIM", [](Session& s, Arguments& a) {
    FIM(s, static_cast<int>(a.number(0)));
    return Value(true);
  }, {"tnHandle"}, "I");
  // The three texts go by position as table, table asked for and status, so the order here must
  // match both the parameter names and ABRE_ARQ.
  r.define(kModule, "ABRE_ARQ", [text](Session& s, Arguments& a) {
    return Value(ABRE_ARQ(s, text(a, 0), text(a, 1), text(a, 2)));
  }, {"tcTabela", "tcTabelaPedida", "tcStatus"}, "C C C");
  r.define(kModule, "INDICE", [text](Session& s, Arguments& a) {
    return done(INDICE(s, text(a, 0), text(a, 1), text(a, 2)));
  }, {"tcIndice", "tcTag", "tcTabela"}, "C C C");
  r.define(kModule, "reindexacaoExterna", [](Session& s, Arguments& a) {
    return Value(reindexacaoExterna(s, a.logical(0)));
  }, {"tbFlag"}, "L");
  r.define(kModule, "RESTAURASESSAODADOS", [](Session& s, Arguments&) { return Value(RESTAURASESSAODADOS(s)); });
  r.define(kModule, "ABRE_ARQUIVOS", [](Session& s, Arguments&) { return Value(ABRE_ARQUIVOS(s)); });
  r.define(kModule, "FILTRA_ARQUIVOS", [](Session& s, Arguments&) {
    FILTRA_ARQUIVOS(s);
    return Value(true);
  });
  r.define(kModule, "POSICIONA_ARQUIVOS", [](Session& s, Arguments&) { return Value(POSICIONA_ARQUIVOS(s)); });
  r.define(kModule, "FECHA_ARQUIVOS", [](Session& s, Arguments&) {
    FECHA_ARQUIVOS(s);
    return Value(true);
  });
  r.define(kModule, "atualizarCadSeqBD", [](Session& s, Arguments&) { return Value(atualizarCadSeqBD(s)); });
  r.define(kModule, "CRIATABELA", [text](Session& s, Arguments& a) {
    return done(CRIATABELA(s, text(a, 0), text(a, 1)));
  }, {"tcTabela", "tcCampos"}, "C C");
  r.define(kModule, "USOEXCLUSIVO", [text](Session& s, Arguments& a) { return Value(USOEXCLUSIVO(s, text(a, 0))); },
           {"tcArquivo"}, "C");
  r.define(kModule, "LIBERA", [text](Session& s, Arguments& a) {
    LIBERA(s, text(a, 0));
    return Value(true);
  }, {"tcAlias"}, "C");
  // The argument is handed over as a Value, not read as text first, and no type letter is
  // declared, so MEMOVAZIO itself sees what kind of value it was given.
  r.define(kModule, "MEMOVAZIO", [](Session&, Arguments& a) { return Value(MEMOVAZIO(a[0])); }, {"tcTexto"});
  r.define(kModule, "CAMPOMEMO", [text](Session&, Arguments& a) {
    return Value(CAMPOMEMO(text(a, 0), static_cast<int>(a.number(1))));
  }, {"tcTexto", "tnTamanho"}, "C I");
  r.define(kModule, "EXECUTACOMANDO", [text](Session& s, Arguments& a) { return done(EXECUTACOMANDO(s, text(a, 0))); },
           {"tcComando"}, "C");
  // The C++ counterpart has an empty body, so the name is simply defined to answer true.
  r.define(kModule, "ERROFREETABLE", [](Session&, Arguments&) { return Value(true); });
  // A class already defined under this name is kept. The name must stay equal to what
  // StandardTables::class_name returns.
  if (!session.classes().defined("f_funcoesPrincipalApp"))
    session.classes().define("f_funcoesPrincipalApp", [](Session&) { return std::make_shared<StandardTables>(); });
}

}  // namespace keldora::library
