// Receivable and payable titles on each back end, with the same suite tables: the searches'
// columns against figures worked out by hand, the rebate in both forms, a customer's balances,
// largest delay and restriction, the rates per species and the store-credit report folder.
#include "library/business/titulos.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "library/business/titulos_regras.h"
#include "library/format/text.h"
#include "platform/expr/expr.h"
#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

namespace text = platform::text;
namespace tables = platform::tables;
using platform::Date;
using platform::Value;

// "2026-12-21" as a date value; "" is no value at all (the field is left out of the row).
std::optional<Value> dia(std::string_view iso) {
  if (iso.empty()) return std::nullopt;
  return Value(*Date::from_ymd(std::stoi(std::string(iso.substr(0, 4))), std::stoi(std::string(iso.substr(5, 2))),
                               std::stoi(std::string(iso.substr(8, 2)))));
}

// Today is 21/12/2026 (the test clock). Rates: cadUsu.mora 3 % a month, species 2 exempt
// (mora_2 set), so paMora is 3, 0, 3, 3, 3, 3, 3, 3; 3 % a month is 0.1 % a day.
struct Receber {
  const char* titul;
  double vlori, desco, abati;
  const char *dtlim, *dtpro, *dtpag;
  int especcompa;
  const char *dtneg, *dtpdv, *dtprote, *dtdevol, *dtcob;
  // worked out by hand
  double valor;
  int atraso;
  double juros, corrigido, abatimento;
  const char* situacao;
};

const Receber kReceber[] = {
    // paid two days before it fell due: no interest
    {"R01", 500, 0, 0, "", "2026-12-20", "2026-12-18", 0, "", "", "", "", "", 500, 0, 0, 500, 0, "Liquidado"},
    // paid on the day
    {"R02", 500, 0, 0, "", "2026-12-10", "2026-12-10", 0, "", "", "", "", "", 500, 0, 0, 500, 0, "Liquidado"},
    // paid 15 days late: 1000 x 3 / 30 x 15 / 100 = 15.00
    {"R03", 1000, 0, 0, "", "2026-12-01", "2026-12-16", 0, "", "", "", "", "", 1000, 15, 15, 1015, 0, "Liquidado"},
    // open, 10 days late, net 1234.56 - 34.56 = 1200: 12.00
    {"R04", 1234.56, 34.56, 0, "", "2026-12-11", "", 0, "", "", "", "", "", 1200, 10, 12, 1212, 0, "Carteira"},
    // replaced by a renegotiation, later paid 30 days late: 300 x 0.03 = 9.00
    {"R05", 300, 0, 0, "", "2026-11-21", "2026-12-21", 0, "2026-12-01", "", "", "", "", 300, 30, 9, 309, 0,
     "Substituído"},
    // protested, open, 5 days late: 777.77 x 0.005 = 3.88885 -> 3.89
    {"R06", 777.77, 0, 0, "", "2026-12-16", "", 0, "", "2026-12-18", "2026-12-18", "", "", 777.77, 5, 3.89, 781.66,
     0, "Protestado"},
    // across a month end: due 25/11, paid 05/12 = 10 days: 4.50
    {"R07", 450, 0, 0, "", "2026-11-25", "2026-12-05", 0, "", "", "", "", "", 450, 10, 4.5, 454.5, 0, "Liquidado"},
    // across a leap day: due 27/02/2024, paid 02/03/2024 = 4 days: 250.25 x 0.004 = 1.001 -> 1.00
    {"R08", 250.25, 0, 0, "", "2024-02-27", "2024-03-02", 0, "", "", "", "", "", 250.25, 4, 1, 251.25, 0,
     "Liquidado"},
    // half a cent: 201 x 0.005 = 1.005 -> 1.01 (a double holds 1.00499...)
    {"R09", 201, 0, 0, "", "2026-12-16", "", 0, "", "", "", "", "", 201, 5, 1.01, 202.01, 0, "Carteira"},
    // rebate up to yesterday, still open: it no longer counts
    {"R10", 100, 5, 10, "2026-12-20", "2026-12-31", "", 0, "", "", "", "", "", 95, 0, 0, 95, 0, "Carteira"},
    // rebate up to yesterday, paid yesterday: it counts
    {"R11", 100, 5, 10, "2026-12-20", "2026-12-31", "2026-12-20", 0, "", "", "", "", "", 85, 0, 0, 85, 10,
     "Liquidado"},
    // species 2 carries no interest
    {"R12", 1000, 0, 0, "", "2026-12-11", "", 2, "", "", "", "", "", 1000, 10, 0, 1000, 0, "Carteira"},
    // returned after its protest, 1 day late: 60 x 0.001 = 0.06
    {"R13", 60, 0, 0, "", "2026-12-20", "", 0, "", "2026-12-15", "2026-12-10", "2026-12-15", "", 60, 1, 0.06, 60.06,
     0, "Devolvido"},
    // sent to collection, 2 days late: 0.18
    {"R14", 90, 0, 0, "", "2026-12-19", "", 0, "", "", "", "", "2026-12-19", 90, 2, 0.18, 90.18, 0, "Cobrança"},
    // rebate up to tomorrow, open: it counts; rebate without a limit: it always counts
    {"R15", 100, 0, 10, "2026-12-22", "2026-12-31", "", 0, "", "", "", "", "", 90, 0, 0, 90, 10, "Carteira"},
    {"R16", 100, 0, 7, "", "2026-12-31", "", 0, "", "", "", "", "", 93, 0, 0, 93, 7, "Carteira"},
};

