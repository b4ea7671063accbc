/*
 * Prints labels from small source tables and compares what reached a file with text that the test
 * builds itself. The fixture fills the product tables, the printer setting and a three-column
 * layout; a test then opens its source, calls the printing routine and reads the file back. Tests
 * that replace the layout or the printer table select the source again before printing. A counting
 * connection measures what the product lookups cost, and the last test forks two processes that
 * draw serials from one shared counter.
 */
#include "library/barcode/etiqueta.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <set>

#include "database/register.h"
#include "framework/base/f_pravix.h"
#include "library/barcode/barras.h"
#include "library/format/text.h"
#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "tabelas_do_produto.h"

namespace keldora::testing {
namespace {

namespace tables = platform::tables;
using library::barraEAN13;
using library::IMPRIMIR_ETIQUETABARRA;
using library::MAPA_I25;
using platform::Value;

Value T(const char* s) { return Value(std::string(s)); }
Value N(double n) { return Value(n); }

// An EPL layout: the set-up names the buffer's clearing; once per row the clearing, per label a
// text, a bar code and the font-drawn EAN-13 and Interleaved 2 of 5 forms at the label's column,
// and once per row the print command with the row's copies.
const char* const kLayout =
    "mLimpa = \"N\"\r\n"
    "**\r\n"
    "mLimpa\r\n"
    "**\r\n"
    "\"A&C10,10,0,3,1,1,N,\" + CHR(34) + ALLTRIM(descricao) + \" \" + valor + CHR(34)\r\n"
    "  \"B&C10,40,0,E30,2,2,50,B,\" + CHR(34) + ALLTRIM(cbarra) + CHR(34)\r\n"
    "\"A&C5,100,0,1,1,1,N,\" + CHR(34) + barraEAN13(LEFT(ALLTRIM(cbarra), 13)) + MAPA_I25(ALLTRIM(cbarra)) + CHR(34)\r\n"
    "  **\r\n"
    "\"P\" + linhas\r\n"
    "\r\n"
    "\"this line is after the end of the layout\"\r\n";

// One product, used both for the record inserted into cadpro and for the expected label. The price
// is held as number and as text, so the expected output does not depend on the formatting being
// tested.
struct Produto {
  const char* refer;
  const char* descr;
  const char* barra;
  double preco;
  const char* valor;  // the price as the label prints it
};
const Produto kA{"A", "CAMISA A", "7890000000017", 1234.5, "1,234.50"};
const Produto kB{"B", "CALCA B", "7890000000024", 99.9, "99.90"};
const Produto kC{"C", "MEIA C", "7890000000031", 5, "5.00"};

// The three per-label lines of a label at column `col` (20 + 270 x (col - 1)).
std::string linha_da_etiqueta(int n, int col, const Produto& p, const std::string& barra) {
  // Columns 1, 2 and 3 start at 20, 290 and 560. The 20 and 270 repeat inicio and intervalo of the
  // IMPBAR record made in SetUp, so a change on one side needs the same change on the other.
  const int x = 20 + 270 * (col - 1);
  const std::string q = "\"";
  if (n == 1) return "A" + std::to_string(x + 10) + ",10,0,3,1,1,N," + q + p.descr + " " + p.valor + q + "\r\n";
  if (n == 2) return "B" + std::to_string(x + 10) + ",40,0,E30,2,2,50,B," + q + barra + q + "\r\n";
  // A code with a serial has 20 digits: the EAN-13 form takes its first 13 and the Interleaved 2
  // of 5 form takes it whole, as the layout line does.
  return "A" + std::to_string(x + 5) + ",100,0,1,1,1,N," + q + barraEAN13(barra.substr(0, 13)) + MAPA_I25(barra) + q + "\r\n";
}

// One row as the printer receives it: the labels in their columns, and the copies of the row.
std::string fila(const std::vector<const Produto*>& etiquetas, int copias, const std::vector<std::string>& barras = {}) {
  std::string out = "N\r\n";
  // Labels are the inner loop because the layout is walked line by line: its first line for each
  // label of the row, then the second, then the third.
  for (int n = 1; n <= 3; ++n)
    for (std::size_t i = 0; i < etiquetas.size(); ++i)
      out += linha_da_etiqueta(n, static_cast<int>(i) + 1, *etiquetas[i], barras.empty() ? etiquetas[i]->barra : barras[i]);
  return out + "P" + std::to_string(copias) + "\r\n";
}

// Counts the commands that the label routines send, on SQLite.
class ConexaoContada : public database::f_conexaoBDSQLite {
 public:
  using f_conexaoBDSQLite::f_conexaoBDSQLite;
  // Static because the session's class factory creates the connections, so a test has no object to
  // ask. The count runs on across connections; a test sets it to zero before the call it measures.
  static inline int comandos = 0;

