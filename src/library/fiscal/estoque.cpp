// The stock annex: E1 with the reference moment, an E2 per product, E9.
#include <string>
#include <vector>

#include "library/fiscal/anexos.h"
#include "library/fiscal/comum.h"
#include "library/fiscal/controle.h"
#include "library/fiscal/impressora.h"
#include "library/fiscal/layouts.h"
#include "library/fiscal/linhas.h"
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

// A missing column or a failed read gives an empty Value, so callers test the kind of the result
// and not an error.
Value campo(const tables::Table& t, std::string_view nome) {
  auto i = t.field_index(nome);
  if (!i) return Value();
  auto v = t.get(*i);
  return v ? *v : Value();
}

// Text comes back with its padding; callers trim it where that matters. Other kinds give an empty
// string.
std::string texto_de(const tables::Table& t, std::string_view nome) {
  Value v = campo(t, nome);
  return v.is_text() ? v.text() : std::string();
}

// Pads to two digits for the hora field: 7 gives "07" and 12 stays "12".
std::string dois(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The chosen products' references from the picker over the product table; empty: all products.
std::optional<std::vector<std::string>> escolhe_produtos(Session& session) {
  // Nullopt is kept for a failed connection or query. Cancelling the picker gives an empty list,
  // which the caller takes as no filter.
  auto conexao = novaConexao(session);
  if (!conexao) return std::nullopt;
  const std::string lista = platform::unique_name();
  auto& dados = tables::data_session(session);
  if (!conexao->executa(session, "SELECT refer, descr FROM cadpro ORDER BY refer", lista)) {
    conexao->exibeExcessao(session);
    return std::nullopt;
  }
  std::vector<std::string> itens;
  if (tables::Table* t = dados.find(lista)) {
    // The reference is trimmed on the right before the separator is added, so the picker shows
    // "A10 - Screw" without the column's padding.
    for (bool ok = t->go_top().ok(); ok && !t->eof(); ok = t->skip(1).ok())
      itens.push_back(std::string(text::rtrim(texto_de(*t, "refer"))) + " - " +
                      std::string(text::rtrim(texto_de(*t, "descr"))));
  }
  dados.close(lista);
  auto escolhidos = session.ui().choose_items(text::lit("Referência"), itens);
  std::vector<std::string> referencias;
  // The picker returns the texts shown, so the reference is recovered as the part before the first
  // " - ": "A10 - Screw" gives "A10".
  if (escolhidos)
    for (const auto& item : *escolhidos) referencias.emplace_back(item.substr(0, item.find(" - ")));
  return referencias;
}

}  // namespace

