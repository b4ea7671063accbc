/*
 * Answers questions the sales windows ask: which cards a company may use, what a sale adds up to,
 * whether a product has later supplier entries, and what a setting or expression gives for the
 * current company or origin. The card functions and ACERTOFORNECEDOR query through Consulta with
 * named parameters, while the others read tables directly. Work results get unique aliases and are
 * closed on return; the alias a caller names for cards stays open as the result. Errors are shown
 * to the user here, and the functions then return a plain value such as false or 0.
 */
#include "library/business/vendas.h"

#include <set>

#include "library/business/consulta.h"
#include "platform/expr/expr.h"
#include "platform/expr/numbers.h"
#include "platform/session/session_values.h"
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

// A blank company means the session's own, pEmpresa. Blanks at the right are dropped either way.
std::string empresa_ou_padrao(Session& session, std::string_view empresa) {
  if (!text::trim(empresa).empty()) return std::string(text::rtrim(empresa));
  return std::string(text::rtrim(platform::SessionValues(session.variables()).pEmpresa()));
}

// The texts of one column of a result set, blanks at the right aside.
std::vector<std::string> coluna(tables::Table* t, std::string_view campo) {
  // Values that are not text are passed over, so the result may be shorter than the table. A
  // missing or empty table gives an empty list.
  std::vector<std::string> out;
  if (!t || !t->go_top()) return out;
  while (!t->eof()) {
    auto v = t->get(campo);
    if (v && v->is_text()) out.emplace_back(text::rtrim(v->text()));
    if (!t->skip(1)) break;
  }
  return out;
}

// Runs a query into a work list and gives its first column's texts; nullopt when it failed.
std::optional<std::vector<std::string>> lista(Session& session, Consulta& consulta, const std::string& comando) {
  auto& data = tables::data_session(session);
  tables::DataSession::ClosingGuard trabalho(data, platform::unique_name());
  if (!consulta.executa(comando, trabalho.alias())) return std::nullopt;
  // The column is read by the name cartao, so each query passed in must call its column that. The
  // texts are copied out before the guard closes the work list.
  return coluna(data.find(trabalho.alias()), "cartao");
}

// A text literal of the expression language holding `s`, in the first delimiter it lacks.
std::string literal(const std::string& s) {
  if (s.find('\'') == std::string::npos) return "'" + s + "'";
  if (s.find('"') == std::string::npos) return "\"" + s + "\"";
  // A text holding both kinds of quote goes between square brackets, the language's third
  // delimiter.
  return "[" + s + "]";
}

// "cartao is used by the company ?tsEmpresa", for a card of tabcar t.
std::string usado_pela_empresa(const Consulta& c) {
  // Works only inside a query that calls tabcar t, and needs the parameter tsEmpresa set on the
  // Consulta before it runs.
  return "EXISTS (SELECT 1 FROM movcar m WHERE m.cartao = t.cartao AND m.emprec = ?tsEmpresa AND " +
         c.logico("m.usacarta", true) + ")";
}

std::string usado_por_alguem(const Consulta& c) {
  return "EXISTS (SELECT 1 FROM movcar m WHERE m.cartao = t.cartao AND " + c.logico("m.usacarta", true) + ")";
}

}  // namespace

