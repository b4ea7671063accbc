/*
 * Builds the SQL and the settings behind the title searches, and offers them as classes that are
 * created by name. One entity class serves both receivables and payables: it queries the titles
 * with the names shown beside them, then applies the caller's filter to the rows read. The
 * settings class turns the caller's rule variables into three parallel lists for captions, columns
 * and index tags. Two free functions supply the SQL tests for an empty date and for the situation
 * code, and the second relies on the parentheses that the first puts around its text.
 */
#include "library/business/titulos_entidades.h"

#include <cstdio>

#include "database/f_conexaoBD.h"
#include "database/register.h"
#include "platform/session/session_values.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

using platform::Session;
using platform::Value;
namespace tables = platform::tables;
namespace text = platform::text;

// Joins up to two tests with OR. For dtpag with the parameter ldDataVazia and a session date set,
// PostgreSQL gets "(dtpag IS NULL OR dtpag = ?ldDataVazia)"; other dialects test COALESCE(dtpag,
// '') = '' in the first half. campo goes into the command as it is, so it must be a field name and
// not data.
std::string dataVaziaSQL(Session& session, const database::f_comandoBD& comando, const std::string& campo,
                         std::string_view parametro) {
  std::string s = comando.dialect() == database::Dialect::PostgreSQL ? campo + " IS NULL"
                                                                      : "COALESCE(" + campo + ", '') = ''";
  const Value vazia = platform::SessionValues(session.variables()).pdDataVazia();
  // Without a session date the second test is left out, and the named parameter then does not
  // appear in the text.
  if (vazia.is_date() && !vazia.date().empty()) {
    if (!parametro.empty()) {
      s += " OR " + campo + " = ?" + std::string(parametro);
    } else {
      auto ymd = vazia.date().ymd();
      char iso[16];
      std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", ymd.year, ymd.month, ymd.day);
      s += " OR " + campo + " = '" + iso + "'";  // the session's own date, written here
    }
  }
  // The parentheses let callers put NOT or AND beside the text without splitting its OR.
  return "(" + s + ")";
}

// The first WHEN that holds decides, so the order is the rule: a title with both dtneg and dtpag
// is '3', not '2'. With dtpdv filled, a return later than the protest gives '7': protest on 10 May
// and return on 12 May is '7', both on the same day is '6'. The extra OR covers a missing protest
// date, since a comparison with null is never true.
std::string V_CODIGOSITUACAO(const std::function<std::string(const std::string&)>& vazia) {
  return "CASE WHEN NOT " + vazia("r.dtneg") + " THEN '3' WHEN NOT " + vazia("r.dtpag") + " THEN '2' WHEN NOT " +
         vazia("r.dtpdv") + " THEN CASE WHEN r.dtdevol > r.dtprote OR (" + vazia("r.dtprote") + " AND NOT " +
         vazia("r.dtdevol") + ") THEN '7' ELSE '6' END WHEN NOT " + vazia("r.dtcob") +
         " THEN CASE WHEN b.cobra IS NULL THEN '4' ELSE '5' END ELSE '1' END";
}

bool f_entidadeTitulo::preparaCursorPesquisa(Session& session, std::string_view cursor, std::string_view filtro,
                                             bool todas_empresas) {
  auto& dados = tables::data_session(session);
  const std::string empresa(text::rtrim(platform::SessionValues(session.variables()).pEmpresa()));
  // An empty pEmpresa removes the company condition, just as asking for every company does.
  const bool por_empresa = !todas_empresas && !empresa.empty();
  std::string comando =
      receber_ ? "SELECT t.*, c.nome AS nomecli, v.nome AS nomeven, p.descr AS descplano, u.razao AS nomeempre,"
                 " b.nome AS nomecob FROM ctarec t LEFT JOIN cadcli c ON c.clien = t.clien"
                 " LEFT JOIN cadven v ON v.vende = t.vende"
               : "SELECT t.*, f.razao AS razaofor, p.descr AS descplano, u.razao AS nomeempre, b.nome AS nomecob"
                 " FROM ctapag t LEFT JOIN cadfor f ON f.forne = t.forne";
  // These joins serve both kinds of title. Being LEFT joins, they keep a title whose code has no
  // match and leave the name null.
  comando += " LEFT JOIN cadplano p ON p.plcon = t.plcon LEFT JOIN cadusu u ON u.empre = t.empre"
             " LEFT JOIN cadcob b ON b.cobra = t.cobra";
  if (por_empresa) comando += " WHERE t.empre = ?lsEmpresa";
  comando += " ORDER BY t.dtpro, t.titul";
  // The query's failure is the connection's; this entity reports it as its own.
  auto conexao = database::new_connection(session);
  if (!conexao) return false;
  // nivel must live until the query has run, because ?lsEmpresa takes its value from the private
  // variable declared at this level.
  auto nivel = session.variables().enter();  // the bound company is private to this query
  session.variables().declare_private("lsEmpresa");
  session.variables().assign("lsEmpresa", Value(empresa));
  if (!conexao->executa(session, comando, cursor)) {
    excessao()->setExcessao(conexao->excessao());
    return false;
  }
  tables::Table* t = dados.find(cursor);
  if (!t) return false;
  // The filter stays set on the table after the return, so the caller goes on seeing only the rows
  // that pass.
  if (!text::trim(filtro).empty()) {
    auto condicao = dados.compiler().predicate(filtro);
    if (!condicao) {
      excessao()->setExcessao(condicao.error().message);
      return false;
    }
    t->set_filter(*condicao, std::string(filtro));
  }
  // No row to show also answers false, but sets nothing in excessao.
  if (!t->go_top()) return false;
  return !t->eof();
}

