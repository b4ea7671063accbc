/*
 * Runs the product and raw-material searches and the price query on top of the picker FORMPDPES1.
 * Each routine fills a Pesquisa with three parallel lists (captions, columns, tags), gives it a
 * result set, shows it and turns the answer into a code. A result set made here starts with a
 * first part of the rows. The picker fetches the rest through the Consulta local to the routine,
 * so that object must outlive the window. Where there is a receiving table, the row chosen is
 * copied into it before the result set is closed, since the copy reads the row the picker left
 * current.
 */
#include "library/business/pesquisa_produto.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "library/business/componentes_produto.h"
#include "library/business/consulta.h"
#include "library/business/pesquisa.h"
#include "platform/session/session_values.h"
#include "platform/session/unique_name.h"
#include "platform/tables/data_session.h"
#include "platform/text/text.h"

namespace keldora::library {

namespace tables = platform::tables;
namespace text = platform::text;
namespace ui = platform::ui;
using platform::Arguments;
using platform::Session;
using platform::Value;

namespace {

// The rows a search's own result set gets at once; the rest come when the window reads past
// them (a screen shows about twenty).
constexpr std::size_t kPrimeiraParte = 200;

// Reads a flag that may be stored as a logical, a number or a text: true for .T., for any number
// but zero, and for "S" or ".T." in either case with blanks around. Null, a date or any other text
// counts as not in use.
bool em_uso(const Value& v) {
  if (v.is_logical()) return v.logical();
  if (v.is_number()) return v.number() != 0;
  if (v.is_text()) return text::iequals(text::trim(v.text()), "S") || text::iequals(text::trim(v.text()), ".T.");
  return false;
}

// The list with each item equal to `marca` (ignoring case and surrounding blanks) replaced by the
// items of `por` (none when it is empty); every item followed by ";".
std::string substitui(std::string_view lista, std::string_view marca, std::string_view por) {
  // With the list "A;mark;B", the mark "mark" and the replacement "X;Y;" the result is "A;X;Y;B;".
  // With an empty replacement it is "A;B;". As each item ends in ";", the callers can append
  // further items directly.
  std::string out;
  for (const auto& item : itensDaLista(lista)) {
    if (text::iequals(item, text::trim(marca))) {
      for (const auto& novo : itensDaLista(por)) out += novo + ";";
    } else {
      out += item + ";";
    }
  }
  return out;
}

// Fills the search's own result set with the first rows of the query and leaves the rest to the
// window, which asks for them (through the same connection) when it reads past these.
bool preenche_em_partes(Session& session, Consulta& consulta, const std::string& comando, Pesquisa& p) {
  // The limit is added to the end of the command, so the command must be one that accepts a LIMIT
  // clause there.
  if (!consulta.executa(comando + " LIMIT " + std::to_string(kPrimeiraParte), p.cursor)) return false;
  tables::Table* t = tables::data_session(session).find(p.cursor);
  // Fewer than 200 rows means the query had no more, and completa stays empty: the picker then
  // takes the result set as whole. Exactly 200 may or may not be all of them, so completa is set.
  if (t && t->record_count() >= kPrimeiraParte) {
    // The command and the alias are copied, but consulta is held by reference: completa may run
    // only while the caller's Consulta is alive. It runs the whole command again, without the
    // limit, into the same alias, rather than reading on from row 201.
    p.completa = [&consulta, comando, alias = p.cursor]() -> platform::Result<void> {
      if (!consulta.executa(comando, alias)) return platform::make_error(text::lit("A pesquisa não pôde ser lida."));
      return {};
    };
  }
  return true;
}

// Recreates the receiving table with the structure of the search's result set, holding the row
// the picker chose (none when the user closed the window).
void recebe(Session& session, std::string_view tabela, const std::string& origem, bool escolhido) {
  std::string alias(text::trim(tabela));
  auto& dados = tables::data_session(session);
  tables::Table* fonte = dados.find(origem);
  // Without a receiving name, or with the search's result set not open, there is nothing to copy
  // and the caller's table is left as it was.
  if (alias.empty() || !fonte) return;
  std::vector<Value> linha;
  if (escolhido && !fonte->eof())
    for (int i = 0; i < static_cast<int>(fonte->fields().size()); ++i) {
      // A field that cannot be read goes in as an empty Value, so the values stay in step with the
      // fields.
      auto v = fonte->get(i);
      linha.push_back(v ? *v : Value());
    }
  // The row's values and the field list are both taken before the receiving table is created;
  // nothing is read from the source after that.
  const auto campos = fonte->fields();
  auto criada = dados.create_cursor(alias, campos);
  if (!criada) {
    aviso(session, criada.error().message, ui::Icon::Stop);
    return;
  }
  // When nothing was chosen the table stays empty, but it exists with the search's fields, so the
  // caller can tell the two cases apart by its rows. A failed append is shown and does not change
  // the code the search returns.
  if (!linha.empty())
    if (auto posta = (*criada)->append(linha); !posta) aviso(session, posta.error().message, ui::Icon::Stop);
  (void)(*criada)->go_top();
}

// The picker's answer: the code chosen, or an empty text (the failure shown).
Value resposta(Session& session, const platform::Result<std::optional<Value>>& escolhido) {
  if (!escolhido) {
    aviso(session, escolhido.error().message, ui::Icon::Stop);
    return Value(std::string());
  }
  return escolhido->value_or(Value(std::string()));
}

// True only for a row really chosen: both an error and a window closed without a choice give
// false, and recebe then leaves the receiving table empty.
bool escolheu(const platform::Result<std::optional<Value>>& escolhido) { return escolhido && escolhido->has_value(); }

// The tags a search's own result set gets when the user first sorts by them.
const std::vector<std::pair<std::string, std::string>> kChavesProduto = {
    {"IDXREFER", "refer+vr+tp"}, {"IDXPRODU", "refer+vr+tp"}, {"IDXDESCR", "descr"},
    {"IDXBARRA", "barra"},       {"tribu", "tribu"},          {"aliqu", "aliqu"}};
// The names here must match the tags used in the indices list of PESQUISA_INSUMO, where each
// column names one of them.
const std::vector<std::pair<std::string, std::string>> kChavesInsumo = {
    {"IDXMATER", "mater+vr+tp"}, {"IDXDESCR", "descr"}, {"IDXREFAB", "refab"}};

// The order is the same as that of the key refer+vr+tp. It also makes the limited first part the
// beginning of the full result, so the rows already seen keep their places when the rest is read.
const char* kProdutos = "SELECT * FROM cadpro ORDER BY refer, vr, tp";

// The price window of this system: the products with their prices, by reference or by bar code.
class JanelaDePrecos : public JanelaConsultaPreco {
 public:
  // Shows the prices for reading only: the picker's answer is not used, apart from an error, which
  // is shown. The Consulta is declared before the picker runs and lives until the method ends, as
  // completa needs.
  void abre(Session& session, int modo) override {
    auto& dados = tables::data_session(session);
    auto area = dados.guard();
    Consulta consulta(session);
    Pesquisa p;
    p.cursor = platform::unique_name();
    p.titulo = text::lit("Consulta de Preço");
    if (!preenche_em_partes(session, consulta, kProdutos, p)) return;
    const auto precos = colunas_de_preco(session);
    // Mode 2 puts the bar code in the first column, with its own caption and tag; any other mode
    // puts the reference there. The three lists below must make the same choice, or captions,
    // columns and tags would no longer match.
    const bool por_barra = modo == 2;
    p.titulos = std::string(por_barra ? text::lit("Código de Barras;") : text::lit("Referência;")) +
                text::lit("Descrição;") + precos.titulos;
    p.campos = std::string(por_barra ? "C barra;" : "C refer;") + "C descr;" + precos.campos;
    p.indices = std::string(por_barra ? "IDXBARRA;" : "IDXREFER;") + "IDXDESCR;" + precos.indices;
    // The key is the reference in both modes, also when the first column shows the bar code.
    p.campo_chave = "refer";
    p.chaves = kChavesProduto;
    auto visto = FORMPDPES1(session, p);
    if (!visto) aviso(session, visto.error().message, ui::Icon::Stop);
    // The window closes the result set itself, as fecha_cursor keeps its default; this close also
    // covers an error, when no window was shown.
    dados.close(p.cursor);
  }
};

// An argument left out or not a text gives nullopt, which the registered routines turn into an
// empty text.
std::optional<std::string> texto_opcional(const Arguments& a, std::size_t i) {
  if (!a.passed(i) || !a[i].is_text()) return std::nullopt;
  return a[i].text();
}

}  // namespace

std::unique_ptr<JanelaConsultaPreco> janela_consulta_preco_padrao() { return std::make_unique<JanelaDePrecos>(); }

// Reads the current row of cadUsu. With OPTAB1 and OPTAB3 in use and the captions "Varejo" and
// "Atacado", the lists are "Varejo;Atacado;", "V PTAB1;V PTAB3;" and "IDXPRODU;IDXPRODU;".
ColunasDePreco colunas_de_preco(Session& session) {
  ColunasDePreco out;
  tables::Table* empresa = tables::data_session(session).find("cadUsu");
  if (!empresa) return out;
  for (int n = 1; n <= 5; ++n) {
    const std::string tabela = std::to_string(n);
    auto uso = empresa->get("OPTAB" + tabela);
    if (!uso || !em_uso(*uso)) continue;
    auto nome = empresa->get("PTAB" + tabela);
    // A caption that is missing or not a text still adds its ";", because the column and the tag
    // are added in any case.
    out.titulos += std::string(text::trim(nome && nome->is_text() ? nome->text() : std::string())) + ";";
    out.campos += "V PTAB" + tabela + ";";
    out.indices += "IDXPRODU;";
  }
  return out;
}

Value PESQUISA_PRODUTO(Session& session, std::string_view tabela, std::string_view cursor, std::string_view filtro,
                       bool sem_perfil) {
  auto& componentes = componentes_produto(session);
  std::string condicao(text::trim(filtro));
  if (!sem_perfil) {
    // A profile that cannot be worked out ends the search with an empty code, instead of showing
    // the products without its condition.
    auto perfil = componentes.perfil->filtro(session, platform::SessionValues(session.variables()).pEmpresa());
    if (!perfil) return Value(std::string());
    // The parentheses keep an OR inside either condition from reaching the other: "a OR b" with
    // the profile "c" becomes "(a OR b) AND (c)".
    if (!text::trim(*perfil).empty())
      condicao = condicao.empty() ? *perfil : "(" + condicao + ") AND (" + *perfil + ")";
  }
  auto colunas = componentes.configuracao->colunas(session, "003");
  if (!colunas) return Value(std::string());

  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  Consulta consulta(session);  // the picker reads the rest of its rows through it
  Pesquisa p;
  // Decides who owns the result set. One made here is filled, given its tags, copied to the
  // receiving table and closed; one named by the caller is only browsed and stays open.
  const bool proprio = text::trim(cursor).empty();
  p.cursor = proprio ? platform::unique_name() : std::string(text::trim(cursor));
  if (proprio) {
    if (!preenche_em_partes(session, consulta, kProdutos, p)) return Value(std::string());
    p.chaves = kChavesProduto;
  }
  const auto precos = colunas_de_preco(session);
  // Each configured list holds one mark where the price columns go, and each mark is replaced by
  // as many items as there are price tables in use: with two tables, one mark becomes two items in
  // all three lists. The tax columns then add two items to each. A change to one list needs the
  // same change in the other two.
  p.titulos = substitui(colunas->titulos, text::lit("Tabelas de Preço"), precos.titulos) +
              text::lit("Tributação;Alíquota;");
  // The mark is compared as a whole item, so "V SPACE(10)" must stand alone as a column
  // definition. The last column shows the rate only on rows whose TRIBU is TT, and 0 on the
  // others.
  p.campos = substitui(text::upper(colunas->campos), "V SPACE(10)", precos.campos) +
             "C TRIBU;P IIF(ALLTRIM(TRIBU) == 'TT', ALIQU, 0);";
  p.indices = substitui(colunas->indices, "_idxTabelasPreco_", precos.indices) + "tribu;aliqu;";
  p.campo_chave = "Refer";
  p.filtro = condicao;
  // The result set must stay open after the window: recebe still reads the chosen row, and a
  // caller that gave its own result set finds it on that row.
  p.fecha_cursor = false;
  p.titulo = text::lit("Pesquisa de Produtos");
  auto escolhido = FORMPDPES1(session, p);
  Value codigo = resposta(session, escolhido);
  // For a result set given by the caller, tabela is not touched. For one made here the copy has to
  // come before the close.
  if (proprio) {
    recebe(session, tabela, p.cursor, escolheu(escolhido));
    dados.close(p.cursor);
  }
  return codigo;
}

// Returns a text, or the logical false when the rows could not be read, so callers must check the
// type before using the code.
Value PESQUISA_INSUMO(Session& session, std::string_view tabela, std::string_view fornecedor) {
  auto& dados = tables::data_session(session);
  auto area = dados.guard();
  Consulta consulta(session);
  consulta.parametro("lsFornecedor", Value(std::string(text::trim(fornecedor))));
  Pesquisa p;
  p.cursor = platform::unique_name();
  // With a supplier the cadmat component fills the result set and completa stays empty, so the
  // picker takes those rows as all there are. Without one, the rows come in parts through
  // consulta.
  if (!text::trim(fornecedor).empty()) {
    if (!componentes_produto(session).cadmat->preparaCursorPesquisa(session, fornecedor, p.cursor)) return Value(false);
  } else if (!preenche_em_partes(session, consulta, comando_insumos(false), p)) {
    return Value(false);
  }
  bool com_tipo = false;
  // The type column appears only when the receiving table is open and has a character field TP.
  // This must be looked up before recebe, which recreates that table with the search's own fields.
  if (tables::Table* recebe_em = dados.find(text::trim(tabela)))
    if (auto i = recebe_em->field_index("TP")) com_tipo = recebe_em->fields()[static_cast<std::size_t>(*i)].type == 'C';

  p.titulos = text::lit("Código;Descrição;Descrição Fornecedor;Variação;Variação Fornecedor;") +
              std::string(com_tipo ? "Tipo;" : "") + text::lit("Un ;Ref. Fabric.;Classe;Grupo;Custo;Preco;");
  // The three lists have eleven items each, or twelve with the type column, which is sixth in all
  // of them. NVL gives a null description or supplier field a value that can be shown. A vr of
  // "01" with the description "Azul marinho" shows as "01-Azul marin".
  p.campos = "C mater;C descr;C NVL(descrforne, '');C vr + '-' + LEFT(NVL(descrvr, ''), 10);"
             "C LEFT(NVL(vrforne, ''), 13);" + std::string(com_tipo ? "C tp;" : "") +
             "C unid;C refab;C NVL(descrclass, '');C NVL(descrgrupo, '');V precu;V NVL(precoforne, 0);";
  // The optional "Tipo" column takes the code's tag, so that each tag stays on its column.
  p.indices = "IDXMATER;IDXDESCR;IDXMATER;IDXMATER;IDXMATER;" + std::string(com_tipo ? "IDXMATER;" : "") +
              "IDXMATER;IDXREFAB;IDXMATER;IDXMATER;IDXMATER;IDXMATER;";
  p.campo_chave = "mater";
  p.fecha_cursor = false;
  p.chaves = kChavesInsumo;
  p.titulo = text::lit("Pesquisa de Insumos");
  auto escolhido = FORMPDPES1(session, p);
  Value codigo = resposta(session, escolhido);
  // Runs after an error or a closed window too, leaving the receiving table empty with the
  // search's fields; only then can the result set be closed.
  recebe(session, tabela, p.cursor, escolheu(escolhido));
  dados.close(p.cursor);
  return codigo;
}

void consultaPreco(Session& session) {
  int modo = 1;
  // A missing company record or a REFBAR that is not a number leaves mode 1. A number is rounded
  // and raised to at least 1: 0 gives 1, and 2 gives 2, the bar-code mode of JanelaDePrecos.
  if (tables::Table* empresa = tables::data_session(session).find("cadUsu"))
    if (auto refbar = empresa->get("REFBAR"); refbar && refbar->is_number())
      modo = std::max(1, static_cast<int>(std::lround(refbar->number())));
  componentes_produto(session).consulta_preco->abre(session, modo);
}

// Arguments left out become empty texts, and a missing tbSemPerfil is false, so the profile's
// condition applies unless the caller turns it off. consultaPreco answers true whatever happened
// in the window.
void register_pesquisa_produto(Session& session) {
  auto& r = session.routines();
  r.define("funcoesprincipal", "PESQUISA_PRODUTO", [](Session& s, Arguments& a) {
        return PESQUISA_PRODUTO(s, texto_opcional(a, 0).value_or(""), texto_opcional(a, 1).value_or(""),
                                texto_opcional(a, 2).value_or(""), a.passed(3) && a[3].logical_or(false));
      }, {"tcTabela", "tcCursor", "tcFiltro", "tbSemPerfil"}, "CL CL CL L");
  r.define("funcoesprincipal", "PESQUISA_INSUMO", [](Session& s, Arguments& a) {
        return PESQUISA_INSUMO(s, texto_opcional(a, 0).value_or(""), texto_opcional(a, 1).value_or(""));
      }, {"tcTabela", "tcFornecedor"}, "CL CL");
  r.define("funcoesprincipal", "consultaPreco", [](Session& s, Arguments&) {
        consultaPreco(s);
        return Value(true);
      }, {});
}

}  // namespace keldora::library