class Titulos : public SuiteTablesTest {
 protected:
  void SetUp() override {
    SuiteTablesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    library::register_text(session());
    set("pEmpresa", Value("001"));
    set("pUsuario", Value("ANA"));
    insert("cadusu", {{"empre", Value("001")}, {"razao", Value("Loja Centro")}, {"mora", Value(3)},
                      {"mora_2", Value(true)}});
    insert("cadusu", {{"empre", Value("002")}, {"razao", Value("Loja Norte")}, {"mora", Value(9)}});
    open_as_host("cadusu", "cadUsu");
    position("cadUsu", "empre", Value("001"));
    library::carregaMoraPorEspecie(session());
    for (auto [espec, descr, exibir] : {std::tuple{1, "Dinheiro", "T"}, {2, "Cheque", "R"}, {4, "Duplicata", "P"},
                                        {5, "Promissória d'água", "T"}})
      insert("cadespecie", {{"espec", Value(espec)}, {"descr", Value(text::lit(descr))}, {"exibir", Value(exibir)}});
    insert("cadcli", {{"clien", Value("C1")}, {"nome", Value("Maria Aparecida dos Santos Oliveira")}, {"chdev", Value("S")}});
    insert("cadfor", {{"forne", Value("F1")}, {"razao", Value("Fornecedora de Papeis e Canetas Ltda")}});
    insert("cadplano", {{"plcon", Value("3.1")}, {"descr", Value("Aluguel")}});
  }

  void insere_receber(const Receber& r, std::string_view empresa = "001", std::string_view cliente = "C1") {
    Row row{{"titul", Value(r.titul)}, {"docum", Value(std::string("D") + r.titul)}, {"espec", Value(1)},
            {"especcompa", Value(r.especcompa)}, {"clien", Value(cliente)}, {"empre", Value(empresa)},
            {"vlori", Value(r.vlori)}, {"desco", Value(r.desco)}, {"abati", Value(r.abati)},
            {"origesys", Value(std::string("001") + r.titul)}};
    for (auto [campo, valor] : {std::pair{"dtlim", r.dtlim}, {"dtpro", r.dtpro}, {"dtpag", r.dtpag}, {"dtneg", r.dtneg},
                                {"dtpdv", r.dtpdv}, {"dtprote", r.dtprote}, {"dtdevol", r.dtdevol}, {"dtcob", r.dtcob}})
      if (auto d = dia(valor)) row.emplace_back(campo, *d);
    insert("ctarec", row);
  }

  // The cells of the last search window by title number, under the window's captions.
  std::map<std::string, std::map<std::string, std::string>> janela() {
    std::map<std::string, std::map<std::string, std::string>> out;
    const auto& events = ui().transcript();
    for (auto e = events.rbegin(); e != events.rend(); ++e) {
      if (e->kind != platform::ui::UiEvent::Kind::RowPick) continue;
      for (const auto& linha : e->rows) {
        auto& celulas = out[std::string(text::rtrim(linha.at(0)))];
        for (std::size_t i = 0; i < linha.size() && i < e->captions.size(); ++i)
          celulas[text::to_utf8(e->captions[i])] = text::to_utf8(std::string(text::rtrim(linha[i])));
      }
      break;
    }
    return out;
  }