 protected:
  std::string adapt_command(std::string_view command) const override {
    ++comandos;
    return std::string(command);
  }
};

class Etiquetas : public TabelasDoProduto {
 protected:
  void SetUp() override {
    TabelasDoProduto::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is checked
    // here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    saida_ = test().folder / "impressora.prn";
    session().settings().set("impressao", "arquivo", saida_.string());
    // The counter holds the last serial given out, so 41 makes 42 the first serial that a test
    // sees.
    insere("cadseq", {{"barra", N(0)}, {"identprodu", N(41)}});
    for (const Produto* p : {&kA, &kB, &kC})
      insere("cadpro", {{"refer", T(p->refer)}, {"barra", T(p->barra)}, {"descr", T(p->descr)},
                        {"ptab1", N(p->preco)}});
    tabela_do_host("CENTRO_CUSTO", "impba C(30)", {{{"impba", T("Etiquetas")}}});
    // The company record, whose letters code the cost price (custo) of each label.
    Linha empresa{{"empre", T("001")}};
    for (int d = 0; d < 10; ++d)
      empresa.push_back({"encr" + std::to_string(d), Value(std::string(1, static_cast<char>('A' + d)))});
    tabela_do_host("CADUSU", "empre C(3), encr0 C(1), encr1 C(1), encr2 C(1), encr3 C(1), encr4 C(1), encr5 C(1), "
                             "encr6 C(1), encr7 C(1), encr8 C(1), encr9 C(1)",
                   {empresa});
    tabela_do_host("IMPBAR", "colunas N(2,0), inicio N(5,0), intervalo N(5,0), confi M",
                   {{{"colunas", N(3)}, {"inicio", N(20)}, {"intervalo", N(270)},
                     {"confi", Value(std::string(kLayout))}}});
    set("mexpressao", T("qtd"));
  }
  // The label source, selected: (reference, quantity) per line.
  void fonte(const std::vector<std::pair<const Produto*, double>>& linhas) {
    std::vector<Linha> rows;
    for (const auto& [p, qtd] : linhas) rows.push_back({{"refer", T(p->refer)}, {"barra", T(p->barra)}, {"qtd", N(qtd)}});
    tabela_do_host("ETIQUETAS", "refer C(14), vr C(2), tp C(1), barra C(13), qtd N(5,0)", rows);
  }
  std::string impresso() { return read_file(saida_); }
  fs::path saida_;
};

TEST_P(Etiquetas, RowsOfThreeColumns) {
  struct Caso {
    const char* nome;
    std::vector<std::pair<const Produto*, double>> fonte;
    std::string esperado;
  };
  // The 12 labels of the first case fill four rows of three; the first three rows are equal and
  // print once, with P3. The second case has 11 labels, so its last row holds two.
  const Caso casos[] = {
      // Nine labels of A as one row printed three times; its tenth starts the next row.
      {"10 of A", {{&kA, 10}, {&kB, 1}, {&kC, 1}}, fila({&kA, &kA, &kA}, 3) + fila({&kA, &kB, &kC}, 1)},
      // One of A and two of B; B alone twice; B's last two.
      {"1 and 10", {{&kA, 1}, {&kB, 10}}, fila({&kA, &kB, &kB}, 1) + fila({&kB, &kB, &kB}, 2) + fila({&kB, &kB}, 1)},
      {"fewer than a row", {{&kC, 2}}, fila({&kC, &kC}, 1)},
  };
  for (const auto& c : casos) {
    fonte(c.fonte);
    EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 1, 1, false, false), Value(true)) << c.nome;
    // The comparison is with this case's rows alone, so a new run has to replace the file rather
    // than add to it.
    EXPECT_EQ(impresso(), c.esperado) << c.nome;
    auto m = mostradas();
    EXPECT_TRUE(m.empty()) << c.nome << " " << (m.empty() ? "" : m[0]);
    tables::data_session(session()).close("ETIQUETAS");
  }
}