// Fills the named alias with the cards the company may use. A blank name is accepted and does
// nothing, and the last argument is not read.
bool filtraCartao(Session& session, std::string_view tsTabela, std::string_view tsEmpresa, bool) {
  std::string alias(text::trim(tsTabela));
  if (alias.empty()) return true;
  auto& data = tables::data_session(session);
  auto area = data.guard();
  Consulta consulta(session);
  consulta.parametro("tsEmpresa", Value(empresa_ou_padrao(session, tsEmpresa)));
  const std::string usado = usado_pela_empresa(consulta);
  // Takes cards not marked inactive, a null mark counting as active, that the company uses or that
  // have no movcar row at all. A card with rows for another company only is left out. The CASE
  // sorts the company's own cards ahead of the unused ones, each group by code.
  const std::string comando = "SELECT t.* FROM tabcar t WHERE (t.inativo IS NULL OR " +
                              consulta.logico("t.inativo", false) + ") AND (" + usado +
                              " OR NOT EXISTS (SELECT 1 FROM movcar m WHERE m.cartao = t.cartao))"
                              " ORDER BY CASE WHEN " + usado + " THEN 0 ELSE 1 END, t.cartao";
  if (!consulta.executa(comando, alias)) return false;
  tables::Table* cartoes = data.find(alias);
  if (!cartoes) return true;
  if (auto indexed = cartoes->index_on("cartao", "idxcartao"); !indexed) {
    aviso(session, indexed.error().message, ui::Icon::Information);
    return false;
  }
  return true;
}

// Splits the codes into groups, the first of 13 and the later ones of 14, joined by OR: 30 codes
// give INLIST calls of 13, 14 and 3. The inner loop moves i on, which ends the outer one. No codes
// give an empty text.
std::string filtroDeCartoes(const std::vector<std::string>& codigos) {
  std::string filtro;
  std::size_t i = 0;
  while (i < codigos.size()) {
    std::size_t grupo = i == 0 ? 13 : 14;
    if (!filtro.empty()) filtro += " OR ";
    filtro += "INLIST(cartao";
    for (std::size_t fim = std::min(codigos.size(), i + grupo); i < fim; ++i) filtro += ", " + literal(codigos[i]);
    filtro += ")";
  }
  return filtro;
}

// Works in two ways: with tbCursor it fills the alias from a query, otherwise it puts a filter on
// a table already open. A table that is not open is reported, yet the answer is still true.
bool filtraCartaoOld(Session& session, std::string_view tsTabela, std::string_view tsEmpresa, bool tbCursor) {
  std::string alias(text::trim(tsTabela));
  if (alias.empty()) return true;
  auto& data = tables::data_session(session);
  if (!tbCursor && !data.used(alias)) {
    aviso(session, text::lit("A tabela \"") + alias + text::lit("\" não está aberta."), ui::Icon::Information);
    return true;
  }
  auto area = data.guard();
  Consulta consulta(session);
  consulta.parametro("tsEmpresa", Value(empresa_ou_padrao(session, tsEmpresa)));
  // Not tied to any one card: it asks whether movcar has a card in use at all. If none is, the
  // query form restricts nothing.
  const std::string alguem_usa = "EXISTS (SELECT 1 FROM movcar m WHERE " + consulta.logico("m.usacarta", true) + ")";

  if (tbCursor) {
    const std::string comando = "SELECT t.* FROM tabcar t WHERE NOT " + alguem_usa + " OR " +
                                usado_pela_empresa(consulta) + " OR NOT " + usado_por_alguem(consulta) +
                                " ORDER BY t.cartao";
    return consulta.executa(comando, alias);
  }

  std::vector<std::string> codigos;
  // The query has no FROM and gives one row or none, so the list is a yes or no; the 'x' itself is
  // never used as a code.
  auto ha_uso = lista(session, consulta, "SELECT 'x' AS cartao WHERE " + alguem_usa);
  if (!ha_uso) return false;
  // When no card is in use anywhere, codigos stays empty and the filter is cleared below, which
  // shows all cards.
  if (!ha_uso->empty()) {
    auto da_empresa = lista(session, consulta,
                            "SELECT DISTINCT m.cartao FROM movcar m WHERE m.emprec = ?tsEmpresa AND " +
                                consulta.logico("m.usacarta", true) + " ORDER BY m.cartao");
    if (!da_empresa) return false;
    auto de_ninguem = lista(session, consulta,
                            "SELECT t.cartao FROM tabcar t WHERE NOT " + usado_por_alguem(consulta) +
                                " ORDER BY t.cartao");
    if (!de_ninguem) return false;
    codigos = std::move(*da_empresa);
    codigos.insert(codigos.end(), de_ninguem->begin(), de_ninguem->end());
  }

  tables::Table* tabela = data.find(alias);
  if (codigos.empty()) {
    tabela->set_filter({}, {});
  } else {
    // The codes are tested as values; the text only says what the restriction is.
    std::set<std::string> aceitos(codigos.begin(), codigos.end());
    // The test holds its own copy of the set, because the table goes on calling it after this
    // function has returned. Codes are compared without blanks at the right, as they were
    // collected.
    tabela->set_filter(
        [aceitos](const tables::Table& t) -> platform::Result<bool> {
          auto cartao = t.get("cartao");
          if (!cartao) return cartao.error();
          return aceitos.count(std::string(text::rtrim(cartao->text_or()))) > 0;
        },
        filtroDeCartoes(codigos));
  }
  (void)tabela->go_top();
  return true;
}

