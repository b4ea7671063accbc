/*
 * Runs the searches over payable and receivable titles: it builds the captions and column
 * expressions, finds or fills the result set, and lets the user pick one row or tick several.
 * PESQCTAPAG and pesqCtarec get their rows through fonte, which has the entity fill the cursor
 * when nothing is open, and pass the search to escolhe. In selection mode pesqCtarec goes through
 * formPesquisaSelecao instead, which takes its lines from linhasPesquisaSelecao. The column texts
 * come from RegrasTitulo and are evaluated row by row. A failure gives false, and a one-row search
 * with nothing to show gives an empty text.
 */
#include "library/business/titulos.h"

#include <map>
#include <vector>

#include "framework/base/f_pravix.h"
#include "library/business/consulta.h"
#include "library/business/pesquisa.h"
#include "library/business/titulos_regras.h"
#include "platform/expr/expr.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

using platform::Session;
using platform::Value;
namespace tables = platform::tables;
namespace text = platform::text;
namespace ui = platform::ui;
namespace expr = platform::expr;

namespace {

// Joins the parts with the separator between them, none at the ends; no parts give an empty text.
std::string junta(const std::vector<std::string>& partes, std::string_view sep) {
  std::string s;
  for (std::size_t i = 0; i < partes.size(); ++i) s += (i ? std::string(sep) : "") + partes[i];
  return s;
}

// The species the searches name: espec -> descr of the cadEspecie rows shown in receivables and
// payables ("R" or "T"). nullopt when the query failed (shown).
std::optional<std::map<int, std::string>> especies(Session& session) {
  auto& dados = tables::data_session(session);
  Consulta consulta(session);
  tables::DataSession::ClosingGuard lista(dados, platform::unique_name());
  if (!consulta.executa("SELECT espec, descr FROM cadespecie WHERE exibir IN ('R', 'T') ORDER BY espec", lista.alias()))
    return std::nullopt;
  std::map<int, std::string> nomes;
  tables::Table* t = dados.find(lista.alias());
  // No rows is not a failure: the empty map makes especieDaTabela name every code 'Desconhecida',
  // while nullopt stops the search.
  if (!t || !t->go_top()) return nomes;
  while (!t->eof()) {
    auto codigo = t->get("espec");
    auto nome = t->get("descr");
    // Rows without a numeric code or a name are passed over, and emplace keeps the first name when
    // a code comes twice.
    if (codigo && nome && codigo->is_number())
      nomes.emplace(static_cast<int>(codigo->number()), std::string(text::rtrim(nome->text_or())));
    if (!t->skip()) break;
  }
  return nomes;
}

// The orders the searches sort by, on a result set that the entity filled.
void marca_ordens(tables::Table& t) {
  struct Ordem { const char *campo, *chave, *tag; };
  // DTOS turns a date into yyyymmdd text, so the text order of the key is the order of the days. A
  // field the result set lacks gets no index, and at the end no order is left active.
  for (const Ordem& o : {Ordem{"titul", "titul", "idxtitul"}, Ordem{"docum", "docum", "idxdocum"},
                         Ordem{"dtemi", "DTOS(dtemi)", "idxdtemi"}, Ordem{"dtpro", "DTOS(dtpro)", "idxdtpro"}})
    if (t.field_index(o.campo)) (void)t.index_on(o.chave, o.tag);
  (void)t.set_order(std::nullopt);
}

// Fills the search's result set through the entity, as the suite does. nullopt after a failure
// (shown); otherwise whether there is a row to show.
std::optional<bool> prepara(Session& session, const char* entidade, std::string_view cursor, std::string_view filtro,
                            bool todas) {
  platform::ObjectRef objeto = session.classes().create(session, entidade);
  if (!objeto) {
    aviso(session, text::lit("Classe não encontrada: ") + entidade, ui::Icon::Stop);
    return std::nullopt;
  }
  platform::Arguments args({Value(std::string(cursor)), Value(std::string(filtro)), Value(todas)});
  auto resposta = objeto->call(session, "preparaCursorPesquisa", args);
  // The entity's exception is looked at before its answer: an empty or false answer alone reads as
  // "no rows", and the user would see an empty search instead of the error.
  if (auto pravix = std::dynamic_pointer_cast<framework::f_pravix>(objeto); pravix && pravix->excessao()->ocorreuExcessao()) {
    pravix->excessao()->exibeExcessao(session);
    return std::nullopt;
  }
  if (tables::Table* t = tables::data_session(session).find(cursor)) marca_ordens(*t);
  return resposta && resposta->logical_or(false);
}

// Moves the table to its first row as it tests it; a table that is not open counts as having no
// rows.
bool tem_linhas(Session& session, std::string_view cursor) {
  tables::Table* t = tables::data_session(session).find(cursor);
  return t && t->go_top() && !t->eof();
}

// Turns the window's three outcomes into one value: false after an error, which is shown here, an
// empty text when nothing was chosen, and otherwise the value chosen.
Value escolhe(Session& session, const Pesquisa& pesquisa) {
  auto escolhido = FORMPDPES1(session, pesquisa);
  if (!escolhido) {
    aviso(session, escolhido.error().message, ui::Icon::Stop);
    return Value(false);
  }
  if (!escolhido->has_value()) return Value(std::string());
  return **escolhido;
}

// The result set a search browses: the table given, or the cursor, filled by the entity when it
// is not open. nullopt after a failure; `filtrado` tells whether the filter was applied already.
struct Fonte {
  std::string alias;
  bool ha_linhas = false;
  // When true the entity has already used the filter and the callers pass an empty one on; when
  // false the window still has to apply it.
  bool filtrado = false;
  bool nossa = false;  // made here: closed with the window
};

std::optional<Fonte> fonte(Session& session, const char* entidade, std::string_view cursor, std::string_view filtro,
                           std::string_view tabela, bool todas) {
  Fonte f;
  f.alias = std::string(text::trim(tabela).empty() ? text::trim(cursor) : text::trim(tabela));
  // The entity is called only when no table was named and the cursor is not open yet. A named
  // table, or a cursor already open, is browsed as it stands. With tsTabela blank and tsCursor
  // "cTit" not in use, prepara fills cTit; a second search with cTit still open reuses its rows
  // and leaves the filter to the window.
  if (text::trim(tabela).empty() && !tables::data_session(session).used(f.alias)) {
    auto preparado = prepara(session, entidade, f.alias, filtro, todas);
    if (!preparado) return std::nullopt;
    f.ha_linhas = *preparado;
    f.filtrado = true;
    f.nossa = true;
  } else {
    f.ha_linhas = tem_linhas(session, f.alias);
  }
  return f;
}

}  // namespace