// A serial is appended to the 13-digit code as seven digits: 7890000000017 with serial 42 gives
// 78900000000170000042. Three labels take 42 to 44.
TEST_P(Etiquetas, UnitSerialsFollowTheCounterAndTheTemporaryTableGoes) {
  fonte({{&kA, 3}});
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 1, 1, false, true), Value(true));
  EXPECT_EQ(impresso(), fila({&kA, &kA, &kA}, 1,
                             {"78900000000170000042", "78900000000170000043", "78900000000170000044"}));
  EXPECT_EQ(tables::data_session(session()).current()->alias(), "ETIQUETAS");
  for (const auto& e : fs::directory_iterator(test().folder.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("_")) << e.path();
  auto c = connect();
  ASSERT_TRUE(c->executa(session(), "SELECT identprodu FROM cadseq", "seq"));
  EXPECT_EQ(field("seq", "identprodu").number(), 44);
}

TEST_P(Etiquetas, NewCodesPrintTheSourcesOwnCodeAndASalesWindowReservesItsQuantity) {
  // The source's code differs from the one stored for C in cadpro, 7890000000031, so the output
  // shows which of the two was printed.
  tabela_do_host("ETIQUETAS", "refer C(14), vr C(2), tp C(1), barra C(13), qtd N(5,0), qtdcom_e N(5,0)",
                 {{{"refer", T("C")}, {"barra", T("2000000000015")}, {"qtd", N(2)}, {"qtdcom_e", N(5)}}});
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 1, 1, true, false), Value(true));
  EXPECT_EQ(impresso(), fila({&kC, &kC}, 1, {"2000000000015", "2000000000015"}));
  // With the sales window open the serials reserved are its quantities; the labels stay qtd's.
  set("Formulario2", Value(platform::ObjectRef(std::make_shared<platform::DynamicObject>("Form"))));
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 1, 1, false, true), Value(true));
  EXPECT_EQ(impresso(), fila({&kC, &kC}, 1, {"20000000000150000042", "20000000000150000043"}));
  auto c = connect();
  ASSERT_TRUE(c->executa(session(), "SELECT identprodu FROM cadseq", "seq"));
  // 41 + 5 from qtdcom_e. The first call, made without serials, took nothing from the counter.
  EXPECT_EQ(field("seq", "identprodu").number(), 46);
}

TEST_P(Etiquetas, WithoutASerialCounterNothingIsPrinted) {
  // Without a cadseq row there is no number to reserve. The failure has to come before any output,
  // so that no label leaves without its serial.
  run("DELETE FROM cadseq");
  fonte({{&kA, 2}});
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 1, 1, false, true), Value(false));
  EXPECT_FALSE(fs::exists(saida_));
  EXPECT_EQ(mostradas(), std::vector<std::string>{"x|Não foi possível reservar os números de série (CADSEQ)."});
  EXPECT_EQ(tables::data_session(session()).current()->alias(), "ETIQUETAS");
}

TEST_P(Etiquetas, PrinterOfTheDialogWhenTheCentreHasNone) {
  fonte({{&kC, 1}});
  tables::data_session(session()).close("CENTRO_CUSTO");
  tabela_do_host("CENTRO_CUSTO", "impba C(30)", {{{"impba", T("")}}});
  // Printing starts from the selected table, so the source is selected again after another table
  // was opened.
  ASSERT_TRUE(tables::data_session(session()).select("ETIQUETAS").ok());
  test().ui().choose(std::nullopt);
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 0, 1, false, false), Value(false));
  EXPECT_FALSE(fs::exists(saida_));
  test().ui().choose("Zebra");
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 0, 1, false, false), Value(true));
  // The second argument 0 leaves valor blank, so only the joining space follows MEIA C. In column
  // 1 the positions are 20 + 10 and 20 + 5.
  EXPECT_EQ(impresso(), "N\r\nA30,10,0,3,1,1,N,\"MEIA C \"\r\nB30,40,0,E30,2,2,50,B,\"7890000000031\"\r\n"
                        "A25,100,0,1,1,1,N,\"" + barraEAN13("7890000000031") + MAPA_I25("7890000000031") +
                        "\"\r\nP1\r\n");
}