// Cancelling the choice of type returns an empty Value, the same as a finished run; a missing
// company or connection, or a failed query, returns false.
Value geraAnexoIV(Session& session) {
  auto tipo = session.ui().choose_option(text::lit("Tipo de estoque"),
                                         {"Todos os produtos", "Produtos selecionados"});
  if (!tipo) return Value();
  std::vector<std::string> referencias;
  // Options count from 1, so 2 is "Produtos selecionados". With the other option the list stays
  // empty and the query gets no filter.
  if (*tipo == 2) {
    auto escolhidos = escolhe_produtos(session);
    if (!escolhidos) return Value(false);
    referencias = std::move(*escolhidos);
  }
  auto e = empresa(session);
  if (!e) return Value(false);
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  // Erased before the counts and queries, so that a run stopped by one of their errors leaves no
  // earlier annex behind.
  const std::string arquivo = pastaFiscal(session) + "AnexoIV.TXT";
  (void)platform::files::erase(session.paths(), arquivo);
  // The second count runs only when the first agrees; either disagreement marks the company name
  // in E1.
  const bool marcado = PafEcfInclusaoExclusao(session, "movite") || PafEcfInclusaoExclusao(session, "cadPro");

  auto conexao = novaConexao(session);
  if (!conexao) return Value(false);
  auto nivel = session.variables().enter();
  auto& variaveis = session.variables();
  variaveis.declare_private("lsEmpresaEstoque");
  // Trimmed because the query compares it with TRIM(f.empre).
  variaveis.assign("lsEmpresaEstoque", Value(std::string(text::trim(platform::SessionValues(variaveis).pEmpresa()))));
  const std::string referencia = platform::unique_name();
  // Descending order with LIMIT 1 keeps the row with the latest dtimpre, which sets the reference
  // moment. LEFT JOIN keeps that row when cadecf has no such printer.
  if (!conexao->executa(session,
                        "SELECT f.dtimpre, f.serieecf, " + conexao->getStringNvl("e.marcaecf", "0") +
                            " AS marcaecf, e.modelecf FROM pafecfprimeiraimpressaodia f"
                            " LEFT JOIN cadecf e ON e.numerserie = f.serieecf"
                            " WHERE TRIM(f.empre) = ?lsEmpresaEstoque ORDER BY f.dtimpre DESC LIMIT 1",
                        referencia)) {
    conexao->exibeExcessao(session);
    return Value(false);
  }
  tables::Table* r = dados.find(referencia);
  const bool achou = r && r->record_count() > 0 && r->go_top().ok() && !r->eof();
  // A datetime is used as it is, and a plain date means its midnight. With no row the moment is
  // today's midnight, so movements stamped later today are left out of the stock.
  Value dtimpre = achou ? campo(*r, "dtimpre") : Value();
  platform::DateTime momento = dtimpre.is_datetime() ? dtimpre.datetime()
                               : dtimpre.is_date()   ? platform::DateTime(dtimpre.date(), 0)
                                                     : platform::DateTime(session.clock().today(), 0);
  // A datetime can still carry a blank date, which would be useless as a limit, so today's
  // midnight replaces it here too.
  if (momento.date().empty()) momento = platform::DateTime(session.clock().today(), 0);
  const std::string serie = achou ? std::string(text::rtrim(texto_de(*r, "serieecf"))) : std::string();
  const int marca = achou ? static_cast<int>(campo(*r, "marcaecf").number_or(0)) : 0;
  const std::string modelo = achou ? texto_de(*r, "modelecf") : std::string();
  // Closed only now, because r points into this result set and the fields above are read through
  // it.
  dados.close(referencia);
  auto& host = session.extension<FiscalHost>();
  // The host may leave retornaMarcaECF unset, and calling an empty std::function throws, so it is
  // tested first. Brand 0 stands for none found.
  const std::string nome_marca = marca != 0 && host.retornaMarcaECF ? host.retornaMarcaECF(session, marca) : "";

  std::vector<Valor> v;
  v.emplace_back(Value(e->cgc));
  v.emplace_back(Value(e->inscr));
  v.emplace_back(Value(e->razao), marcado);
  v.emplace_back(Value(serie));
  // Seven characters with the trailing space, the width of tipoEcf; left blank when no printer was
  // found.
  v.emplace_back(Value(serie.empty() ? "" : "ECF-IF "));
  v.emplace_back(Value(nome_marca));
  v.emplace_back(Value(modelo));
  v.emplace_back(Value(momento.date()));
  // Six digits for the hora field: five past nine gives "090500".
  v.emplace_back(Value(dois(momento.hour()) + dois(momento.minute()) + dois(momento.second())));
  std::string corpo;
  // E1 opens the body directly, so here the first line is written together with the rest.
  codifica(kE1, v, corpo);
  corpo += "\r\n";

  variaveis.declare_private("ltMomentoEstoque");
  variaveis.assign("ltMomentoEstoque", Value(momento));
  std::string filtro;
  for (std::size_t i = 0; i < referencias.size(); ++i) {
    // One variable per reference, so the values are passed as parameters and not pasted into the
    // SQL. Two references give "?lsReferEstoque1, ?lsReferEstoque2".
    const std::string nome = "lsReferEstoque" + std::to_string(i + 1);
    variaveis.declare_private(nome);
    variaveis.assign(nome, Value(referencias[i]));
    filtro += (i ? ", ?" : "?") + nome;
  }
  // With qtdcom_e 10, qtdcom_d 1, qtdven_s 4, qtdven_d 1 and the rest 0, the stock is 9 - 3 = 6.
  // The moment is tested in the join and not in WHERE, so a product whose movements are all later
  // still gets a record, with stock 0. The CASE keeps a product without movements from counting as
  // a failed movement hash.
  const std::string consulta =
      "SELECT p.refer, p.vr, p.tp, p.descr, p.barra, p.unid, p.refab,"
      " SUM((mv.qtdcom_e - mv.qtdcom_d) + (mv.qtdace_e - mv.qtdace_d) - (mv.qtdven_s - mv.qtdven_d)"
      " - (mv.qtdsig_s - mv.qtdsig_d)) AS estoque,"
      " SUM(CASE WHEN mv.refer IS NULL THEN 0 ELSE " + falhaHash(session, *conexao, "movite", "mv") +
      " END) AS hashmov, SUM(" + falhaHash(session, *conexao, "cadpro", "p") +
      ") AS hashpro FROM cadpro p LEFT JOIN movite mv ON mv.refer = p.refer AND mv.vr = p.vr AND mv.tp = p.tp"
      " AND (mv.__dtinclu IS NULL OR mv.__dtinclu <= ?ltMomentoEstoque)" +
      (filtro.empty() ? std::string() : " WHERE p.refer IN (" + filtro + ")") +
      " GROUP BY p.refer, p.vr, p.tp, p.descr, p.barra, p.unid, p.refab";
  // The products are encoded as the query gives them, without a result set of them all.
  struct Colunas {
    // Positions are looked up once and reused for the rows that follow. A column not found is -1,
    // which Linhas reads as empty text or 0.
    int refer, vr, tp, descr, barra, unid, refab, estoque, hashmov, hashpro;
  } c{};
  RegraCodigo regra = RegraCodigo::Barra;
  bool primeira = true;
  // Runs at the first row, when the columns are known, or after the reading with nullptr when
  // there were no rows. The code rule is thus asked for once in either case, before codigoProduto
  // needs it.
  auto comeca = [&](const Linhas* l) {
    regra = anexoCodigoProduto(session, {});
    if (l)
      c = {l->indice("refer"), l->indice("vr"),      l->indice("tp"),      l->indice("descr"),   l->indice("barra"),
           l->indice("unid"),  l->indice("refab"),   l->indice("estoque"), l->indice("hashmov"), l->indice("hashpro")};
    primeira = false;
  };
  long long quantos = 0;
  std::string linha;
  Estouro estouro;
  bool cabe = true;
  Linhas linhas([&](const Linhas& l) {
    if (primeira) comeca(&l);
    const double s = l.numero(c.estoque);
    v.clear();
    v.emplace_back(Value(e->cgc));
    v.emplace_back(Value(codigoProduto(regra, l.texto(c.refer), l.texto(c.vr), l.texto(c.tp), l.texto(c.barra),
                                       l.texto(c.refab))));
    // Copied into a string because the view points into the row buffer, which the next row
    // overwrites.
    v.emplace_back(Value(std::string(l.texto(c.descr))));
    v.emplace_back(Value(std::string(l.texto(c.unid))), l.numero(c.hashmov) >= 1 || l.numero(c.hashpro) >= 1);
    // The sign has its own field: -2.5 gives "-", while zero gives "+".
    v.emplace_back(Value(s < 0 ? "-" : "+"));
    v.emplace_back(Value(s));
    linha.clear();
    // Returning false ends the reading. Since cabe is false too, the code below can tell a value
    // that does not fit from a failed query.
    if (!(cabe = codifica(kE2, v, linha, &estouro))) return false;
    corpo += linha;
    corpo += "\r\n";
    ++quantos;
    return true;
  });
  const bool lido = conexao->percorre(session, consulta, linhas);
  // A failure found while shaping a cell is known only to linhas, so it is handed to the
  // connection for exibeExcessao to show.
  if (lido && linhas.falha()) conexao->registraFalha(session, *linhas.falha());
  if (!lido || linhas.falha()) {
    conexao->exibeExcessao(session);
    return Value(false);
  }
  if (primeira) comeca(nullptr);
  if (cabe) {
    v.clear();
    v.emplace_back(Value(e->cgc));
    v.emplace_back(Value(e->inscr));
    // Counts the E2 records actually encoded, so it is right only after the reading has ended.
    v.emplace_back(Value(static_cast<double>(quantos)));
    linha.clear();
    cabe = codifica(kE9, v, linha, &estouro);
    corpo += linha + "\r\n";
  }
  if (cabe)
    gravaArquivo(session, arquivo, corpo);
  else
    session.message(platform::ui::information(text::lit("O valor ") + estouro.valor + text::lit(" não cabe no campo ") +
                                              estouro.campo + text::lit(" do registro ") + estouro.registro + "."));
  Relatorio relatorio;
  relatorio.registra(session, arquivo);
  // Signed after the body is written, because the signature has to match the final content.
  assinaArquivo(session, arquivo);
  relatorio.mostra(session, true);
  return Value();
}

}  // namespace keldora::library::fiscal