Value PESQCTAPAG(Session& session, std::string_view tsCursor, std::string_view tsFiltro, std::string_view tsTabela) {
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  auto nomes = especies(session);
  if (!nomes) return Value(false);
  RegrasTitulo r{"", std::nullopt, "DATE()", Vazio::Sessao};
  // Each definition is a kind letter, a blank and an expression over the fields of the result set.
  // The corrected value here is the net value plus interest per day from MORA plus JUSPA, the
  // interest already paid.
  const std::vector<std::pair<const char*, std::string>> colunas = {
      {"Título", "C TITUL"}, {"Documento", "C DOCUM"}, {"Espécie ", "C " + especieDaTabela("ESPEC", *nomes)},
      {"Banco", "C BANCO"}, {"Agência", "C AGENC"},
      {"Fornecedor", "C IIF(EMPTY(FORNE), '*' + ALLTRIM(descplano), LEFT(razaofor, 22))"}, {"Emissão", "D DTEMI"},
      {"Vencto", "D DTPRO"}, {"Valor", "V " + r.liquido()}, {"Atraso", "I " + r.atraso()},
      {"Vl. Corrigido", "V " + r.corrigido(r.jurosDiarios(), "JUSPA")}, {"Fiscal", "C FISCA"},
      {"Situação", "C " + r.situacao(true)}, {"Cobrança", "D DTCOB"}, {"Cobrador", "C COBRA"},
      {"Prot./Dev.", "D DTPDV"}, {"Alinea", "C ALINE"}, {"Pagamento", "D DTPAG"}, {"Juros Pagos", "V JUSPA"},
      {"Despesa Paga", "V DESPA"}, {"Despesa Dev.", "V DESDE"}, {"Pl. Contas", "C descplano"},
      {"Empresa", "C nomeempre"}};
  std::vector<std::string> titulos, campos, indices;
  for (const auto& [titulo, campo] : colunas) titulos.push_back(text::lit(titulo)), campos.push_back(campo);
  // The positions count from 1 and follow colunas: 2 is Documento, 7 Emissão, 8 Vencto, and the
  // others sort by title. Moving a column means moving its number here, and the tags must stay
  // those that marca_ordens creates.
  for (int i = 1; i <= 17; ++i) indices.push_back(i == 2 ? "idxdocum" : i == 7 ? "idxdtemi" : i == 8 ? "idxdtpro" : "idxtitul");

  auto f = fonte(session, "f_entidadeCtaPag", tsCursor, tsFiltro, tsTabela, false);
  if (!f) return Value(false);
  if (!f->ha_linhas) return Value(std::string());
  Pesquisa p;
  p.cursor = f->alias;
  p.titulos = junta(titulos, ";");
  p.campos = junta(campos, ";");
  p.indices = junta(indices, ";");
  p.filtro = f->filtrado ? "" : std::string(tsFiltro);
  p.fecha_cursor = false;  // the caller named it, and finds it on the row chosen
  return escolhe(session, p);
}