TEST_P(Etiquetas, ALineThatCannotBeEvaluatedIsReportedAndSkipped) {
  fonte({{&kC, 1}});
  tables::data_session(session()).close("IMPBAR");
  tabela_do_host("IMPBAR", "colunas N(2,0), inicio N(5,0), intervalo N(5,0), confi M",
                 {{{"colunas", N(1)}, {"inicio", N(0)}, {"intervalo", N(0)},
                   {"confi", T("**\n\"N\"\n**\nSEMSENTIDO(\n\"X\" + referencia\n")}}});
  ASSERT_TRUE(tables::data_session(session()).select("ETIQUETAS").ok());
  // A bad line does not make the run fail: the result stays true, the lines around it print, and
  // only the message tells of it.
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 0, 1, false, false), Value(true));
  // referencia keeps the width of refer, C(14), so the one-letter reference is followed by 13
  // blanks.
  EXPECT_EQ(impresso(), "N\r\nXC             \r\n");
  EXPECT_EQ(mostradas(), std::vector<std::string>{
                             "!|Erro ao imprimir a linha: \n\rSEMSENTIDO(\n\rConfira a configuração da etiqueta."});
}

TEST_P(Etiquetas, AnIndustryPrintsTheCompositionSymbolsOfEachProductsInstruction) {
  set("pcomercio_industria", N(2));
  // I1 selects symbols 2 and 5, I2 selects symbol 1 alone. Asked for the second symbol, A
  // therefore gives number 5 and B gives an empty text.
  insere("cadinstrucoes", {{"instr", T("I1")}, {"img2", Value(true)}, {"img5", Value(true)}});
  insere("cadinstrucoes", {{"instr", T("I2")}, {"img1", Value(true)}});
  insere("cadproinstrucao", {{"instr", T("I2")}, {"refer", T("B")}, {"vr", T("")}});
  // A's line names its instruction; B's comes from the product's own.
  tabela_do_host("ETIQUETAS", "refer C(14), vr C(2), tp C(1), barra C(13), qtd N(5,0), instr C(5)",
                 {{{"refer", T("A")}, {"qtd", N(1)}, {"instr", T("I1")}}, {{"refer", T("B")}, {"qtd", N(1)}}});
  tables::data_session(session()).close("IMPBAR");
  tabela_do_host("IMPBAR", "colunas N(2,0), inicio N(5,0), intervalo N(5,0), confi M",
                 {{{"colunas", N(1)}, {"inicio", N(0)}, {"intervalo", N(0)},
                   {"confi", T("**\n**\nALLTRIM(referencia) + \"|\" + GETIMAGEMCOMPOSICAO(cadInstrucoes.instr, 2) + \"|\" + "
                               "GETIMAGEMCOMPOSICAO(cadInstrucoes.instr, 1)\n")}}});
  ASSERT_TRUE(tables::data_session(session()).select("ETIQUETAS").ok());
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 0, 1, false, false), Value(true));
  EXPECT_EQ(impresso(), "A|IMG_COMPO05.BMP|IMG_COMPO02.BMP\r\nB||IMG_COMPO01.BMP\r\n");
  EXPECT_TRUE(mostradas().empty());
  EXPECT_FALSE(tables::data_session(session()).used("CADINSTRUCOES"));  // closed when printing ends
}

TEST_P(Etiquetas, APrintingBatchOfTheFolderStartsWhenPrintingEnds) {
  fonte({{&kC, 1}});
  write_file(test().folder / "a.txt", "impresso");
  write_file(test().folder / "imprime.bat", "copy a.txt b.txt\r\n");
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 0, 1, false, false), Value(true));
  // Not awaited: it runs on its own.
  for (int i = 0; i < 100 && !fs::exists(test().folder / "b.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop allows the batch up to five seconds (100 waits of 50 ms); if it never ran, this
  // comparison fails.
  EXPECT_EQ(read_file(test().folder / "b.txt"), "impresso");
}

TEST_P(Etiquetas, ThePriceCodeAndTheCostCodeComeFromTheCompanysLetters) {
  run("UPDATE cadpro SET prent = 12.34, ptab2 = 56.78 WHERE refer = 'C'");
  fonte({{&kC, 1}});
  tables::data_session(session()).close("IMPBAR");
  tabela_do_host("IMPBAR", "colunas N(2,0), inicio N(5,0), intervalo N(5,0), confi M",
                 {{{"colunas", N(1)}, {"inicio", N(0)}, {"intervalo", N(0)},
                   {"confi", T("**\n**\nvalor + \"|\" + custo + \"|\" + valorm\n")}}});
  ASSERT_TRUE(tables::data_session(session()).select("ETIQUETAS").ok());
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 2, 2, false, false), Value(true));
  // The expected codes come from calling ENCRIPTA_PRECO directly, so the test checks which price
  // goes into which layout variable, not how a price is coded.
  auto codigo = [&](double preco) {
    auto v = session().routines().call(session(), "ENCRIPTA_PRECO", {N(preco)});
    EXPECT_TRUE(v.ok());
    return v.ok() ? v->text_or() : std::string();
  };
  // An empty code on both sides would let the comparison below pass without proving anything.
  ASSERT_FALSE(codigo(56.78).empty());
  EXPECT_EQ(impresso(), codigo(56.78) + "|" + codigo(12.34) + "|" + library::MASCARA(codigo(56.78)) + "\r\n");
  EXPECT_TRUE(mostradas().empty());
}

