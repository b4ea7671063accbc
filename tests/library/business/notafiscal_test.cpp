// The invoice: its layout, the grid order of its items, its mode and copies, printed through a
// report printer that records what it was asked to print.
#include "library/business/notafiscal.h"

#include <set>

#include "platform/printing/session_printer.h"
#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

namespace tables = platform::tables;
namespace text = platform::text;
using library::TipoNotaFiscal;
using platform::Value;

// The choice is tested without tables or a session: each case hands the function its flags, the
// marker file names and the layouts that exist. An order that is not a receipt wins even with the
// grid on; then comes the grid, and only a plain invoice looks at the markers.
TEST(EscolheLayoutNotaFiscal, OrdersGridsThenThePlainInvoiceWithItsVariants) {
  struct Caso {
    bool pedido, recibo, grade;
    // A marker counts only with something between "notaFiscalR-" and ".txt": the case with
    // "notaFiscalR-.txt" and "notaFiscalR-x.doc" falls back to "notaFiscalR" although layouts of
    // both names exist. A marker without its layout is passed over for the next one.
    std::vector<std::string> marcadores;
    // When both "notaFiscalR-caixa" and "notaFiscalR001" exist, the marker's layout goes before
    // the company's.
    std::set<std::string> layouts;
    std::string layout;
    TipoNotaFiscal tipo;
  } casos[] = {
      {true, false, true, {}, {}, "notafiscal", TipoNotaFiscal::Pedido},
      {true, false, false, {}, {"notafiscal001"}, "notafiscal001", TipoNotaFiscal::Pedido},
      {true, true, false, {}, {"notafiscal001"}, "notaFiscalR", TipoNotaFiscal::Simples},  // a receipt
      {true, true, true, {}, {}, "notafiscalrgrade", TipoNotaFiscal::Grade},
      {false, false, true, {"notaFiscalR-caixa.txt"}, {"notafiscalrgrade001", "notaFiscalR-caixa"},
       "notafiscalrgrade001", TipoNotaFiscal::Grade},
      {false, false, false, {"notaFiscalR-caixa.txt"}, {"notaFiscalR-caixa", "notaFiscalR001"}, "notaFiscalR-caixa",
       TipoNotaFiscal::Simples},
      {false, false, false, {"NOTAFISCALR-A.TXT", "notaFiscalR-b.txt"}, {"notaFiscalR-b"}, "notaFiscalR-b",
       TipoNotaFiscal::Simples},
      {false, false, false, {"notaFiscalR-a.txt"}, {"notaFiscalR001"}, "notaFiscalR001", TipoNotaFiscal::Simples},
      {false, false, false, {"notaFiscalR-.txt", "notaFiscalR-x.doc"}, {"notaFiscalR-", "notaFiscalR-x.doc"},
       "notaFiscalR", TipoNotaFiscal::Simples},
      {false, false, false, {}, {}, "notaFiscalR", TipoNotaFiscal::Simples},
  };
  for (const auto& c : casos) {
    library::EscolhaNotaFiscal e;
    // The blank after the company code is deliberate: "001 " must be trimmed for "notafiscal" to
    // become "notafiscal001".
    e.pedido = c.pedido, e.recibo = c.recibo, e.grade = c.grade, e.empresa = "001 ", e.marcadores = c.marcadores;
    // Names are compared without regard to case, as layout names are spelled in mixed case. The
    // lambda holds c by reference, which is enough because e lives no longer than the iteration.
    e.existe = [&](const std::string& nome) {
      for (const auto& l : c.layouts)
        if (text::iequals(l, nome)) return true;
      return false;
    };
    auto escolhido = library::escolheLayoutNotaFiscal(e);
    EXPECT_EQ(escolhido.layout, c.layout) << c.pedido << c.recibo << c.grade;
    EXPECT_EQ(escolhido.tipo, c.tipo) << c.layout;
  }
  // Without a company the layout is its own variant.
  library::EscolhaNotaFiscal sem;
  sem.pedido = true;
  // Saying yes to every name shows that an empty company adds nothing: the variant's name is
  // "notafiscal" again.
  sem.existe = [](const std::string&) { return true; };
  EXPECT_EQ(library::escolheLayoutNotaFiscal(sem).layout, "notafiscal");
}

// What the report printer was asked: layout, mode, copies, the order of the items it printed
// from, and what the layout could read.
struct Impressao {
  std::string layout, modo;
  // Zero is not a count that any test expects, so an empty Impressao cannot pass for a real print.
  double vias = 0;
  // Empty when the selected table has no order set.
  std::string ordem;
  // One string for each item, such as "P101P" for reference P1, variation 01 and size P.
  std::vector<std::string> itens;
  std::string mascara;
  std::vector<std::string> tamanhos;
};

