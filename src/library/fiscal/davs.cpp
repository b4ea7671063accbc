// The sales-estimates annex (DAV): D1, a D2 per estimate of the period, a D3 per item, D9.
#include <cmath>
#include <string>
#include <vector>

#include "library/fiscal/anexos.h"
#include "library/fiscal/comum.h"
#include "library/fiscal/controle.h"
#include "library/fiscal/layouts.h"
#include "library/format/text.h"
#include "platform/files/file_ops.h"
#include "platform/session/session_values.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library::fiscal {

namespace tables = platform::tables;
namespace text = platform::text;
using platform::Session;
using platform::Value;

namespace {

// The fields of a result set by name, read on its current row.
struct Linha {
  // Held by reference, so a Linha reads whatever row the table stands on at the moment of the call
  // and must not outlive that table.
  const tables::Table& t;
  // A missing column or a failed read gives an empty Value instead of an error, and texto then
  // answers with an empty string.
  Value operator[](std::string_view campo) const {
    auto i = t.field_index(campo);
    if (!i) return Value();
    auto v = t.get(*i);
    return v ? *v : Value();
  }
  // A value that is not text, a number included, gives an empty string; it is not converted.
  std::string texto(std::string_view campo) const {
    Value v = (*this)[campo];
    return v.is_text() ? v.text() : std::string();
  }
  double numero(std::string_view campo) const { return (*this)[campo].number_or(0); }
};

// A number field read as text or number, empty when zero or blank.
bool vazio(const Value& v) {
  // Null and other kinds of value fall through to the last line and count as empty.
  if (v.is_number()) return v.number() == 0;
  if (v.is_text()) return text::trim(v.text()).empty();
  return true;
}

// The caixa field of D2 is three wide, so "000123" gives "123", while " 7 " is trimmed to "7" and
// left for the layout to pad.
std::string ultimos3(const std::string& caixa) {
  std::string c(text::trim(caixa));
  return c.size() > 3 ? c.substr(c.size() - 3) : c;
}

void informa_estouro(Session& session, const Estouro& e) {
  session.message(platform::ui::information(text::lit("O valor ") + e.valor + text::lit(" não cabe no campo ") +
                                            e.campo + text::lit(" do registro ") + e.registro + "."));
}

}  // namespace