  // The column definitions evaluated on the current row of the selected result set.
  std::map<std::string, Value> avalia(const std::string& titulos, const std::string& campos) {
    std::map<std::string, Value> out;
    std::size_t a = 0, b = 0;
    while (a <= titulos.size() && b <= campos.size()) {
      std::size_t fa = titulos.find(';', a), fb = campos.find(';', b);
      std::string titulo = titulos.substr(a, fa - a), campo = campos.substr(b, fb - b);
      auto v = platform::expr::evaluate_text(session(), campo.substr(2));
      EXPECT_TRUE(v.ok()) << campo << ": " << (v.ok() ? "" : v.error().message);
      out[text::to_utf8(titulo)] = v.ok() ? *v : Value();
      if (fa == std::string::npos || fb == std::string::npos) break;
      a = fa + 1, b = fb + 1;
    }
    return out;
  }
};

// A cell's number; NaN for a cell that shows none.
double numero(const std::string& s) {
  char* fim = nullptr;
  double v = std::strtod(s.c_str(), &fim);
  return s.empty() || *fim ? std::nan("") : v;
}

TEST_P(Titulos, TheReceivablesSearchShowsInterestAndCorrectedValuesAsWorkedOutByHand) {
  for (const auto& r : kReceber) insere_receber(r);
  insere_receber({"X01", 5, 0, 0, "", "2026-12-01", "", 0, "", "", "", "", "", 0, 0, 0, 0, 0, ""}, "002");
  ui().pick_row_answer(2);
  Value escolhido = library::pesqCtarec(session(), "TITULOS", "", "");
  ASSERT_TRUE(cursor("TITULOS")) << platform::expr::display(escolhido);
  EXPECT_EQ(cursor("TITULOS")->record_count(), std::size(kReceber));
  auto linhas = janela();
  EXPECT_TRUE(shown().empty());
  ASSERT_EQ(linhas.size(), std::size(kReceber));  // the other company's title is not there
  for (const auto& r : kReceber) {
    SCOPED_TRACE(r.titul);
    auto& c = linhas[r.titul];
    EXPECT_EQ(numero(c["Valor"]), r.valor);
    EXPECT_EQ(numero(c["Atraso"]), r.atraso);
    EXPECT_EQ(numero(c["Juros"]), r.juros);
    EXPECT_EQ(numero(c["Vl. Corrigido"]), r.corrigido);
    EXPECT_EQ(c["Situação"], r.situacao);
    EXPECT_EQ(c["Espécie"], "Dinheiro");
    EXPECT_EQ(c["Cliente"], "Maria Aparecida dos Santo");
    EXPECT_EQ(c["Empresa"], "Loja Centro");
  }
  // The code of the title chosen (the third row shown), the result set left on it.
  ASSERT_TRUE(escolhido.is_text()) << platform::expr::display(escolhido);
  tables::Table* t = cursor("TITULOS");
  ASSERT_TRUE(t);
  EXPECT_EQ(text::rtrim(t->get("titul")->text()), text::rtrim(escolhido.text()));

  // The caller's reference day: 31/12/2026 makes R04 20 days late, 24.00.
  set("mDataAtraso", *dia("2026-12-31"));
  library::pesqCtarec(session(), "TITULOS2", "vlori > 1000", "", false, true);
  linhas = janela();
  ASSERT_EQ(linhas.size(), 1u);  // the filter, over every company
  EXPECT_EQ(numero(linhas["R04"]["Juros"]), 24);
  EXPECT_EQ(numero(linhas["R04"]["Vl. Corrigido"]), 1224);

  // The filter is a condition over the rows read, never part of the query: SQL in it is refused
  // by the language, and the table is untouched.
  EXPECT_EQ(library::pesqCtarec(session(), "TITULOS3", "1 = 1; DELETE FROM ctarec", ""), Value(false));
  EXPECT_EQ(shown().size(), 1u);
  auto c = connect();
  ASSERT_TRUE(c->executa(session(), "SELECT COUNT(*) AS n FROM ctarec", "N"));
  EXPECT_EQ(cursor("N")->get("n")->number(), std::size(kReceber) + 1);
  // The entity's failure is shown and the search answers false.
  if (GetParam() == BackEnd::LTB) std::filesystem::remove(test().folder / "ctarec.dbf");
  else run("DROP TABLE ctarec");
  EXPECT_EQ(library::pesqCtarec(session(), "TITULOS4", "", ""), Value(false));
  EXPECT_EQ(shown().size(), 1u);
}