// Runs IMPRIMI_NOTAFISCAL against real tables, with the general print routine replaced by a
// recorder. A test makes the items first, then changes the company or cost centre record, and
// calls imprime for each print.
class NotaFiscal : public SuiteTablesTest {
 protected:
  void SetUp() override {
    SuiteTablesTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so without this
    // check the lines below would work on an environment that was not made ready.
    if (IsSkipped() || HasFatalFailure()) return;
    set("pEmpresa", Value("001"));
    set("pMascara", Value("999,999.99"));
    // The starting point is a plain invoice in three copies; the tests change these fields through
    // empresa.
    insert("cadusu", {{"empre", Value("001")}, {"ped", Value(false)}, {"nviasr", Value(3)}});
    insert("centro_custo", {{"centr", Value("01")}, {"imprigrade", Value(false)}});
    open_as_host("cadusu", "cadUsu");
    position("cadUsu", "empre", Value("001"));
    open_as_host("centro_custo", "CENTRO_CUSTO");
    position("CENTRO_CUSTO", "centr", Value("01"));
    raiz_c = test().folder / "raizC";
    fs::create_directories(raiz_c);
    // Drive C leads to a folder of the test, so marker files can be created at its root without
    // touching a real drive.
    session().paths().map_drive('C', raiz_c);
    for (const char* l : {"notafiscal", "notaFiscalR", "notafiscalrgrade"}) layout(l);
    // The recorder reads the session while the call is still running, which is when a layout would
    // see the selected table and the variables set for it.
    session().routines().define("funcoesprincipal", "ImpressaoGeral", [this](platform::Session& s, platform::Arguments& a) {
      Impressao i;
      i.layout = a.text(0), i.modo = a.text(1), i.vias = a.number(2, -1);
      auto& data = tables::data_session(s);
      if (tables::Table* t = data.current()) {
        i.ordem = t->order().value_or("");
        // Product items carry refer and raw materials carry mater, so the field present decides
        // which code is recorded.
        const bool produto = t->field_index("refer").has_value();
        // Going from the top by skips follows the order in force, so the list shows the sequence
        // in which a report would print.
        for ((void)t->go_top(); !t->eof(); (void)t->skip(1)) {
          std::string item;
          // Each field is trimmed by itself, since fixed-width fields are padded: "P1" in C(14)
          // would otherwise leave twelve blanks before "01".
          for (const char* f : {produto ? "refer" : "mater", "vr", "tp"}) item += text::rtrim(t->get(f)->text_or());
          i.itens.push_back(item);
        }
      }
      i.mascara = s.variables().text("lsMascaraValor").value_or("(nenhuma)");
      // The size titles exist only for a grid; for any other print the list stays empty. The
      // collection counts from 1.
      if (auto grade = s.variables().object("voDadosHorizontal"))
        if (auto titulos = grade->get("titulos"))
          if (auto lista = std::dynamic_pointer_cast<platform::Collection>(titulos->object()))
            for (std::size_t n = 1; n <= lista->count(); ++n) i.tamanhos.push_back(lista->item(n).text_or());
      impressoes.push_back(i);
      // The printer dialog of mode "I" chooses a printer for what follows.
      s.extension<platform::printing::SessionPrinter>().chosen = "Laser do caixa";
      return Value(true);
    }, {"tsRelatorio", "tsModo", "tnVias", "tsArquivo"});
  }

  // The content does not matter: the recorder never opens the layout, so only the file's presence
  // has an effect.
  void layout(const std::string& nome) { write_file(test().folder / (nome + ".frx"), "layout"); }
  void empresa(const char* campo, const Value& v) { ASSERT_TRUE(cursor("cadUsu")->replace(campo, v).ok()); }

  // The items of a sale, made as the host makes them: a table of its own, selected.
  void itens_de_produto() {
    auto& data = tables::data_session(session());
    // As in FoxPro, area 0 asks for a free one, which keeps the company and cost centre tables
    // open in theirs.
    ASSERT_TRUE(data.select(0).ok());
    auto t = data.create_cursor(
        "ITENS", *tables::parse_field_list("refer C(14), vr C(2), tp C(2), preco N(12,2), desco N(12,2), "
                                           "qtdsig_s N(9,3), qtdven_s N(9,3), qtdsig_a N(9,3), qtdcom_e N(9,3), "
                                           "qtdace_e N(9,3), qtdsig_d N(9,3), qtdven_d N(9,3), qtdcom_d N(9,3), "
                                           "qtdace_d N(9,3)"));
    ASSERT_TRUE(t.ok());
    // The rows are out of grid order on purpose, and P1/01/G has no quantity at all, so it must
    // end up last.
    struct { const char* refer; const char* vr; const char* tp; double preco, desco, ven_s, sig_a, com_e; } linhas[] = {
        {"P2", "01", "M", 10, 0, 1, 0, 0},  {"P1", "01", "G", 10, 2, 0, 0, 0}, {"P1", "01", "P", 10, 2, 0, 0, 1},
        {"P1", "02", "P", 9, 0, 0, -2, 0}, {"P1", "01", "M", 20, 0, 1, 0, 0}};
    // Values go by position in the field list: after desco come qtdsig_s as zero, then qtdven_s,
    // qtdsig_a and qtdcom_e from the row, and five more zeros.
    for (const auto& l : linhas)
      ASSERT_TRUE((*t)->append({Value(l.refer), Value(l.vr), Value(l.tp), Value(l.preco), Value(l.desco), Value(0),
                                Value(l.ven_s), Value(l.sig_a), Value(l.com_e), Value(0), Value(0), Value(0), Value(0),
                                Value(0)})
                      .ok());
    area_itens = data.selected();
  }