Value pesqCtarec(Session& session, std::string_view tsCursor, std::string_view tsFiltro, std::string_view tsTabela,
                 bool tbSelecao, bool tbTodasEmpresas) {
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  Value referencia;
  if (auto d = session.variables().date("mDataAtraso"); d && !d->empty()) referencia = Value(*d);
  // The interest expression below reads paMora for each row, so the rates must be loaded before
  // any row is evaluated.
  if (!session.variables().exists("paMora")) carregaMoraPorEspecie(session);
  auto nomes = especies(session);
  if (!nomes) return Value(false);

  RegrasTitulo r{"", std::nullopt, diaDeReferencia(referencia), Vazio::Sessao};
  // Species 0 takes the rate of element 1, since the arrays of the language start at 1.
  const std::string juros = r.jurosMensais("paMora(IIF(especCompa = 0, 1, especCompa))");
  std::string titulos, campos, indices;
  {
    // The rules are private variables of a level that lasts as long as this block, so
    // carregaPesquisa must run inside it. The three lists are copied to the strings outside before
    // it ends.
    auto nivel = session.variables().enter();  // the named rules, for the search settings
    auto regra = [&](const char* nome, std::string texto) {
      session.variables().declare_private(nome);
      session.variables().assign(nome, Value(std::move(texto)));
    };
    regra("pDataAtraso", r.referencia);
    // 11 is the length of 'Substituído', the longest situation, so the column has one width
    // whatever the row holds.
    regra("pSituacao", "PADR(" + r.situacao(false) + ", 11)");
    regra("pEspecie", especieDaTabela("ESPEC", *nomes));
    regra("pValorLiquido", r.liquido());
    regra("pMora", juros);
    regra("pValorCorrigido", r.corrigido(juros));
    platform::ObjectRef config = session.classes().create(session, "configuracaoPesquisa");
    platform::Arguments args({Value("001")});
    auto carregada = config ? config->call(session, "carregaPesquisa", args) : std::nullopt;
    if (!carregada || !carregada->logical_or(false)) {
      if (auto pravix = std::dynamic_pointer_cast<framework::f_pravix>(config)) pravix->excessao()->exibeExcessao(session);
      return Value(false);
    }
    titulos = config->get("sTitulos").value_or(Value()).text_or();
    campos = config->get("sCampos").value_or(Value()).text_or();
    indices = config->get("sIndices").value_or(Value()).text_or();
  }

  auto f = fonte(session, "f_entidadeCtaRec", tsCursor, tsFiltro, tsTabela, tbTodasEmpresas);
  if (!f) return Value(false);
  const std::string filtro = f->filtrado ? "" : std::string(tsFiltro);
  if (tbSelecao) {
    // With no rows the answer is the name of the searched result set itself; no selection list is
    // created.
    if (!f->ha_linhas) return Value(f->alias);
    // The list stays open after a successful return, because its name is the answer and the caller
    // reads the ticked keys from it. Ticking nothing still gives a list, an empty one.
    const std::string lista = platform::unique_name() + "_selpesq";
    auto campos_lista = tables::parse_field_list("(selecao L, origesys C(11))");
    auto feita = campos_lista ? dados.create_cursor(lista, *campos_lista) : platform::Result<tables::Table*>(campos_lista.error());
    if (!feita || !(*feita)->index_on("origesys", "origesys")) {
      aviso(session, feita ? text::lit("Não foi possível indexar a lista de seleção.") : feita.error().message, ui::Icon::Stop);
      return Value(false);
    }
    if (formPesquisaSelecao(session, f->alias, titulos, campos, filtro, lista, "origeSys") < 0) return Value(false);
    return Value(lista);
  }
  if (!f->ha_linhas) return Value(std::string());
  Pesquisa p;
  p.cursor = f->alias;
  p.titulos = titulos;
  p.campos = campos;
  p.indices = indices;
  p.campo_chave = "titul";
  p.filtro = filtro;
  p.fecha_cursor = false;
  return escolhe(session, p);
}