TEST_P(Titulos, TheRebateInTheDatabaseAndTheLocalFormAgreeWithTheRule) {
  for (const auto& r : kReceber) insere_receber(r);
  const std::string banco = library::ABATIMENTO(session(), "t", "t", true);
  auto c = connect();
  ASSERT_TRUE(c->executa(session(), "SELECT titul, " + banco + " AS abat FROM ctarec t ORDER BY titul", "ABAT"))
      << banco << "\n" << c->excessao()->Message;
  tables::Table* abat = cursor("ABAT");
  ASSERT_TRUE(abat->go_top().ok());
  for (const auto& r : kReceber) {
    ASSERT_FALSE(abat->eof());
    EXPECT_EQ(text::rtrim(abat->get("titul")->text()), r.titul);
    EXPECT_EQ(abat->get("abat")->number(), r.abatimento) << r.titul << ": " << banco;
    ASSERT_TRUE(abat->skip().ok());
  }
  // The local form over the rows; with a payment date of 19/12 the rebate of R10 counts again.
  open_as_host("ctarec", "CTAREC");
  const std::string hoje = library::ABATIMENTO(session(), "CTAREC", "CTAREC", false);
  const std::string dia19 = library::ABATIMENTO(session(), "CTAREC", "", false, *dia("2026-12-19"));
  EXPECT_NE(dia19.find("{^2026-12-19}"), std::string::npos) << dia19;
  for (const auto& r : kReceber) {
    position("CTAREC", "titul", Value(r.titul));
    EXPECT_EQ(platform::expr::evaluate_text(session(), hoje)->number(), r.abatimento) << r.titul;
    if (std::string(r.titul) == "R10") {
      EXPECT_EQ(platform::expr::evaluate_text(session(), dia19)->number(), 10);
    }
  }
}

TEST_P(Titulos, ThePayablesSearchChargesItsAmountPerDayAndNamesItsSpecies) {
  struct { const char* titul; int espec; const char* forne; double mora, juspa; const char *dtpro, *dtpag, *dtpdv;
           double corrigido; int atraso; const char *especie, *situacao, *fornecedor; } casos[] = {
      // 2 a day, paid 4 days late: 8.00, and the interest already paid on top
      {"P01", 2, "F1", 2, 1.5, "2026-12-10", "2026-12-14", "", 109.5, 4, "Cheque", "Liquidado", "Fornecedora de Papeis"},
      // paid 2 days early: nothing
      {"P02", 1, "F1", 2, 0, "2026-12-10", "2026-12-08", "", 100, 0, "Dinheiro", "Liquidado", "Fornecedora de Papeis"},
      // open, 3 days late at 0.35 a day: 1.05
      {"P03", 4, "", 0.35, 0, "2026-12-18", "", "", 101.05, 3, "Desconhecida", "Carteira", "*Aluguel"},
      // protested: a cheque is returned, a promissory note protested
      {"P04", 2, "F1", 0, 0, "2026-12-31", "", "2026-12-20", 100, 0, "Cheque", "Devolvido", "Fornecedora de Papeis"},
      {"P05", 5, "F1", 0, 0, "2026-12-31", "", "2026-12-20", 100, 0, "Promissória d'água", "Protestado",
       "Fornecedora de Papeis"},
  };
  for (const auto& p : casos) {
    Row row{{"titul", Value(p.titul)}, {"espec", Value(p.espec)}, {"forne", Value(p.forne)}, {"plcon", Value("3.1")},
            {"empre", Value("001")}, {"vlori", Value(100)}, {"mora", Value(p.mora)}, {"juspa", Value(p.juspa)}};
    for (auto [campo, valor] : {std::pair{"dtpro", p.dtpro}, {"dtpag", p.dtpag}, {"dtpdv", p.dtpdv}})
      if (auto d = dia(valor)) row.emplace_back(campo, *d);
    insert("ctapag", row);
  }
  Value nada = library::PESQCTAPAG(session(), "PAGAR", "");
  EXPECT_EQ(nada, Value(""));  // the window closed without a choice
  auto linhas = janela();
  ASSERT_EQ(linhas.size(), std::size(casos));
  for (const auto& p : casos) {
    SCOPED_TRACE(p.titul);
    auto& c = linhas[p.titul];
    EXPECT_EQ(numero(c["Vl. Corrigido"]), p.corrigido);
    EXPECT_EQ(numero(c["Atraso"]), p.atraso);
    EXPECT_EQ(c["Espécie"], p.especie);
    EXPECT_EQ(c["Situação"], p.situacao);
    EXPECT_EQ(c["Fornecedor"], p.fornecedor);
    EXPECT_EQ(c["Pl. Contas"], "Aluguel");
  }
  // Over a table the caller holds, with its filter; the code of the row chosen.
  open_as_host("ctapag", "CTAPAG");
  ui().pick_row_answer(0);
  EXPECT_EQ(text::rtrim(library::PESQCTAPAG(session(), "", "espec = 5", "CTAPAG").text_or("?")), "P05");
  EXPECT_EQ(janela().size(), 1u);
  EXPECT_TRUE(shown().empty());
}