  // Makes one print and checks what must hold after each: a single request, the default printer
  // again and the items' area still selected.
  Impressao imprime(const char* modo, bool direto = false, bool recibo = false) {
    impressoes.clear();
    library::IMPRIMI_NOTAFISCAL(session(), modo, direto, recibo);
    EXPECT_EQ(impressoes.size(), 1u) << modo;
    // The recorder has just chosen "Laser do caixa", so this passes only if the routine undoes
    // that choice after printing.
    EXPECT_TRUE(session().extension<platform::printing::SessionPrinter>().is_default());
    EXPECT_EQ(tables::data_session(session()).selected(), area_itens);
    // The size check above does not stop the function, and front() on an empty vector is
    // undefined.
    return impressoes.empty() ? Impressao{} : impressoes.front();
  }

  fs::path raiz_c;
  // Set when the items are made; imprime compares the selected area with it.
  int area_itens = 0;
  std::vector<Impressao> impressoes;
};

TEST_P(NotaFiscal, LayoutModeAndCopies) {
  itens_de_produto();
  // Here vias is what the company's record asks for and copias what must reach the printer. An
  // empty or unknown mode becomes "I", as does "A" without direto; nviasr 0 still gives one copy,
  // and an order prints one even when the record says three.
  struct { bool pedido; double vias; const char* modo; bool direto; bool recibo; const char* layout; const char* impresso;
           double copias; } casos[] = {
      {false, 3, "I", false, false, "notaFiscalR", "I", 3}, {false, 3, "", false, false, "notaFiscalR", "I", 3},
      {false, 0, "i", false, false, "notaFiscalR", "I", 1}, {false, 3, "v", false, false, "notaFiscalR", "V", 1},
      {false, 3, "C", false, false, "notaFiscalR", "C", 1}, {false, 3, "A", true, false, "notaFiscalR", "A", 1},
      {false, 3, "A", false, false, "notaFiscalR", "I", 3}, {true, 3, "I", false, false, "notafiscal", "I", 1},
      {true, 3, "V", false, true, "notaFiscalR", "V", 1},  {true, 3, "X", false, true, "notaFiscalR", "I", 1},
  };
  for (const auto& c : casos) {
    // Both fields are written in each case, so none depends on what the case before left in the
    // record.
    empresa("ped", Value(c.pedido));
    empresa("nviasr", Value(c.vias));
    Impressao i = imprime(c.modo, c.direto, c.recibo);
    EXPECT_EQ(i.layout, c.layout) << c.modo << c.pedido;
    EXPECT_EQ(i.modo, c.impresso) << c.modo << c.pedido;
    EXPECT_EQ(i.vias, c.copias) << c.modo << c.pedido;
    EXPECT_EQ(i.ordem, "") << "only the grid orders the items";
    EXPECT_EQ(i.mascara, "(nenhuma)");
  }
  EXPECT_TRUE(shown().empty());
  // The company's own layouts, and the one this machine names by a file at the root of drive C.
  layout("notafiscal001");
  layout("notaFiscalR001");
  empresa("ped", Value(true));
  EXPECT_EQ(imprime("I").layout, "notafiscal001");
  empresa("ped", Value(false));
  EXPECT_EQ(imprime("I").layout, "notaFiscalR001");
  // The marker is empty: its name alone points to the layout.
  write_file(raiz_c / "notaFiscalR-balcao.txt", "");
  EXPECT_EQ(imprime("I").layout, "notaFiscalR001");  // no layout of that name yet
  layout("notaFiscalR-balcao");
  EXPECT_EQ(imprime("I").layout, "notaFiscalR-balcao");
}

