/*
 * Rewrites the CFOP stored in the items of sale documents from the one their document carries, and
 * runs a suite component that corrects product rates. The first job reads the documents into
 * memory, then for each one looks up the pair of codes for its CFOP and updates its items through
 * the same connection. Values reach the SQL as session variables named after the ?parameters, so a
 * variable must be set before the command that names it runs.
 */
#include "library/tax/cfop.h"

#include <memory>
#include <string>
#include <vector>

#include "database/f_conexaoBD.h"
#include "database/register.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace tables = platform::tables;
namespace text = platform::text;
namespace ui = platform::ui;
using platform::Session;
using platform::Value;

namespace {

struct Documento {
  Value empre, orige, docum, dtemi;
  std::string cfo;
};

Value campo(tables::Table& t, std::string_view name) {
  auto v = t.get(name);
  return v ? *v : Value();
}

std::string texto(tables::Table& t, std::string_view name) {
  Value v = campo(t, name);
  return v.is_text() ? v.text() : std::string();
}

// The connection's environment put back however the run ends.
struct Ambiente {
  Session& session;
  database::f_conexaoBD& conexao;
  ~Ambiente() { conexao.restauraAmbiente(session); }
};

// The commands' parameters, private variables of this run's own call level.
struct Parametros {
  platform::Variables& vars;
  platform::Variables::Level level;
  explicit Parametros(platform::Variables& v) : vars(v), level(v.enter()) {}
  // Declared before it is assigned, so that the value lands in this run's variable and not in a
  // caller's of the same name.
  void set(std::string_view name, Value value) {
    vars.declare_private(name);
    vars.assign(name, std::move(value));
  }
};

// MIN gives one value even when several cadpro rows match the item, and NULL when none does;
// COALESCE then makes it 2, which falls to ?lsCodcfterce. Rows with prote 0 and 3 give 0 and so
// ?lsCodcf.
const char* kItens =
    "UPDATE movite SET cfo = CASE WHEN COALESCE((SELECT MIN(p.prote) FROM cadpro p WHERE p.refer = movite.refer"
    " AND p.vr = movite.vr AND p.tp = movite.tp), 2) <= 1 THEN ?lsCodcf ELSE ?lsCodcfterce END"
    " WHERE empre = ?lsEmpre AND orige = ?lsOrige AND docum = ?lnDocum AND dtemi = ?ldDtemi";

}  // namespace

bool geraCfoMovite(Session& session) {
  if (session.message(ui::question(text::lit("Confirma execução da operação?"))) != ui::Answer::Yes) return true;
  auto conexao = database::new_connection(session);
  if (!conexao) return false;
  auto& data = tables::data_session(session);
  // Saved before ambiente exists, since its destructor restores the environment on every return
  // from there on. ambiente is declared after conexao, so it is destroyed first and its reference
  // is still good.
  conexao->salvaAmbiente(session);
  Ambiente ambiente{session, *conexao};
  auto falhou = [&] {
    conexao->exibeExcessao(session);
    return false;
  };

  const std::string lista = platform::unique_name();
  if (!conexao->executa(session, "SELECT empre, orige, docum, dtemi, cfo FROM movto", lista)) return falhou();
  std::vector<Documento> documentos;
  if (tables::Table* t = data.find(lista)) {
    if (t->go_top())
      while (!t->eof()) {
        // Copied out of the cursor, because it is closed before the loop that runs the updates.
        Documento d{campo(*t, "empre"), campo(*t, "orige"), campo(*t, "docum"), campo(*t, "dtemi"),
                    std::string(text::rtrim(texto(*t, "cfo")))};
        // A blank CFOP (four blanks, or nothing at all) means the document has none.
        if (!d.cfo.empty()) documentos.push_back(std::move(d));
        // A skip that fails without reaching the end would otherwise repeat the same row for ever.
        if (!t->skip(1)) break;
      }
  }
  data.close(lista);

  Parametros p(session.variables());
  const std::string operacao = platform::unique_name();
  for (const Documento& d : documentos) {
    p.set("lsCfo", Value(d.cfo));
    if (!conexao->executa(session, "SELECT codcf, codcfterce FROM cadcfo WHERE codcf = ?lsCfo", operacao))
      return falhou();
    tables::Table* t = data.find(operacao);
    const bool achou = t && t->go_top() && !t->eof();
    // Both codes are copied before the close, and the close comes before the next round, which
    // queries into the same name.
    std::string codcf = achou ? texto(*t, "codcf") : std::string();
    std::string codcfterce = achou ? texto(*t, "codcfterce") : std::string();
    data.close(operacao);
    // No row for the document's CFOP: empty codes would wipe the items' own, so they stay.
    if (!achou) continue;
    p.set("lsCodcf", Value(codcf));
    p.set("lsCodcfterce", Value(codcfterce));
    p.set("lsEmpre", d.empre);
    p.set("lsOrige", d.orige);
    p.set("lnDocum", d.docum);
    p.set("ldDtemi", d.dtemi);
    if (!conexao->executa(session, kItens)) return falhou();
  }
  return true;
}

bool ajustaAliquotaIcms(Session& session) {
  platform::ObjectRef componente = session.classes().create(session, "PRODUTOALIQUOTA");
  if (!componente) {
    session.message(ui::MessageBox{text::lit("O componente PRODUTOALIQUOTA não está disponível."), {}, ui::Icon::Stop,
                                   ui::Buttons::Ok, 1});
    return false;
  }
  platform::Arguments nenhum;
  (void)componente->call(session, "corrigeProduto", nenhum);
  session.message(ui::MessageBox{text::lit("Procedimento finalizado."), {}, ui::Icon::Exclamation, ui::Buttons::Ok, 1});
  return true;
}

}  // namespace keldora::library