TEST_P(Titulos, TheColumnListsOfTheTitleWindows) {
  std::string titulos, campos;
  library::CAMPOSRECEBER(titulos, campos, *dia("2024-03-02"));
  EXPECT_EQ(text::to_utf8(titulos),
            "Título;Documento;Espécie ;Banco;Agência;Cliente;Emissão;Vencto;Valor;Atraso;Vl. Corrigido;Fiscal;Cupom;"
            "Situação;Cobrança;Cobrador;Prot./Dev.;Alinea;Pagamento;Juros Rec.;Despesa Rec.;Despesa Dev.;Vendedor;"
            "Pl. Contas;Número Cartão;Empresa;Nosso Número");
  insere_receber({"R20", 1000, 0, 0, "", "2024-02-27", "", 4, "", "", "", "", "", 0, 0, 0, 0, 0, ""});
  library::pesqCtarec(session(), "LISTA", "", "");
  ASSERT_TRUE(platform::tables::data_session(session()).select("LISTA").ok());
  // cadUsu.MORA 3 % over the leap day to the reference date: 4 days, 4.00; species from the list.
  auto r = avalia(titulos, campos);
  EXPECT_EQ(r["Atraso"].number(), 4);
  EXPECT_EQ(r["Vl. Corrigido"].number(), 1004);
  EXPECT_EQ(text::to_utf8(r["Espécie "].text()), "Dinheiro");
  EXPECT_EQ(text::to_utf8(r["Situação"].text()), "Carteira");
  EXPECT_EQ(r["Cliente"].text(), "Maria Aparecida dos Santo");

  library::CAMPOSPAGAR(titulos, campos, *dia("2026-12-16"));
  EXPECT_EQ(text::to_utf8(titulos),
            "Título;Documento;Espécie ;Banco;Agência;Fornecedor;Emissão;Vencto;Valor;Atraso;Vl. Corrigido;Fiscal;"
            "Situação;Cobrança;Cobrador;Prot./Dev.;Alinea;Pagamento;Juros Pagos;Despesa Paga;Despesa Dev.;Pl. Contas;"
            "Empresa");
  // MORA read as 3 % a month: 15 days late on 1000, 15.00.
  insert("ctapag", {{"titul", Value("P20")}, {"espec", Value(9)}, {"forne", Value("F1")}, {"plcon", Value("3.1")},
                    {"empre", Value("001")}, {"vlori", Value(1000)}, {"mora", Value(3)}, {"dtpro", *dia("2026-12-01")}});
  library::PESQCTAPAG(session(), "PLISTA", "");
  ASSERT_TRUE(platform::tables::data_session(session()).select("PLISTA").ok());
  auto p = avalia(titulos, campos);
  EXPECT_EQ(p["Atraso"].number(), 15);
  EXPECT_EQ(p["Vl. Corrigido"].number(), 1015);
  EXPECT_EQ(text::to_utf8(p["Espécie "].text()), "Nota Débito");
  EXPECT_EQ(p["Fornecedor"].text(), "Fornecedora de Papeis e C");
  EXPECT_EQ(text::rtrim(p["Pl. Contas"].text()), "3.1 Aluguel");
}