TEST_P(Etiquetas, ALayoutWithoutLabelLinesEnds) {
  fonte({{&kC, 4}});
  tables::data_session(session()).close("IMPBAR");
  // The layout ends after the row's opening line, with no second ** and so no lines for labels.
  // The call must still come to an end with four labels waiting, and print that line once.
  tabela_do_host("IMPBAR", "colunas N(2,0), inicio N(5,0), intervalo N(5,0), confi M",
                 {{{"colunas", N(2)}, {"inicio", N(0)}, {"intervalo", N(0)}, {"confi", T("**\n\"N\"\n")}}});
  ASSERT_TRUE(tables::data_session(session()).select("ETIQUETAS").ok());
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 0, 1, false, false), Value(true));
  EXPECT_EQ(impresso(), "N\r\n");
}

// Labels sent to a raw queue of a real scheduler (tools/cups-test.sh) arrive as the file printer
// wrote them.
class EtiquetasNaFila : public Etiquetas {};

TEST_P(EtiquetasNaFila, ARawQueueReceivesTheLabelsAsTheFilePrinterWritesThem) {
  const char* cups = std::getenv("KELDORA_TEST_CUPS");
  if (!cups || !*cups) GTEST_SKIP() << "KELDORA_TEST_CUPS is not set (tools/cups-test.sh start, as root)";
  const std::string queue = "keldora_etiquetas";
  const std::filesystem::path output = std::filesystem::path(cups) / "etiquetas";
  fonte({{&kA, 4}, {&kB, 1}});
  ASSERT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 1, 1, false, false), Value(true));
  const std::string no_arquivo = impresso();
  EXPECT_EQ(no_arquivo, fila({&kA, &kA, &kA}, 1) + fila({&kA, &kB}, 1));

  session().settings().set("impressao", "arquivo", "");
  tables::data_session(session()).close("CENTRO_CUSTO");
  tabela_do_host("CENTRO_CUSTO", "impba C(30)", {{{"impba", Value(queue)}}});
  ASSERT_TRUE(tables::data_session(session()).select("ETIQUETAS").ok());
  // A file left by an earlier run would end the wait below at once and be compared in place of the
  // new one.
  fs::remove(output);
  ASSERT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 1, 1, false, false), Value(true));
  EXPECT_TRUE(mostradas().empty());
  for (int i = 0; i < 300 && !fs::exists(output); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(read_file(output), no_arquivo);
}

// One back end is enough to compare file and queue. The derived fixture forms a suite of its own,
// so the tests of Etiquetas do not run again under it.
INSTANTIATE_TEST_SUITE_P(SQLite, EtiquetasNaFila, ::testing::Values(BackEnd::SQLite), ::testing::PrintToStringParamName());

INSTANTIATE_TEST_SUITE_P(BackEnds, Etiquetas, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         ::testing::PrintToStringParamName());

class EtiquetasContadas : public Etiquetas {};

TEST_P(EtiquetasContadas, ConsecutiveLabelsOfOneProductAskOnce) {
  // The connection class is found by name, f_conexaoBD followed by the value of psFormaConexao, so
  // "Contada" leads to the counting class.
  session().classes().define("f_conexaoBDContada", [](platform::Session& s) -> platform::ObjectRef {
    return std::make_shared<ConexaoContada>(s);
  });
  set("psFormaConexao", T("Contada"));
  // The product and its nine related tables, once; nothing more for the other labels.
  for (const auto& linhas : std::vector<std::vector<std::pair<const Produto*, double>>>{
           {{&kA, 1}}, {{&kA, 10}}, {{&kA, 4}, {&kA, 3}, {&kA, 5}}}) {
    fonte(linhas);
    ConexaoContada::comandos = 0;
    EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 1, 1, false, false), Value(true));
    EXPECT_EQ(ConexaoContada::comandos, 10) << linhas.size();
    tables::data_session(session()).close("ETIQUETAS");
  }
  // The cache holds one product: row 1 (A, A, B) is walked by the row's first line at A, by each
  // of the three label lines from A to B, and by the last line at A again (7 fetches); row 2 (B)
  // fetches B once.
  fonte({{&kA, 2}, {&kB, 2}});
  ConexaoContada::comandos = 0;
  EXPECT_EQ(IMPRIMIR_ETIQUETABARRA(session(), 1, 1, false, false), Value(true));
  // In row 1 the opening line fetches A, the first label line only B, the second and third both A
  // and B, and the closing line A: 1 + 1 + 2 + 2 + 1 = 7. Row 2 adds one for B, and a fetch costs
  // ten commands.
  EXPECT_EQ(ConexaoContada::comandos, 8 * 10);
}