TEST_P(NotaFiscal, AGridPrintsItsItemsInOrderOfEntryReferenceAndNetPrice) {
  itens_de_produto();
  // This switch of the cost centre turns the same sale into a grid.
  ASSERT_TRUE(cursor("CENTRO_CUSTO")->replace("imprigrade", Value(true)).ok());
  Impressao i = imprime("V");
  EXPECT_EQ(i.layout, "notafiscalrgrade");
  EXPECT_EQ(i.modo, "V");
  EXPECT_EQ(text::upper(i.ordem), "IDXGRADE");
  // Entered or sold first; then by reference; the net price as right-aligned text (8 < 9 < 20).
  EXPECT_EQ(i.itens, (std::vector<std::string>{"P101P", "P102P", "P101M", "P201M", "P101G"}));
  // The mask is pMascara with "@Z " in front, which in FoxPro formats prints a zero as blanks.
  EXPECT_EQ(i.mascara, "@Z 999,999.99");
  // The five items have three different sizes; each is listed once, in alphabetical order.
  EXPECT_EQ(i.tamanhos, (std::vector<std::string>{"G", "M", "P"}));
  layout("notafiscalrgrade001");
  EXPECT_EQ(imprime("I").layout, "notafiscalrgrade001");
  EXPECT_TRUE(shown().empty());
}

TEST_P(NotaFiscal, AGridOfRawMaterials) {
  auto& data = tables::data_session(session());
  ASSERT_TRUE(data.select(0).ok());
  auto t = data.create_cursor("ITENSMAT", *tables::parse_field_list(
                                              "mater C(14), vr C(2), tp C(2), preco N(12,2), desco N(12,2), "
                                              "qtd_e N(9,3), qtd_d N(9,3)"));
  ASSERT_TRUE(t.ok());
  // The row with an outgoing quantity gets variation 02 and is added first; M2/01, with an
  // incoming quantity at the same price, must still print before it.
  for (auto [mater, preco, qtd_e, qtd_d] : {std::tuple{"M2", 5.0, 0.0, 1.0}, {"M2", 5.0, 2.0, 0.0}, {"M1", 7.0, 1.0, 0.0}})
    ASSERT_TRUE((*t)->append({Value(mater), Value(qtd_d > 0 ? "02" : "01"), Value("U"), Value(preco), Value(0),
                              Value(qtd_e), Value(qtd_d)})
                    .ok());
  area_itens = data.selected();
  ASSERT_TRUE(cursor("CENTRO_CUSTO")->replace("imprigrade", Value(true)).ok());
  Impressao i = imprime("I");
  EXPECT_EQ(i.itens, (std::vector<std::string>{"M101U", "M201U", "M202U"}));
  EXPECT_EQ(i.vias, 3);
}

// The suite's header control gives the layout that prints, for every invoice but an order.
class Cabecalho : public platform::Object {
 public:
  // The platform creates the object, so the test cannot reach it; requests go to a vector of the
  // test's, which must outlive it.
  explicit Cabecalho(std::vector<std::string>& pedidos) : pedidos_(pedidos) {}
  std::string class_name() const override { return "f_controleCabecalhoRelatorio"; }
  std::optional<Value> call(platform::Session&, std::string_view method, platform::Arguments& a) override {
    if (!text::iequals(method, "processa")) return std::nullopt;
    pedidos_.push_back(a.text(0) + "+" + a.text(1));
    // The suffix makes the answer differ from the request, so the test can tell which name was
    // printed.
    return Value(a.text(0) + "_cab");
  }

 private:
  std::vector<std::string>& pedidos_;
};

TEST_P(NotaFiscal, TheHeaderControlGivesTheLayoutToPrint) {
  itens_de_produto();
  std::vector<std::string> pedidos;
  session().classes().define("f_controleCabecalhoRelatorio",
                             [&](platform::Session&) { return std::make_shared<Cabecalho>(pedidos); });
  EXPECT_EQ(imprime("I").layout, "notaFiscalR_cab");
  empresa("ped", Value(true));
  // An order bypasses the control, so its name comes back without the suffix.
  EXPECT_EQ(imprime("I").layout, "notafiscal");
  ASSERT_TRUE(cursor("CENTRO_CUSTO")->replace("imprigrade", Value(true)).ok());
  // The company still has ped on, but asking for a receipt makes it an invoice again, and the grid
  // is used.
  EXPECT_EQ(imprime("I", false, true).layout, "notafiscalrgrade_cab");
  // Two requests for three prints: none was made for the order.
  EXPECT_EQ(pedidos, (std::vector<std::string>{"notaFiscalR+relCabecalhoModelo", "notafiscalrgrade+relCabecalhoModelo"}));
}

INSTANTIATE_TEST_SUITE_P(AllBackEnds, NotaFiscal, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return PrintToString(info.param); });

}  // namespace
}  // namespace keldora::testing