std::optional<Value> f_entidadeTitulo::call(Session& session, std::string_view method, platform::Arguments& a) {
  if (text::iequals(method, "preparaCursorPesquisa"))
    return Value(preparaCursorPesquisa(session, a.text(0), a.text(1), a.logical(2)));
  return f_pravix::call(session, method, a);
}

// An unknown search returns before the lists are touched, so they keep what an earlier call put
// there.
bool configuracaoPesquisa::carregaPesquisa(Session& session, std::string_view pesquisa) {
  if (text::trim(pesquisa) != "001") {
    excessao()->setExcessao(text::lit("Pesquisa não configurada: ") + std::string(pesquisa));
    return false;
  }
  // A rule that the caller has not set becomes a quoted empty literal, so its column still has an
  // expression.
  auto regra = [&](const char* nome) { return session.variables().text(nome).value_or("''"); };
  const std::string referencia = regra("pDataAtraso");
  // An open title counts days up to the reference day, a paid one up to its payment, and neither
  // goes below 0: due 1 May with reference 11 May gives 10, while paid three days early gives 0.
  const std::string atraso =
      "MAX(IIF(ISNULL(DTPAG) OR vazio(DTPAG), " + referencia + " - DTPRO, DTPAG - DTPRO), 0)";
  struct { const char* titulo; std::string campo; const char* indice; } colunas[] = {
      {"Título", "C TITUL", "idxtitul"}, {"Documento", "C DOCUM", "idxdocum"},
      {"Espécie ", "C " + regra("pEspecie"), "idxtitul"}, {"Cliente", "C LEFT(nomecli, 25)", "idxtitul"},
      {"Emissão", "D DTEMI", "idxdtemi"}, {"Vencto", "D DTPRO", "idxdtpro"},
      {"Valor", "V " + regra("pValorLiquido"), "idxtitul"}, {"Atraso", "I " + atraso, "idxtitul"},
      {"Juros", "V " + regra("pMora"), "idxtitul"}, {"Vl. Corrigido", "V " + regra("pValorCorrigido"), "idxtitul"},
      {"Situação", "C " + regra("pSituacao"), "idxtitul"}, {"Pagamento", "D DTPAG", ""},
      {"Cobrança", "D DTCOB", ""}, {"Cobrador", "C nomecob", ""}, {"Prot./Dev.", "D DTPDV", ""},
      {"Alinea", "C ALINE", ""}, {"Cupom", "C CUPOM", ""}, {"Banco", "C BANCO", ""}, {"Agência", "C AGENC", ""},
      {"Empresa", "C nomeempre", ""}};
  // The lists are emptied first, so loading the search again does not append to them.
  sTitulos.clear(), sCampos.clear(), sIndices.clear();
  bool primeira = true;
  for (const auto& c : colunas) {
    // The separator is added even for an empty index tag, which keeps the three lists aligned by
    // position. A semicolon inside a rule's text would shift the columns after it.
    const char* sep = primeira ? "" : ";";
    sTitulos += sep + text::lit(c.titulo);
    sCampos += sep + c.campo;
    sIndices += sep + std::string(c.indice);
    primeira = false;
  }
  return true;
}

// Member names are matched without regard to case, and others go to the base class.
std::optional<Value> configuracaoPesquisa::get(std::string_view member) const {
  if (text::iequals(member, "sTitulos")) return Value(sTitulos);
  if (text::iequals(member, "sCampos")) return Value(sCampos);
  if (text::iequals(member, "sIndices")) return Value(sIndices);
  return f_pravix::get(member);
}

std::optional<Value> configuracaoPesquisa::call(Session& session, std::string_view method, platform::Arguments& a) {
  if (text::iequals(method, "carregaPesquisa")) return Value(carregaPesquisa(session, a.text(0)));
  return f_pravix::call(session, method, a);
}

// Each name is checked before it is defined, so a class registered earlier stays in force. The
// flag given to f_entidadeTitulo picks its query and its class name.
void register_titulos_entidades(Session& session) {
  auto& classes = session.classes();
  if (!classes.defined("f_entidadeCtaRec"))
    classes.define("f_entidadeCtaRec", [](Session&) -> platform::ObjectRef { return std::make_shared<f_entidadeTitulo>(true); });
  if (!classes.defined("f_entidadeCtaPag"))
    classes.define("f_entidadeCtaPag", [](Session&) -> platform::ObjectRef { return std::make_shared<f_entidadeTitulo>(false); });
  if (!classes.defined("configuracaoPesquisa"))
    classes.define("configuracaoPesquisa", [](Session&) -> platform::ObjectRef { return std::make_shared<configuracaoPesquisa>(); });
}

}  // namespace keldora::library