// Adds up vltot over the MOVTO rows of one document. A sale that is not found and a failure both
// give 0, and failures to resolve, open or order the file are also shown.
double BUSCAVALORTOTALVENDA(Session& session, std::string_view tsEmpresa, std::string_view tsOrigem,
                            double tnDocumento) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  auto arquivo = session.paths().resolve("MOVTO.DBF");
  if (!arquivo) {
    aviso(session, arquivo.error().message, ui::Icon::Information);
    return 0;
  }
  // A work area of its own, so that a MOVTO the caller holds open keeps its position and order.
  if (!data.select(0)) return 0;
  tables::OpenOptions opcoes;
  opcoes.alias = platform::unique_name();
  auto aberta = data.use(*arquivo, opcoes, true);
  if (!aberta) {
    aviso(session, aberta.error().message, ui::Icon::Information);
    return 0;
  }
  tables::DataSession::ClosingGuard fecha(data, opcoes.alias);
  tables::Table& movto = **aberta;
  if (auto ordem = movto.set_order("IDXDOCUM"); !ordem) {
    aviso(session, ordem.error().message, ui::Icon::Information);
    return 0;
  }
  // The width of a field in the file, or 0 when it is not there.
  auto largura = [&](std::string_view campo) {
    auto i = movto.field_index(campo);
    return i ? static_cast<std::size_t>(movto.fields()[static_cast<std::size_t>(*i)].length) : 0;
  };
  std::string empresa(text::rtrim(tsEmpresa)), origem(text::rtrim(tsOrigem));
  // The key joins fields of fixed width, so the parts must be filled with blanks: in a field of 4,
  // "01" becomes "01" and two blanks. A longer value is not cut. Document 123 becomes five blanks
  // and "123".
  empresa.resize(std::max(largura("empre"), empresa.size()), ' ');
  origem.resize(std::max(largura("orige"), origem.size()), ' ');
  const std::string documento = platform::expr::str(tnDocumento, 8, 0);
  auto achou = movto.seek(Value(empresa + origem + documento));
  if (!achou || !*achou) return 0;
  auto mesmo = [&](std::string_view campo, const std::string& valor) {
    auto v = movto.get(campo);
    return v && text::rtrim(v->text_or()) == text::rtrim(valor);
  };
  double total = 0;
  // The seek stops on the first matching row, and the index keeps the rest of the document right
  // after it. The sum therefore ends at the first row with another company, origin or document
  // number.
  while (!movto.eof() && mesmo("empre", empresa) && mesmo("orige", origem)) {
    auto docum = movto.get("docum");
    if (!docum || docum->number_or(0) != tnDocumento) break;
    auto valor = movto.get("vltot");
    if (valor) total += valor->number_or(0);
    if (!movto.skip(1)) break;
  }
  return total;
}