// The suite's own search settings take the place of the library's.
class ColunasDoTeste : public platform::Object {
 public:
  std::string class_name() const override { return "configuracaoPesquisa"; }
  std::optional<Value> get(std::string_view m) const override {
    if (text::iequals(m, "sTitulos")) return Value(text::lit("Título;Valor"));
    if (text::iequals(m, "sCampos")) return Value("C TITUL;V vlori");
    if (text::iequals(m, "sIndices")) return Value("idxtitul;idxtitul");
    return std::nullopt;
  }
  std::optional<Value> call(platform::Session&, std::string_view m, platform::Arguments& a) override {
    if (text::iequals(m, "carregaPesquisa")) return Value(a.text(0) == "001");
    return std::nullopt;
  }
};

TEST_P(Titulos, TheSelectionModeListsTheTitlesMarked) {
  for (const auto& r : kReceber) insere_receber(r);
  session().classes().define("configuracaoPesquisa",
                             [](platform::Session&) -> platform::ObjectRef { return std::make_shared<ColunasDoTeste>(); });
  auto& dados = platform::tables::data_session(session());
  ASSERT_TRUE(dados.select(7).ok());
  ui().choose_items_answer(std::vector<std::string>{"R09 | 201", "R03 | 1000"});
  Value lista = library::pesqCtarec(session(), "SEL", "", "", true);
  ASSERT_TRUE(lista.is_text());
  EXPECT_TRUE(lista.text().ends_with("_selpesq")) << lista.text();
  EXPECT_EQ(lista.text().size(), 10u + 8u);
  EXPECT_EQ(dados.selected(), 7);
  EXPECT_EQ(ui().transcript().back().kind, platform::ui::UiEvent::Kind::ItemsChoice);
  EXPECT_EQ(text::to_utf8(ui().transcript().back().text), "Título | Valor");
  tables::Table* marcados = cursor(lista.text());
  ASSERT_TRUE(marcados);
  EXPECT_EQ(marcados->order(), std::optional<std::string>("ORIGESYS"));
  std::vector<std::string> chaves;
  ASSERT_TRUE(marcados->go_top().ok());
  while (!marcados->eof()) {
    EXPECT_EQ(marcados->get("selecao")->logical(), true);
    chaves.emplace_back(text::rtrim(marcados->get("origesys")->text()));
    ASSERT_TRUE(marcados->skip().ok());
  }
  EXPECT_EQ(chaves, (std::vector<std::string>{"001R03", "001R09"}));
  // Nothing to show: the result set's name, and no window.
  ui().clear();
  EXPECT_EQ(library::pesqCtarec(session(), "VAZIA", "vlori > 99999", "", true), Value("VAZIA"));
  EXPECT_TRUE(ui().transcript().empty());
}