INSTANTIATE_TEST_SUITE_P(SQLite, EtiquetasContadas, ::testing::Values(BackEnd::SQLite), ::testing::PrintToStringParamName());

class SeriesEmDuasEstacoes : public TabelasDoProduto {};

// Two stations, each its own process and connection, take serial ranges at the same time: no
// serial is handed out twice and none is lost.
TEST_P(SeriesEmDuasEstacoes, RangesNeverOverlap) {
  insere("cadseq", {{"barra", N(0)}, {"identprodu", N(0)}});
  constexpr int kVezes = 100, kPorVez = 7;
  std::vector<pid_t> filhos;
  // Both stations start together: each waits until the parent closes the pipe.
  int largada[2];
  ASSERT_EQ(pipe(largada), 0);
  for (int estacao = 0; estacao < 2; ++estacao) {
    const fs::path arquivo = test().folder / ("estacao" + std::to_string(estacao));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child drops its own copy of the write end. While any copy stays open, the read below
      // sees no end of file, and the child would wait for itself.
      close(largada[1]);
      char c;
      while (read(largada[0], &c, 1) > 0) {
      }
      // The station's scratch folder goes before the child ends.
      _exit([&] {
        // The station builds a new session from the same settings text instead of using the one
        // inherited through fork. The work sits in a lambda so that its objects are destroyed
        // before _exit, which runs no destructors and keeps the child out of the remaining tests.
        auto settings = platform::Settings::parse(settings_text_);
        TestSession station(*settings);
        framework::register_framework_base(station.session);
        database::register_database(station.session);
        station.session.variables().assign("psFormaConexao", Value(suffix_of(GetParam())));
        // The same data folder (the SQLite file, the local tables) as the other station.
        if (!station.session.paths().change_folder(test().folder.path().string())) return 2;
        std::ofstream out(arquivo);
        for (int i = 0; i < kVezes; ++i) {
          auto primeiro = library::reservaSeriesEtiqueta(station.session, kPorVez);
          // Only the first serial of a range is written; a failed reservation becomes -1, which
          // the parent rejects as not above zero.
          out << (primeiro ? static_cast<long>(*primeiro) : -1L) << "\n";
        }
        // Closing flushes the buffer, so the stream state tested next also covers a write that
        // failed late.
        out.close();
        return out ? 0 : 1;
      }());
    }
    filhos.push_back(pid);
  }
  close(largada[0]);
  // Closing the parent's write end is the starting signal: no copy is left open, and the reads in
  // both children return 0.
  close(largada[1]);
  for (pid_t pid : filhos) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child reports through its exit status: 0 for success, 1 for a file that could not be
    // written, 2 for a folder that could not be entered.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<long> series;
  for (int estacao = 0; estacao < 2; ++estacao) {
    std::ifstream in(test().folder / ("estacao" + std::to_string(estacao)));
    for (long primeiro; in >> primeiro;) {
      ASSERT_GT(primeiro, 0);
      // A first serial of 8 stands for 8 to 14. insert reports false for a number already present,
      // so overlapping ranges fail on the exact serial.
      for (long s = primeiro; s < primeiro + kPorVez; ++s) EXPECT_TRUE(series.insert(s).second) << s << " twice";
    }
  }
  EXPECT_EQ(series.size(), 2u * kVezes * kPorVez);
  // 1400 different serials above zero, with 1400 as the highest, leave no room for a gap.
  EXPECT_EQ(*series.rbegin(), 2L * kVezes * kPorVez);
  auto c = connect();
  ASSERT_TRUE(c->executa(session(), "SELECT identprodu FROM cadseq", "seq"));
  EXPECT_EQ(field("seq", "identprodu").number(), 2 * kVezes * kPorVez);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, SeriesEmDuasEstacoes,
                         ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace keldora::testing
