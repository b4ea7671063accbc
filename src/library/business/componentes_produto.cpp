/*
 * Supplies the default, table-backed versions of the components that product searches use, and
 * gives them out through one ComponentesProduto held by the session. Column sets and profile
 * filters are read into temporary result sets and returned as plain strings, while raw materials
 * stay in a result set named by the caller. For the first two, nullopt means the query failed and
 * an empty value means nothing was found.
 */
#include "library/business/componentes_produto.h"

#include "library/business/consulta.h"
#include "platform/session/session_values.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace tables = platform::tables;
namespace text = platform::text;
using platform::Session;
using platform::Value;

namespace {

// A text field of the current row without its blanks; empty when null or not a text.
std::string texto(tables::Table& t, std::string_view campo) {
  auto v = t.get(campo);
  return v && v->is_text() ? std::string(text::trim(v->text())) : std::string();
}

// The product search's columns until the store saves its own: "Tabelas de Preço" and
// "V SPACE(10)" mark where the price tables go.
ColunasPesquisa padrao(std::string_view pesquisa) {
  // A search other than "003" gets three empty lists, which is still a valid answer and not a
  // failure.
  if (pesquisa != "003") return {};
  // The lists match by position, six items each: the fifth title, "Tabelas de Preço", goes with "V
  // SPACE(10)" and "_idxTabelasPreco_". An item added to one must be added to all three.
  return {text::lit("Referência;Var.;Tp;Descrição;Tabelas de Preço;Un;"),
          "C refer;C vr;C tp;C descr;V SPACE(10);C unid;",
          "IDXREFER;IDXREFER;IDXREFER;IDXDESCR;_idxTabelasPreco_;IDXREFER;"};
}

class ConfiguracaoPorTabela : public ConfiguracaoPesquisa {
 public:
  std::optional<ColunasPesquisa> colunas(Session& session, std::string_view pesquisa) override {
    auto& dados = tables::data_session(session);
    auto area = dados.guard();
    Consulta consulta(session);
    consulta.parametro("lsPesquisa", Value(std::string(pesquisa)));
    // Ties the temporary result set to this scope, so it is released on failure as well as on
    // success; the strings in out are copies and outlive it.
    tables::DataSession::ClosingGuard lista(dados, platform::unique_name());
    if (!consulta.executa("SELECT titulo, campo, indice FROM cfgpesquisa WHERE pesqu = ?lsPesquisa ORDER BY ordem",
                          lista.alias()))
      return std::nullopt;
    tables::Table* t = dados.find(lista.alias());
    ColunasPesquisa out;
    if (t && t->go_top()) {
      for (; !t->eof(); (void)t->skip(1)) {
        // The separator is added even for a blank field, which keeps the lists aligned: a row with
        // no indice still adds ";" to indices.
        out.titulos += texto(*t, "titulo") + ";";
        out.campos += texto(*t, "campo") + ";";
        out.indices += texto(*t, "indice") + ";";
      }
    }
    // Each row adds at least ";" to campos, so it is empty only when no row was read; then the
    // built-in columns apply.
    if (out.campos.empty()) return padrao(pesquisa);
    return out;
  }
};

class PerfilPorTabela : public PerfilProduto {
 public:
  std::optional<std::string> filtro(Session& session, std::string_view empresa) override {
    auto& dados = tables::data_session(session);
    auto area = dados.guard();
    Consulta consulta(session);
    consulta.parametro("lsEmpresa", Value(std::string(text::trim(empresa))));
    consulta.parametro("lsUsuario",
                       Value(std::string(text::trim(platform::SessionValues(session.variables()).pUsuario()))));
    tables::DataSession::ClosingGuard perfil(dados, platform::unique_name());
    if (!consulta.executa("SELECT filtro FROM cadperfil WHERE empre = ?lsEmpresa AND usuar = ?lsUsuario", perfil.alias()))
      return std::nullopt;
    tables::Table* t = dados.find(perfil.alias());
    // A user without a profile row gets an empty filter, meaning no extra condition, unlike the
    // nullopt of a failed query. If several rows match, only the first counts.
    if (!t || !t->go_top() || t->eof()) return std::string();
    return texto(*t, "filtro");
  }
};

class CadmatPorTabela : public EntidadeCadmat {
 public:
  // No closing guard here: the result set is the method's product and stays open under alias, so
  // closing it falls to the caller.
  bool preparaCursorPesquisa(Session& session, std::string_view fornecedor, const std::string& alias) override {
    Consulta consulta(session);
    consulta.parametro("lsFornecedor", Value(std::string(text::trim(fornecedor))));
    return consulta.executa(comando_insumos(true), alias);
  }
};

}  // namespace

// The supplier is matched in the join, so without the WHERE a material that this supplier does not
// carry still appears, with null supplier columns; the WHERE removes such rows. Both forms contain
// ?lsFornecedor, so it must be bound even when com_fornecedor is false.
std::string comando_insumos(bool com_fornecedor) {
  std::string comando =
      "SELECT m.mater, m.descr, m.vr, m.tp, m.unid, m.refab, m.class, m.grupo, m.precu, v.descr AS descrvr,"
      " c.descr AS descrclass, g.descr AS descrgrupo, f.descr AS descrforne, f.vrdescr AS vrforne,"
      " f.preco AS precoforne FROM cadmat m LEFT JOIN cadprov v ON v.vr = m.vr"
      " LEFT JOIN cadproc c ON c.produc = m.class LEFT JOIN cadprog g ON g.produg = m.grupo"
      " LEFT JOIN cadmatforne f ON f.mater = m.mater AND f.vr = m.vr AND f.forne = ?lsFornecedor";
  if (com_fornecedor) comando += " WHERE f.forne = ?lsFornecedor";
  return comando + " ORDER BY m.mater, m.vr, m.tp";
}

// Fills all four members, so callers can use them without a null check as long as a replacement is
// not null. Assigning another implementation destroys the one held before.
ComponentesProduto::ComponentesProduto()
    : configuracao(std::make_unique<ConfiguracaoPorTabela>()), perfil(std::make_unique<PerfilPorTabela>()),
      cadmat(std::make_unique<CadmatPorTabela>()), consulta_preco(janela_consulta_preco_padrao()) {}

ComponentesProduto& componentes_produto(Session& session) { return session.extension<ComponentesProduto>(); }

}  // namespace keldora::library