// Returns false when the user cancels the period, when the company or the connection is missing,
// or when a query or the insertion of D1 fails. A run that reaches the end returns an empty Value.
Value geraAnexoIII(Session& session) {
  auto periodo = session.ui().choose_period(text::lit("Período"), false);
  if (!periodo) return Value(false);
  auto e = empresa(session);
  if (!e) return Value(false);
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  // The previous file is erased before the counts and queries, so that a run stopped by one of
  // their errors does not leave an old annex looking like a new one.
  const std::string arquivo = pastaFiscal(session) + "AnexoIII.TXT";
  (void)platform::files::erase(session.paths(), arquivo);
  // The second table is counted only when the first agrees. One disagreement is enough to mark the
  // company name in D1.
  const bool marcado =
      PafEcfInclusaoExclusao(session, "tmpmovtoorcecf") || PafEcfInclusaoExclusao(session, "tmpmoviteorcecf");

  std::vector<Valor> v;
  v.emplace_back(Value(e->cgc));
  v.emplace_back(Value(e->inscr));
  // Cut to 14 characters, the width of the im field of D1.
  v.emplace_back(Value(std::string(text::trim(e->inscrmunic)).substr(0, 14)));
  v.emplace_back(Value(e->razao), marcado);
  std::string d1;
  codifica(kD1, v, d1);
  d1 += "\r\n";

  auto conexao = novaConexao(session);
  if (!conexao) return Value(false);
  // Kept until the function returns, so that the private variables named by the ?parameters still
  // exist when both queries run.
  auto nivel = session.variables().enter();
  auto& variaveis = session.variables();
  for (const char* nome : {"lsEmpresaDav", "ldInicioDav", "ldFimDav"}) variaveis.declare_private(nome);
  variaveis.assign("lsEmpresaDav", Value(std::string(text::trim(platform::SessionValues(variaveis).pEmpresa()))));
  variaveis.assign("ldInicioDav", Value(periodo->first));
  variaveis.assign("ldFimDav", Value(periodo->last));
  const std::string filtro =
      " WHERE TRIM(h.empre) = ?lsEmpresaDav AND h.dtemi >= ?ldInicioDav AND h.dtemi <= ?ldFimDav AND h.prevenda = 0";
  const std::string davs = platform::unique_name(), itens = platform::unique_name();
  // The join repeats a header once per item, so the total is taken with MAX: an estimate of 100
  // with three items gives 100, where SUM would give 300. The repeated hash failures may be
  // summed, because the D2 loop tests only for 1 or more. LEFT JOIN keeps estimates that have no
  // item or no coupon.
  const std::string consulta_davs =
      "SELECT h.cupomecf, h.sequed, h.dtemi, h.ccf, h.cnpj, h.razao, h.caixa, e.marcaecf, e.modelecf,"
      " MAX(h.dinhe + h.chequ + h.carta + h.credi) AS total, SUM(" +
      falhaHash(session, *conexao, "tmpmovtoorcecf", "h") +
      ") AS hashcab FROM tmpmovtoorcecf h"
      " LEFT JOIN tmpmoviteorcecf i ON i.orige = h.orige AND i.empre = h.empre AND i.docum = h.docum"
      " LEFT JOIN movto m ON m.orige = h.orige AND m.empre = h.empre AND m.cupom = h.cupomecf"
      " LEFT JOIN cadecf e ON e.empre = m.empre AND e.numerserie = m.numerserie" +
      filtro +
      " GROUP BY h.cupomecf, h.sequed, h.dtemi, h.ccf, h.cnpj, h.razao, h.caixa, e.marcaecf, e.modelecf"
      " ORDER BY h.dtemi, h.sequed";
  // The discount is per unit: 2 units at 10 with a discount of 1 total 18. The header is joined
  // for the period filter and for its own hash check. A product missing from cadpro gives 0
  // decimals through getStringNvl.
  const std::string consulta_itens =
      "SELECT h.sequed, i.dtemi, i.item, i.refer, i.vr, i.tp, i.aliqu, i.descr, i.qtdven_s + i.qtdven_d AS qtd,"
      " i.unid, i.preco, i.desco, (i.qtdven_s + i.qtdven_d) * (i.preco - i.desco) AS totitem, i.cance, " +
      falhaHash(session, *conexao, "tmpmoviteorcecf", "i") + " AS hashite, " +
      falhaHash(session, *conexao, "tmpmovtoorcecf", "h") + " AS hashcab, " +
      conexao->getStringNvl("p.decim", "0") +
      " AS decim FROM tmpmovtoorcecf h"
      " INNER JOIN tmpmoviteorcecf i ON i.orige = h.orige AND i.empre = h.empre AND i.docum = h.docum"
      " LEFT JOIN cadpro p ON p.refer = i.refer AND p.vr = i.vr AND p.tp = i.tp"
      " WHERE TRIM(i.empre) = ?lsEmpresaDav AND h.dtemi >= ?ldInicioDav AND h.dtemi <= ?ldFimDav"
      " AND h.prevenda = 0 ORDER BY h.sequed, i.dtemi, i.item";
  if (!conexao->executa(session, consulta_davs, davs) || !conexao->executa(session, consulta_itens, itens)) {
    conexao->exibeExcessao(session);
    dados.close(davs);
    dados.close(itens);
    return Value(false);
  }

  std::string corpo;
  std::string linha;
  Estouro estouro;
  long long qtd_d2 = 0, qtd_d3 = 0;
  bool cabe = true;
  tables::Table* t = dados.find(davs);
  for (cabe = t && t->go_top(); cabe && !t->eof(); (void)t->skip(1)) {
    Linha r{*t};
    const Value cupom = r["cupomecf"];
    // Values go in the order of the layout's fields, leaving out those with fixed content. D2 has
    // nine such fields, so adding or moving a field in kD2 means changing this list too.
    v.clear();
    v.emplace_back(Value(e->cgc));
    v.emplace_back(Value(std::string()), r.numero("hashcab") >= 1);
    v.emplace_back(r["sequed"]);
    v.emplace_back(r["dtemi"]);
    v.emplace_back(Value(r.numero("total")));
    // An estimate that never became a coupon writes 0 both as coupon number and as register, even
    // if the row has a caixa.
    v.emplace_back(vazio(cupom) ? Value(0) : cupom);
    v.emplace_back(vazio(cupom) ? Value(0) : Value(ultimos3(r.texto("caixa"))));
    v.emplace_back(Value(r.texto("razao")));
    v.emplace_back(Value(MASCARA(r.texto("cnpj"))));
    linha.clear();
    // The loop stops at the first value that does not fit. With cabe false, the item loop and the
    // D9 record are skipped as well.
    if (!(cabe = codifica(kD2, v, linha, &estouro))) break;
    corpo += linha + "\r\n";
    ++qtd_d2;
  }
  t = dados.find(itens);
  for (cabe = cabe && t && t->go_top(); cabe && !t->eof(); (void)t->skip(1)) {
    Linha r{*t};
    // Two decimals in the product record select three places for the quantity; any other setting
    // means whole units.
    const bool fracionado = r.numero("decim") == 2;
    // D3 has no field for a sign, so the quantity goes in as its absolute value.
    const double qtd = std::fabs(r.numero("qtd"));
    // Null is tested here because texto would turn it into an empty string; blanks of a set width
    // are passed instead.
    const std::string descr = r["descr"].is_null() ? std::string(40, ' ') : r.texto("descr");
    const std::string unid = r["unid"].is_null() ? std::string(3, ' ') : r.texto("unid");
    const Value cance = r["cance"];
    v.clear();
    v.emplace_back(r["sequed"]);
    v.emplace_back(r["dtemi"]);
    v.emplace_back(r["item"]);
    // The three parts are joined untrimmed, so blanks that pad refer or vr stay between them.
    v.emplace_back(Value(r.texto("refer") + r.texto("vr") + r.texto("tp")));
    // An item is also marked when its header fails, so one altered header marks the D3 records of
    // its whole estimate.
    v.emplace_back(Value(descr), r.numero("hashite") >= 1 || r.numero("hashcab") >= 1);
    // The 3 or 0 given to escala is the same number written below as casasQuantidade; the two must
    // change together.
    v.emplace_back(Value(static_cast<double>(escala(qtd, fracionado ? 3 : 0, true))));
    v.emplace_back(Value(unid));
    v.emplace_back(Value(r.numero("preco")));
    v.emplace_back(Value(r.numero("desco")));
    v.emplace_back(Value(r.numero("totitem")));
    v.emplace_back(Value(r.numero("aliqu")));
    // Null or a value that is not logical counts as not cancelled.
    v.emplace_back(Value(cance.is_logical() && cance.logical() ? "S" : "N"));
    v.emplace_back(Value(fracionado ? "3" : "0"));
    linha.clear();
    if (!(cabe = codifica(kD3, v, linha, &estouro))) break;
    corpo += linha + "\r\n";
    ++qtd_d3;
  }
  dados.close(davs);
  dados.close(itens);
  if (cabe) {
    // The totals are the counters of records already encoded, so D9 has to come after both loops.
    v.clear();
    v.emplace_back(Value(e->cgc));
    v.emplace_back(Value(e->inscr));
    v.emplace_back(Value(static_cast<double>(qtd_d2)));
    v.emplace_back(Value(static_cast<double>(qtd_d3)));
    linha.clear();
    cabe = codifica(kD9, v, linha, &estouro);
    corpo += linha + "\r\n";
  }
  // A value that does not fit leaves the file unmade rather than wrong.
  if (cabe) gravaArquivo(session, arquivo, corpo);
  else informa_estouro(session, estouro);
  Relatorio relatorio;
  relatorio.registra(session, arquivo);
  // D1 was encoded before the queries but enters the file here, ahead of the records already
  // written. Signing follows, since the content must be final by then.
  if (!insereConteudoPrimeiraLinha(session, d1, arquivo)) return Value(false);
  assinaArquivo(session, arquivo);
  relatorio.mostra(session, true);
  return Value();
}

}  // namespace keldora::library::fiscal