TEST_P(Titulos, ACustomersOpenAndOverdueBalanceAndLargestDelay) {
  const char* const kDoCliente[] = {"R03", "R04", "R10", "R15"};
  for (const auto& r : kReceber)
    for (const char* t : kDoCliente)
      if (std::string(r.titul) == t) insere_receber(r);
  // One more open title of C1 due tomorrow; C2 owes 70 since 01/12; C3 owes only what falls due
  // tomorrow; C4's titles fall due in 3 and 9 days.
  insere_receber({"T01", 50, 0, 0, "", "2026-12-22", "", 0, "", "", "", "", "", 0, 0, 0, 0, 0, ""});
  insere_receber({"T02", 70, 0, 0, "", "2026-12-01", "", 0, "", "", "", "", "", 0, 0, 0, 0, 0, ""}, "001", "C2");
  insere_receber({"T03", 50, 0, 0, "", "2026-12-22", "", 0, "", "", "", "", "", 0, 0, 0, 0, 0, ""}, "001", "C3");
  insere_receber({"T04", 10, 0, 0, "", "2026-12-24", "", 0, "", "", "", "", "", 0, 0, 0, 0, 0, ""}, "001", "C4");
  insere_receber({"T05", 10, 0, 0, "", "2026-12-30", "", 0, "", "", "", "", "", 0, 0, 0, 0, 0, ""}, "001", "C4");
  auto& dados = platform::tables::data_session(session());
  ASSERT_TRUE(dados.select(8).ok());
  const auto areas = dados.used_areas();
  struct { const char* cliente; double aberto, vencido; int atraso; } casos[] = {
      // 1200 (10 days late) + 95 (rebate gone) + 90 (rebate counts) + 50 (tomorrow); R03 is paid
      {"C1", 1435, 1200, 10}, {"C2", 70, 70, 20}, {"C3", 50, 0, -1}, {"C4", 20, 0, -3}, {"C9", 0, 0, 0},
      {"", 0, 0, 0}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cliente);
    double aberto = -1, vencido = -1;
    ASSERT_TRUE(library::SALDO_DEVEDOR(session(), c.cliente, "", aberto, vencido));
    EXPECT_EQ(aberto, c.aberto);
    EXPECT_EQ(vencido, c.vencido);
    EXPECT_EQ(library::maiorAtraso(session(), c.cliente), c.atraso);
  }
  EXPECT_EQ(dados.selected(), 8);
  EXPECT_EQ(dados.used_areas(), areas);  // the routines' own result sets are closed
  // The busy pointer while it works, the normal one afterwards.
  std::vector<platform::ui::Pointer> ponteiros;
  for (const auto& e : ui().transcript())
    if (e.kind == platform::ui::UiEvent::Kind::Pointer) ponteiros.push_back(e.pointer);
  ASSERT_GE(ponteiros.size(), 2u);
  EXPECT_EQ(ponteiros[0], platform::ui::Pointer::Busy);
  EXPECT_EQ(ponteiros.back(), platform::ui::Pointer::Default);
  EXPECT_TRUE(shown().empty());

  // Over the host's result set, by its customer order, with a filter: its order and row stay.
  tables::Table* host = open_as_host("ctarec", "CTAREC");
  ASSERT_TRUE(host->go(2).ok());
  double aberto = 0, vencido = 0;
  ASSERT_TRUE(library::SALDO_DEVEDOR(session(), "C1", "CTAREC", aberto, vencido, "vlori < 1000"));
  EXPECT_EQ(aberto, 235);
  EXPECT_EQ(vencido, 0);
  EXPECT_EQ(host->order(), std::nullopt);
  EXPECT_EQ(host->recno(), 2u);
  ASSERT_TRUE(library::SALDO_DEVEDOR(session(), "C2", "CTAREC", aberto, vencido));
  EXPECT_EQ(aberto, 70);

  // The database's own empty date counts as no payment.
  set("pdDataVazia", *dia("1900-01-01"));
  insere_receber({"T06", 40, 0, 0, "", "2026-12-11", "1900-01-01", 0, "", "", "", "", "", 0, 0, 0, 0, 0, ""}, "001", "C5");
  EXPECT_EQ(library::maiorAtraso(session(), "C5"), 10);
  ASSERT_TRUE(library::SALDO_DEVEDOR(session(), "C5", "", aberto, vencido));
  EXPECT_EQ(vencido, 40);

  // A failed query is shown; the pointer is normal again and the area selected.
  dados.close("CTAREC");
  ASSERT_TRUE(dados.select(8).ok());
  if (GetParam() == BackEnd::LTB) std::filesystem::remove(test().folder / "ctarec.dbf");
  else run("DROP TABLE ctarec");
  ui().clear();
  EXPECT_FALSE(library::SALDO_DEVEDOR(session(), "C1", "", aberto, vencido));
  EXPECT_EQ(library::maiorAtraso(session(), "C1"), 0);
  EXPECT_EQ(ui().transcript().front().pointer, platform::ui::Pointer::Busy);
  EXPECT_EQ(dados.selected(), 8);
  bool normal = false;
  for (const auto& e : ui().transcript())
    if (e.kind == platform::ui::UiEvent::Kind::Pointer) normal = e.pointer == platform::ui::Pointer::Default;
  EXPECT_TRUE(normal);
  EXPECT_EQ(shown().size(), 2u);
}

