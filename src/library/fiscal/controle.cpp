/*
 * Builds the checks that compare stored hashes and row counts with the data. For hashes, a table's
 * expression is looked up, its qualifiers are changed to the query's alias, and the result is
 * wrapped as a 0 or 1 column for the caller's own SELECT. The count check runs its own query on a
 * new connection and reports whether a row came back.
 */
#include "library/fiscal/controle.h"

#include "platform/session/session_values.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library::fiscal {

namespace text = platform::text;
using platform::Session;
using platform::Value;

// Takes the class name from the current connection object, or else builds it from psFormaConexao,
// and creates a separate object of that class. Returns null, after a message, when the name does
// not give an f_conexaoBD.
std::shared_ptr<database::f_conexaoBD> novaConexao(Session& session) {
  platform::SessionValues valores(session.variables());
  std::string classe;
  if (auto atual = valores.poConexaoBD()) classe = atual->class_name();
  if (classe.empty()) classe = "f_conexaoBD" + std::string(text::trim(valores.psFormaConexao()));
  auto conexao = std::dynamic_pointer_cast<database::f_conexaoBD>(session.classes().create(session, classe));
  if (!conexao)
    session.message(platform::ui::information(text::lit("Forma de conexão com o banco de dados desconhecida: ") +
                                              classe + "."));
  return conexao;
}

namespace {

// The descriptor of a table: item(key) of the session's collection, or a member of that name.
platform::ObjectRef descritor(Session& session, const std::string& chave) {
  auto tabelas = session.variables().object("poTabelaPafEcf");
  if (!tabelas) return nullptr;
  platform::Arguments args({Value(chave)});
  if (auto item = tabelas->call(session, "item", args); item && item->is_object()) return item->object();
  if (auto membro = tabelas->get(chave); membro && membro->is_object()) return membro->object();
  return nullptr;
}

}  // namespace

std::string expressaoHash(Session& session, std::string_view tabela) {
  const std::string chave = text::lower(tabela);
  // A descriptor that is found ends the search: if its hash is not text the result is empty, and
  // the settings are not consulted.
  if (auto d = descritor(session, chave)) {
    auto hash = d->get("hash");
    return hash && hash->is_text() ? std::string(text::trim(hash->text())) : std::string();
  }
  // A host without descriptors may give the expressions as settings.
  return std::string(text::trim(session.settings().get("tabelaPafEcf", chave).value_or(std::string())));
}

// For example, "CADPRO.refer+cadpro.vr" with table "cadpro" and alias "p" gives "p.refer+p.vr".
// Matching runs on a lower-case copy while output is taken from the original, so the rest keeps
// its case; both must have the same length for the index to fit.
std::string trocaQualificador(std::string_view expressao, std::string_view tabela, std::string_view alias) {
  const std::string procura = text::lower(tabela) + ".";
  const std::string minusculas = text::lower(expressao);
  std::string saida;
  std::size_t i = 0;
  while (i < expressao.size()) {
    if (minusculas.compare(i, procura.size(), procura) == 0) {
      saida += alias;
      saida += '.';
      i += procura.size();
    } else {
      saida += expressao[i++];
    }
  }
  return saida;
}

std::string falhaHash(Session& session, const database::f_conexaoBD& conexao, std::string_view tabela,
                      std::string_view alias) {
  std::string expressao = expressaoHash(session, tabela);
  // Without an expression there is nothing to compare, so the column is a constant 0 and no row
  // fails.
  if (expressao.empty()) return "0";
  expressao = trocaQualificador(expressao, tabela, alias);
  // A missing hash is no hash: the comparison is not true, so the row fails.
  return "(" + conexao.getStringIif(std::string(alias) + ".hash = (" + expressao + ")", "0", "1", 1) + ")";
}

bool PafEcfInclusaoExclusao(Session& session, std::string_view tabela) {
  // The counted table's name goes into the command text: only the guarded tables are counted.
  static const char* const kGuardadas[] = {"cadpro", "cadproaliquota", "movite", "tmpmovtoorcecf", "tmpmoviteorcecf"};
  const std::string nome = text::lower(text::trim(tabela));
  bool guardada = false;
  for (const char* g : kGuardadas) guardada = guardada || nome == g;
  if (!guardada) {
    session.message(platform::ui::information(text::lit("Tabela sem controle de inclusão e exclusão: ") +
                                              std::string(tabela) + "."));
    return false;
  }
  auto& dados = platform::tables::data_session(session);
  auto area = dados.guard();
  auto conexao = novaConexao(session);
  if (!conexao) return false;
  // The private variable belongs to this level, which must last until the query has run because
  // the command refers to it as ?lsTabelaPafEcf.
  auto nivel = session.variables().enter();
  session.variables().declare_private("lsTabelaPafEcf");
  session.variables().assign("lsTabelaPafEcf", Value(nome));
  // With 12 insertions and 2 exclusions recorded, 10 rows are expected; if the table holds 9, the
  // control row is returned and the result is true. A table without a control row returns nothing,
  // hence false.
  const std::string comando =
      "SELECT c.tabel FROM PafEcfControle c WHERE LOWER(TRIM(c.tabel)) = ?lsTabelaPafEcf"
      " AND (c.qtdInser - c.qtdExclu) <> (SELECT COUNT(*) FROM " + nome + ")";
  // A failed query also gives false, but only after the connection has shown its error.
  if (!conexao->executa(session, comando, "crsPafEcfInclusaoExclusao")) {
    conexao->exibeExcessao(session);
    return false;
  }
  platform::tables::Table* t = dados.find("crsPafEcfInclusaoExclusao");
  return t && t->record_count() > 0;
}

}  // namespace keldora::library::fiscal