// True when movite has no row for this reference, vr and tp dated tdData or later. One such row
// gives false, and so does a query that fails.
bool ACERTOFORNECEDOR(Session& session, std::string_view tsRefer, std::string_view tsVr, std::string_view tsTp,
                      const Value& tdData) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  Consulta consulta(session);
  consulta.parametro("tsRefer", Value(text::rtrim(tsRefer)));
  consulta.parametro("tsVr", Value(text::rtrim(tsVr)));
  consulta.parametro("tsTp", Value(text::rtrim(tsTp)));
  consulta.parametro("tdData", tdData);
  tables::DataSession::ClosingGuard trabalho(data, platform::unique_name());
  if (!consulta.executa("SELECT refer FROM movite WHERE refer = ?tsRefer AND vr = ?tsVr AND tp = ?tsTp"
                        " AND dtace_a >= ?tdData",
                        trabalho.alias()))
    return false;
  tables::Table* achados = data.find(trabalho.alias());
  return !achados || achados->record_count() == 0;
}

// Refuses a product with a variation or type when the open CADDES record has estoqrefer on. If
// CADDES is not open or has no current row, the rule does not apply and the answer is true. The
// reference is not read.
bool validaMovimentacao(Session& session, std::string_view, std::string_view tsVr, std::string_view tsTp) {
  tables::Table* definicoes = tables::data_session(session).find("CADDES");
  bool por_referencia = false;
  if (definicoes && !definicoes->eof())
    if (auto v = definicoes->get("estoqrefer")) por_referencia = v->logical_or(false);
  if (por_referencia && (!text::trim(tsVr).empty() || !text::trim(tsTp).empty())) {
    aviso(session, text::lit("Apenas produtos sem Variação e Tipo podem ser usados."), ui::Icon::Information);
    return false;
  }
  return true;
}

// Evaluates an expression on the LISTACADCEN row of the session's origin. False is the answer to a
// failure but can also be the expression's own value; the message shown tells them apart.
Value isExpressaoOrigem(Session& session, std::string_view tsExpressao) {
  auto& data = tables::data_session(session);
  auto area = data.guard();
  tables::Table* lista = data.find("LISTACADCEN");
  bool achou = false;
  std::optional<std::string> ordem;
  std::uint32_t registro = 0;
  if (lista) {
    ordem = lista->order();
    registro = lista->recno();
    std::string origem = platform::SessionValues(session.variables()).pOrigem();
    // Without the idxCentro order there is nothing to seek by, and the origin counts as not found.
    auto achado = lista->set_order("idxCentro") ? lista->seek(Value(origem)) : platform::Result<bool>(false);
    achou = achado && *achado;
  }
  // The origin list keeps the order and position the host gave it.
  auto devolve = [&] {
    if (!lista) return;
    (void)lista->set_order(ordem);
    // A record number of 0 or past the last row, as at end of file, is no row to return to, so the
    // move is left out.
    if (registro > 0 && registro <= lista->record_count()) (void)lista->go(registro);
  };
  if (!achou) {
    devolve();
    aviso(session, text::lit("Origem não encontrada.Verifique a função isExpressaoOrigem"), ui::Icon::Stop);
    return Value(false);
  }
  (void)data.select("LISTACADCEN");
  // The list is the selected area here, so the expression can name its fields without an alias.
  // The value is taken before devolve moves the list off the row.
  auto valor = platform::expr::evaluate_text(session, tsExpressao);
  devolve();
  if (!valor) {
    aviso(session, valor.error().message, ui::Icon::Stop);
    return Value(false);
  }
  return *valor;
}

// Gives quebrconco from the current row of cadUsu as it is stored. False stands in when the field
// cannot be read, or, after a message, when the table is not open.
Value quebraConcomitancia(Session& session) {
  tables::Table* empresa = tables::data_session(session).find("cadUsu");
  if (!empresa) {
    aviso(session, text::lit("Alias 'CADUSU' não encontrado."), ui::Icon::Information);
    return Value(false);
  }
  auto v = empresa->get("quebrconco");
  return v ? *v : Value(false);
}

}  // namespace keldora::library