platform::Result<LinhasSelecao> linhasPesquisaSelecao(Session& session, std::string_view cursor,
                                                      std::string_view campos, std::string_view filtro) {
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  auto t = dados.table(cursor);
  if (!t) return t.error();
  // The definitions name fields without an alias, so the cursor has to be the selected area while
  // they are evaluated.
  if (auto selecionada = dados.select(cursor); !selecionada) return selecionada.error();
  std::vector<expr::Expression> colunas;
  for (const auto& definicao : itensDaLista(campos)) {
    if (definicao.empty()) continue;
    // Cuts the kind letter off at the first blank: "C LEFT(nomecli, 25)" compiles as
    // "LEFT(nomecli, 25)". Everything is compiled before the first row is read, so a bad
    // definition fails at once.
    auto branco = definicao.find(' ');
    auto c = expr::compile(branco == std::string::npos ? definicao : definicao.substr(branco + 1));
    if (!c) return c.error();
    colunas.push_back(std::move(*c));
  }
  std::optional<expr::Expression> condicao;
  if (!text::trim(filtro).empty()) {
    auto c = expr::compile(filtro);
    if (!c) return c.error();
    condicao = std::move(*c);
  }
  LinhasSelecao linhas;
  if (auto topo = (*t)->go_top(); !topo) return topo.error();
  while (!(*t)->eof()) {
    // A row whose filter fails to evaluate is left out, as if it did not pass; without a filter
    // all rows pass.
    auto passa = condicao ? expr::evaluate(*condicao, session) : platform::Result<Value>(Value(true));
    if (passa && passa->logical_or(false)) {
      std::vector<std::string> celulas;
      for (const auto& c : colunas) {
        auto v = expr::evaluate(c, session);
        // A cell that fails becomes an empty text, so the cells after it stay under their own
        // captions.
        celulas.push_back(v ? std::string(text::rtrim(expr::display(*v))) : std::string());
      }
      linhas.textos.push_back(junta(celulas, " | "));
      // Goes in step with textos: the same position in both lists is the same row, which is how
      // formPesquisaSelecao gets from a line back to its record.
      linhas.registros.push_back((*t)->recno());
    }
    if (!(*t)->skip()) break;
  }
  return linhas;
}

// Gives the number of keys added to the list, 0 when the user cancels, and -1 after a failure
// already shown.
int formPesquisaSelecao(Session& session, std::string_view cursor, std::string_view titulos, std::string_view campos,
                        std::string_view filtro, std::string_view lista, std::string_view campo_chave) {
  auto& dados = tables::data_session(session);
  tables::Table* t = dados.find(cursor);
  tables::Table* selecao = dados.find(lista);
  auto linhas = linhasPesquisaSelecao(session, cursor, campos, filtro);
  if (!linhas || !t || !selecao) {
    aviso(session, linhas ? text::lit("A lista de seleção não está aberta.") : linhas.error().message, ui::Icon::Stop);
    return -1;
  }
  auto marcados = session.ui().choose_items(junta(itensDaLista(titulos), " | "), linhas->textos);
  if (!marcados) return 0;
  // The choice comes back as texts, not positions, so each is matched to a line not yet taken. If
  // two rows read alike and both are ticked, the first mark takes the first row and the second
  // mark the other; without this the first would be added twice.
  std::vector<bool> usado(linhas->textos.size(), false);
  int total = 0;
  for (const auto& m : *marcados) {
    for (std::size_t i = 0; i < linhas->textos.size(); ++i) {
      if (usado[i] || linhas->textos[i] != m) continue;
      usado[i] = true;
      if (!t->go(linhas->registros[i])) break;
      auto chave = t->get(campo_chave);
      // The values go in by position and must follow the list's fields: selecao, then origesys.
      // Only rows really added are counted.
      if (chave && selecao->append({Value(true), Value(chave->text_or())})) ++total;
      break;
    }
  }
  return total;
}

}  // namespace keldora::library