TEST_P(Titulos, ARestrictionIsClearedOnceNoTitleIsProtestedOrReturned) {
  for (const auto& r : kReceber) insere_receber(r);  // C1: R06 protested, R13 returned, both open
  insert("cadcob", {{"cobra", Value("CB1")}, {"nome", Value("Cobradora")}});
  auto restricao = [&] {
    auto c = connect();
    EXPECT_TRUE(c->executa(session(), "SELECT chdev, usuar, data FROM cadcli WHERE clien = 'C1'", "CLI"));
    tables::Table* t = cursor("CLI");
    EXPECT_TRUE(t && t->go_top().ok() && !t->eof());
    std::string s = std::string(text::rtrim(t->get("chdev")->text_or("?"))) + "|" + std::string(text::rtrim(t->get("usuar")->text_or("")));
    auto data = t->get("data");
    if (data->is_datetime() && !data->datetime().empty()) s += "|" + data->datetime().to_text_24h();
    return s;
  };
  EXPECT_TRUE(library::limpaRestricaoCliente(session(), "C1"));
  EXPECT_EQ(restricao(), "S|");
  set("ldPago", *dia("2026-12-21"));
  run("UPDATE ctarec SET dtpag = ?ldPago WHERE titul = 'R06'");
  EXPECT_TRUE(library::limpaRestricaoCliente(session(), "C1"));
  EXPECT_EQ(restricao(), "S|");  // R13 is still returned
  run("UPDATE ctarec SET dtpag = ?ldPago WHERE titul = 'R13'");
  // In collection, with a known collector or not, is no restriction.
  run("UPDATE ctarec SET cobra = 'CB1' WHERE titul = 'R14'");
  EXPECT_TRUE(library::limpaRestricaoCliente(session(), "C1"));
  EXPECT_EQ(restricao(), "|ANA|21/12/2026 15:15:12");
  EXPECT_TRUE(shown().empty());
  // A customer code is a value, never part of the command.
  EXPECT_TRUE(library::limpaRestricaoCliente(session(), "C1' OR 'x' = 'x"));
  if (GetParam() == BackEnd::LTB) std::filesystem::remove(test().folder / "cadcli.dbf");
  else run("DROP TABLE cadcli");
  EXPECT_FALSE(library::limpaRestricaoCliente(session(), "C1"));
  EXPECT_EQ(shown().size(), 1u);
}

TEST_P(Titulos, TheRatesPerSpeciesComeFromTheCompanyRecord) {
  const platform::Variable* taxas = session().variables().find("paMora");
  ASSERT_TRUE(taxas && std::holds_alternative<platform::Array>(*taxas));
  const auto& a = std::get<platform::Array>(*taxas);
  std::vector<double> vistas;
  for (std::size_t n = 1; n <= a.rows(); ++n) vistas.push_back(a.at(n).number());
  EXPECT_EQ(vistas, (std::vector<double>{3, 0, 3, 3, 3, 3, 3, 3}));
}

INSTANTIATE_TEST_SUITE_P(AllBackEnds, Titulos, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return PrintToString(info.param); });

}  // namespace
}  // namespace keldora::testing

namespace keldora::testing {
namespace {

TEST(CarregaMoraPorEspecie, ACompanyRecordWithoutRatesPerSpeciesLeavesNothing) {
  TestSession t;
  auto campos = platform::tables::parse_field_list("(empre C(3), mora N(6,2))");
  ASSERT_TRUE(campos.ok());
  auto c = platform::tables::data_session(t.session).create_cursor("cadUsu", *campos);
  ASSERT_TRUE(c.ok() && (*c)->append({Value("001"), Value(3)}).ok());
  library::carregaMoraPorEspecie(t.session);
  EXPECT_FALSE(t.session.variables().exists("paMora"));
}

TEST(RetornaCaminhoRelatorioCrediario, TheFolderOfTheMachineOrTheOneNamedInTheFile) {
  TestSession t;
  fs::create_directories(t.folder / "c" / "loja");
  fs::create_directories(t.folder / "d");
  t.session.paths().map_drive('C', t.folder / "c");
  t.session.paths().map_drive('D', t.folder / "d");
  ASSERT_TRUE(t.session.paths().change_folder("C:\\LOJA").ok());  // the file is read in the current folder
  fs::path loja = t.folder / "c" / "loja";
  EXPECT_EQ(library::retornaCaminhoRelatorioCrediario(t.session), "");
  write_file(loja / "crediarioRemoto.txt", "D:\\REL\r\n");
  EXPECT_EQ(library::retornaCaminhoRelatorioCrediario(t.session), "");  // D:\REL does not exist
  fs::create_directories(t.folder / "d" / "rel");
  EXPECT_EQ(library::retornaCaminhoRelatorioCrediario(t.session), "D:\\REL\\");
  write_file(loja / "crediarioRemoto.txt", "D:\\REL\\");
  EXPECT_EQ(library::retornaCaminhoRelatorioCrediario(t.session), "D:\\REL\\");
  write_file(t.folder / "c" / "CREDIARIOPORMAQUINA.TXT", "");
  EXPECT_EQ(library::retornaCaminhoRelatorioCrediario(t.session), "C:\\");
}

}  // namespace
}  // namespace keldora::testing
