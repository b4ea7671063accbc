// Product pictures, descriptions in other languages and for printing, the visibility conditions
// and the conversion of raw materials into products, on each back end with the same suite tables.
#include "library/business/produtos.h"

#include <cstdio>
#include <filesystem>

#include "platform/tables/data_session.h"
#include "platform/tables/table.h"
#include "platform/text/text.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

namespace tables = platform::tables;
namespace text = platform::text;
using platform::Value;

// The pictures of the current folder: every name as written here (the look-up ignores case).
class Imagens : public ::testing::Test {
 protected:
  // Creates the folder along with the file, so a test can name a nested path at once. The bytes
  // are not a real picture, so these cases turn on file names alone.
  void put(const std::string& relative) {
    fs::create_directories((t.folder.path() / relative).parent_path());
    write_file(t.folder / relative, "imagem");
  }
  // Leaving out the variation passes .F. as a Value, the way an omitted argument arrives; the
  // tests expect the same answer for it as for an empty text.
  std::string produto(const Value& refer, const Value& vr = Value(false)) {
    return library::existeImagemProduto(t.session, refer, vr);
  }
  TestSession t;
};

// Files are only added, never removed, and each new one must outrank those already there, so the
// order of the put calls is the test. From strongest to weakest, the names checked are
// Img12301.Bmp, 12301.Bmp, 123.Bmp, Img12301.Jpg and 123.Jpg.
TEST_F(Imagens, EveryNameIsTriedAsABitmapBeforeAnyAsAJpeg) {
  EXPECT_EQ(produto(Value("123"), Value("01")), "");
  put("img/123.jpg");  // the only picture: the JPEG named after the reference
  // The answer has the look-up's own spelling, not the disk's: img/123.jpg comes back with a
  // backslash and capitals in Img and Jpg.
  EXPECT_EQ(produto(Value("123"), Value("01")), "Img\\123.Jpg");
  put("img/Img12301.Jpg");
  EXPECT_EQ(produto(Value("123"), Value("01")), "Img\\Img12301.Jpg");
  put("img/123.Bmp");  // a bitmap of the bare reference wins over the JPEG of the variation
  EXPECT_EQ(produto(Value("123"), Value("01")), "Img\\123.Bmp");
  put("img/12301.BMP");
  EXPECT_EQ(produto(Value("123"), Value("01")), "Img\\12301.Bmp");
  put("img/img12301.bmp");
  // Both arguments are trimmed before the name is built, so " 123 " and " 01 " still give
  // Img12301.
  EXPECT_EQ(produto(Value(" 123 "), Value(" 01 ")), "Img\\Img12301.Bmp");
  // Without a variation only the reference's names are tried.
  EXPECT_EQ(produto(Value("123")), "Img\\123.Bmp");
  // Img12301.Bmp is still on disk here, so this also shows that an empty variation does not pick
  // up some other variation's picture.
  EXPECT_EQ(produto(Value("123"), Value("")), "Img\\123.Bmp");
  // No reference, no picture.
  for (const Value& nada : {Value(false), Value(123), Value(""), Value("   "), Value()}) EXPECT_EQ(produto(nada), "");
  // Raw materials have their own folder.
  EXPECT_EQ(library::existeImagemInsumo(t.session, Value("123"), Value("01")), "");
  put("ImgInsumo/ImgM7.jpg");
  put("ImgInsumo/M7.jpg");
  // Both JPEGs exist, and the name with the Img prefix wins over the bare M7.
  EXPECT_EQ(library::existeImagemInsumo(t.session, Value("M7")), "ImgInsumo\\ImgM7.Jpg");
}

// The files put here give the parent, subfolder and wildcard references something real to hit, so
// an empty answer means the reference was refused and not merely that nothing was there.
TEST_F(Imagens, AReferenceCannotLeadOutOfThePictureFolder) {
  put("segredo.bmp");
  put("Img/sub/x.bmp");
  put("Img/qualquer.bmp");
  for (const char* refer : {"..\\segredo", "../segredo", "sub\\x", "C:\\segredo", "*", "qual?uer", "q*"})
    EXPECT_EQ(produto(Value(refer)), "") << refer;
  EXPECT_EQ(produto(Value("qualquer"), Value("*")), "Img\\qualquer.Bmp");  // the variation's names are skipped
  // Only the names built with the variation are dropped; a bad variation does not spoil a good
  // reference.
  EXPECT_EQ(produto(Value("qualquer"), Value("\\..")), "Img\\qualquer.Bmp");
}

// Runs each test once per back end. The helpers hide the differences in SQL dialect and read
// cadpro back as plain text, so the expected values can be shared.
class Produtos : public SuiteTablesTest {
 protected:
  bool local() const { return GetParam() == BackEnd::LTB; }
  tables::DataSession& data() { return tables::data_session(session()); }
  // The expected SQL for the first three characters of a field, such as LEFT(empre, 3) on
  // PostgreSQL and SUBSTR(empre, 1, 3) on the others.
  std::string tres_primeiros(const std::string& campo) {
    return GetParam() == BackEnd::PostgreSQL ? "LEFT(" + campo + ", 3)" : "SUBSTR(" + campo + ", 1, 3)";
  }
  // PostgreSQL has no comparison between a boolean and an integer, so its condition needs FALSE
  // where the others take 0.
  std::string logico_falso(const std::string& campo) {
    return campo + (GetParam() == BackEnd::PostgreSQL ? " = FALSE" : " = 0");
  }
  // The rows of cadpro, each "refer/vr/tp/descr/unid/prent".
  std::vector<std::string> produtos() {
    auto c = connect();
    // Ordering by the three key fields lets whole lists be compared whatever order the rows were
    // inserted in.
    EXPECT_TRUE(c->executa(session(), "SELECT * FROM cadpro ORDER BY refer, vr, tp", "LISTA")) << c->excessao()->Message;
    std::vector<std::string> out;
    tables::Table* t = cursor("LISTA");
    for ((void)t->go_top(); !t->eof(); (void)t->skip(1)) {
      std::string linha;
      // Trailing blanks are cut so that the padding of fixed-width fields does not make the back
      // ends differ.
      for (const char* f : {"refer", "vr", "tp", "descr", "unid"})
        linha += std::string(text::rtrim(t->get(f)->text_or())) + "/";
      char preco[32];
      // Two fixed decimals keep the text the same on each back end. A price that yields no number
      // would show as -1.00 and so could not pass for zero.
      std::snprintf(preco, sizeof preco, "%.2f", t->get("prent")->number_or(-1));
      out.push_back(linha + preco);
    }
    data().close("LISTA");
    return out;
  }
};

// The answer is true whenever the look-up could run, found or not; the result is the position of
// the cursor, which stands at end of file when no row matches. False is kept for a look-up that
// fails.
TEST_P(Produtos, TheDescriptionInAnotherLanguageIsTheCurrentRow) {
  insert("cadprodescricao", {{"refer", Value("P1")}, {"idiom", Value("POR")}, {"descr", Value("Camisa")}});
  insert("cadprodescricao", {{"refer", Value("P1")}, {"idiom", Value("ENG")}, {"descr", Value("Shirt")}});
  // P10 is here to catch matching by prefix: P1 must not land on it, just as P must not land on
  // P1.
  insert("cadprodescricao", {{"refer", Value("P10")}, {"idiom", Value("ENG")}, {"descr", Value("Trousers")}});
  insert("cadprovdescricao", {{"vr", Value("01")}, {"idiom", Value("ENG")}, {"descr", Value("Blue")}});
  insert("cadprovdescricao", {{"vr", Value("02")}, {"idiom", Value("ENG")}, {"descr", Value("Red")}});
  if (local()) {  // the host keeps the description tables open
    open_as_host("cadprodescricao");
    open_as_host("cadprovdescricao");
  }
  // Work area 15 serves as a marker: each look-up must leave it selected, even one that fails.
  ASSERT_TRUE(data().select(15).ok());
  // A null descr marks a pair with no row. The pair with trailing blanks must find the same row as
  // the trimmed one.
  struct { const char* refer; const char* idioma; const char* descr; } cases[] = {
      {"P1", "ENG", "Shirt"}, {"P1", "POR", "Camisa"}, {"P10", "ENG", "Trousers"}, {"P1 ", "ENG ", "Shirt"},
      {"P1", "ESP", nullptr}, {"P", "ENG", nullptr}};
  for (const auto& c : cases) {
    ASSERT_TRUE(library::descricaoProduto(session(), c.refer, c.idioma)) << c.refer << c.idioma;
    tables::Table* t = cursor("cadprodescricao");
    ASSERT_TRUE(t);
    if (c.descr) {
      ASSERT_FALSE(t->eof()) << c.refer << c.idioma;
      EXPECT_EQ(field("cadprodescricao", "descr"), Value(c.descr)) << c.refer << c.idioma;
    } else {
      EXPECT_TRUE(t->eof()) << c.refer << c.idioma;
    }
    EXPECT_EQ(data().selected(), 15);
  }
  // Asking for 02 and then 01 makes the cursor move back, so an answer left over from the previous
  // call would show.
  ASSERT_TRUE(library::descricaoVariacao(session(), "02", "ENG"));
  EXPECT_EQ(field("cadproVDescricao", "descr"), Value("Red"));
  ASSERT_TRUE(library::descricaoVariacao(session(), "01", "ENG"));
  EXPECT_EQ(field("cadproVDescricao", "descr"), Value("Blue"));
  EXPECT_EQ(data().selected(), 15);
  // Neither the rows found nor the ones not found may have put a message before the user.
  EXPECT_TRUE(shown().empty());
  // Without the table the look-up fails and says why.
  if (local()) data().close("cadprodescricao");
  else run("DROP TABLE cadprodescricao");
  EXPECT_FALSE(library::descricaoProduto(session(), "P1", "ENG"));
  // Exactly one message, so the failure is not reported twice.
  EXPECT_EQ(shown().size(), 1u);
  EXPECT_EQ(data().selected(), 15);
}

// The routine works on the selected work area: the fields of the item's cursor decide whether the
// text comes from the item itself, from cadpro or from cadmat.
TEST_P(Produtos, TheDescriptionPrintedForAnItem) {
  insert("cadpro", {{"refer", Value("P1")}, {"descr", Value("Camisa do cadastro")}});
  insert("cadmat", {{"mater", Value("M1")}, {"descr", Value("Tecido")}});
  open_as_host("cadpro");
  open_as_host("cadmat");
  // The fallback reads the current rows, so both tables are placed on their single row first.
  ASSERT_TRUE(cursor("cadpro")->go_top().ok());
  ASSERT_TRUE(cursor("cadmat")->go_top().ok());
  // Selecting area 0 takes a free area, so each item becomes the selected cursor without replacing
  // the one before. A failed ASSERT leaves only this lambda; the test body goes on.
  auto item = [&](const char* alias, const std::string& campos, std::vector<Value> linha) {
    ASSERT_TRUE(data().select(0).ok());
    auto t = data().create_cursor(alias, *tables::parse_field_list(campos));
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->append(linha).ok());
  };
  item("PROPRIA", "refer C(14), descrprodu C(40)", {Value("P1"), Value("Camisa vendida")});
  EXPECT_EQ(text::rtrim(library::descricaoImpressao(session())), "Camisa vendida");
  // A descrprodu of blanks counts as empty, and the text comes from cadpro.
  item("VAZIA", "refer C(14), descrprodu C(40)", {Value("P1"), Value("  ")});
  EXPECT_EQ(text::rtrim(library::descricaoImpressao(session())), "Camisa do cadastro");
  // The descrprodu field may be missing altogether, with the same result as a blank one.
  item("SEMCAMPO", "refer C(14), qtd N(5)", {Value("P1"), Value(1)});
  EXPECT_EQ(text::rtrim(library::descricaoImpressao(session())), "Camisa do cadastro");
  // With mater and no refer the text comes from cadmat, even though the item's own descrprodu is
  // filled; "nunca" must not appear.
  item("INSUMO", "mater C(14), descrprodu C(40)", {Value("M1"), Value("nunca")});
  EXPECT_EQ(text::rtrim(library::descricaoImpressao(session())), "Tecido");
  item("REFERNUMERO", "refer N(5), descrprodu C(40)", {Value(1), Value("nunca")});  // not a product item
  EXPECT_EQ(text::rtrim(library::descricaoImpressao(session())), "Tecido");
}

TEST_P(Produtos, TheConditionsThatHideWhatTheUserMayNotSee) {
  set("psListaCentro_ac", Value(""));
  set("psListaEmpresa_ac", Value(""));
  const std::string lista = "('002','003')";
  // An empty list gives no condition. Without a field name the first three characters of empre are
  // compared; a named field is compared whole. The connective is put between blanks as it comes,
  // so an empty one leaves two blanks before "not".
  struct { const char* centros; const char* conectivo; const char* cursor; const char* campo; std::string esperado; }
  centros[] = {
      {"", "AND", "mv", "", ""},
      {"('002','003')", "AND", "", "", " AND not " + tres_primeiros("empre") + " in " + lista},
      {"('002','003')", "AND", "mv", "", " AND not " + tres_primeiros("mv.empre") + " in " + lista},
      {"('002','003')", "OR", "mv", "centr", " OR not mv.centr in " + lista},
      {"('002','003')", "", "", "centr", "  not centr in " + lista},
  };
  for (const auto& c : centros) {
    set("psListaCentro_ac", Value(c.centros));
    EXPECT_EQ(library::filtroCentro(session(), c.conectivo, c.cursor, c.campo), c.esperado) << c.cursor << c.campo;
  }
  // Two independent parts: the company list, and naoexibeps, which is added for mv, movite, movto,
  // Cr and ctarec but not for cadpro or without a cursor. The cursor name is trimmed and keeps its
  // case, as " MOVITE " shows.
  struct { const char* empresas; const char* conectivo; const char* cursor; const char* campo; std::string esperado; }
  empresas[] = {
      {"", "AND", "mv", "", " AND " + logico_falso("mv.naoexibeps")},
      {"", "AND", "cadpro", "", ""},
      {"", "AND", "", "", ""},
      {"", "OR", " MOVITE ", "", " OR " + logico_falso("MOVITE.naoexibeps")},
      {"('002','003')", "AND", "movto", "", " AND not movto.empre in " + lista + " AND " + logico_falso("movto.naoexibeps")},
      {"('002','003')", "AND", "Cr", "emprec", " AND not Cr.emprec in " + lista + " AND " + logico_falso("Cr.naoexibeps")},
      {"('002','003')", "AND", "cadpro", "", " AND not cadpro.empre in " + lista},
      {"('002','003')", "AND", "", "", " AND not empre in " + lista},
      {"('002','003')", "AND", "ctarec", "", " AND not ctarec.empre in " + lista + " AND " + logico_falso("ctarec.naoexibeps")},
  };
  for (const auto& c : empresas) {
    set("psListaEmpresa_ac", Value(c.empresas));
    EXPECT_EQ(library::filtroEmpresa(session(), c.conectivo, c.cursor, c.campo), c.esperado) << c.cursor << c.campo;
  }
  // While a maintenance window of the e-invoice searches is open, hidden rows are shown.
  for (const char* janela : {"form_pesquisa2nfcemanutencaopes01", "form_pesquisa2nfemanutencaopes02"}) {
    // The private variable belongs to this level, which ends with each pass of the loop; otherwise
    // the window would still seem open in the checks that follow.
    auto nivel = session().variables().enter();
    session().variables().declare_private(janela);
    set(janela, Value(platform::ObjectRef(std::make_shared<platform::DynamicObject>("Form"))));
    set("psListaEmpresa_ac", Value(""));
    EXPECT_EQ(library::filtroEmpresa(session(), "AND", "mv", ""), "") << janela;
    set("psListaEmpresa_ac", Value(lista));
    // An open window lifts only the naoexibeps part; the company list still applies.
    EXPECT_EQ(library::filtroEmpresa(session(), "AND", "mv", ""), " AND not mv.empre in " + lista) << janela;
  }
  EXPECT_EQ(library::filtroEmpresa(session(), "AND", "mv", ""),
            " AND not mv.empre in " + lista + " AND " + logico_falso("mv.naoexibeps"));
  // The host's command builder speaks for its back end.
  set("psListaEmpresa_ac", Value(""));
  set("poComandoBD", Value(session().classes().create(session(), "f_comandoBDPostgreSQL")));
  // The expected text is written out for PostgreSQL on purpose: poComandoBD decides the dialect
  // even when the test runs on SQLite or LTB.
  EXPECT_EQ(library::filtroEmpresa(session(), "AND", "mv", ""), " AND mv.naoexibeps = FALSE");
  set("psListaCentro_ac", Value(lista));
  EXPECT_EQ(library::filtroCentro(session(), "AND", "", ""), " AND not LEFT(empre, 3) in " + lista);
}

// The conditions read as the back end's SQL and keep exactly the rows the user may see.
TEST_P(Produtos, TheConditionsRunOnTheBackEnd) {
  // Companies and hidden flags are mixed so that each condition removes a different set of rows,
  // and the letters left tell which one acted.
  struct { const char* refer; const char* empre; bool oculto; } linhas[] = {
      {"A", "001", false}, {"B", "002", false}, {"C", "001", true}, {"D", "004", false}, {"E", "003", true}};
  for (const auto& l : linhas)
    insert("movite", {{"refer", Value(l.refer)}, {"empre", Value(l.empre)}, {"naoexibeps", Value(l.oculto)}});
  auto refers = [&](const std::string& condicao) {
    auto c = connect();
    // The conditions begin with their connective, so "1 = 1" gives the first AND something to
    // follow. The alias mv must match the cursor name passed to the filters.
    std::string comando = "SELECT mv.refer FROM movite mv WHERE 1 = 1" + condicao + " ORDER BY mv.refer";
    EXPECT_TRUE(c->executa(session(), comando, "VISTOS")) << comando << "\n" << c->excessao()->Message;
    std::string out;
    tables::Table* t = cursor("VISTOS");
    // A text that no case expects makes a failed query fail the comparison instead of reading
    // through a null cursor.
    if (!t) return std::string("(sem resultado)");
    for ((void)t->go_top(); !t->eof(); (void)t->skip(1)) out += text::rtrim(t->get("refer")->text_or());
    return out;
  };
  set("psListaEmpresa_ac", Value("('002','003')"));
  set("psListaCentro_ac", Value("('004')"));
  // The list removes B and E, the hidden flag removes C and E, and A and D remain.
  EXPECT_EQ(refers(library::filtroEmpresa(session(), "AND", "mv", "")), "AD");
  // Each condition brings its own connective, so they can be joined as they are. D goes too, since
  // its empre 004 is in the centre list.
  EXPECT_EQ(refers(library::filtroEmpresa(session(), "AND", "mv", "") + library::filtroCentro(session(), "AND", "mv", "")),
            "A");
  set("psListaEmpresa_ac", Value(""));
  // With no company list only the hidden C and E are left out.
  EXPECT_EQ(refers(library::filtroEmpresa(session(), "AND", "mv", "")), "ABD");
}

// Follows one conversion from refusal through the question to the write, then a second run and a
// failure, comparing cadpro after the steps that must leave it alone.
TEST_P(Produtos, OnlyAPrivilegedUserConvertsRawMaterialsIntoProducts) {
  insert("cadpro", {{"refer", Value("M2")}, {"vr", Value("01")}, {"tp", Value("")}, {"descr", Value("Ja produto")},
                    {"unid", Value("")}, {"prent", Value(5)}});
  // One new material, one whose code and variation are already a product, one with that same code
  // but another variation, and one without a code.
  struct { const char* mater; const char* vr; const char* descr; double precu; } materiais[] = {
      {"M1", "", "Linha", 1.5}, {"M2", "01", "Botao azul", 0.25}, {"M2", "02", "Botao verde", 0.3}, {"", "", "Sem codigo", 9}};
  for (const auto& m : materiais)
    insert("cadmat", {{"mater", Value(m.mater)}, {"vr", Value(m.vr)}, {"tp", Value("")}, {"descr", Value(m.descr)},
                      {"unid", Value("UN")}, {"precu", Value(m.precu)}});
  const std::vector<std::string> antes = produtos();
  ASSERT_EQ(antes.size(), 1u);
  const std::string recusa = "i||Usuário sem permissão para executar esta rotina.";
  const std::string pergunta =
      "?||Esta rotina converte os Registros das Tabelas de Insumo para as Tabelas de Produto.Deseja continuar?";

  // No marker set: nobody is privileged.
  set("pUsuario", Value("#MARIA"));
  library::converteInsumoParaProduto(session());
  EXPECT_EQ(shown(), std::vector<std::string>{recusa});
  session().settings().set("negocio", "marcadorUsuarioPrivilegiado", "#");
  // The marker must be the very first character: a leading blank, a marker at the end or an empty
  // user is refused. The refusal is the only message, so the question is never reached.
  for (const char* usuario : {"MARIA", " #MARIA", "MARIA#", ""}) {
    set("pUsuario", Value(usuario));
    library::converteInsumoParaProduto(session());
    EXPECT_EQ(shown(), std::vector<std::string>{recusa}) << usuario;
  }
  EXPECT_EQ(produtos(), antes);

  set("pUsuario", Value("#MARIA"));
  // The answer is queued before the call, because the routine asks while it runs.
  ui().answer(platform::ui::Answer::No);
  library::converteInsumoParaProduto(session());
  EXPECT_EQ(shown(), std::vector<std::string>{pergunta});
  EXPECT_EQ(produtos(), antes);

  ui().answer(platform::ui::Answer::Yes);
  library::converteInsumoParaProduto(session());
  EXPECT_EQ(shown(), (std::vector<std::string>{pergunta, "i||Fim do processamento."}));
  // The price comes from precu, so M1 gets 1.50. M2/01 keeps its own description, empty unit and
  // 5.00 instead of taking "Botao azul" and 0.25, and the material without a code is left out.
  const std::vector<std::string> vistos{"M1///Linha/UN/1.50", "M2/01//Ja produto//5.00", "M2/02//Botao verde/UN/0.30"};
  EXPECT_EQ(produtos(), vistos);
  // Run again: what is already a product is not added twice.
  ui().answer(platform::ui::Answer::Yes);
  library::converteInsumoParaProduto(session());
  EXPECT_EQ(produtos(), vistos);
  // Discards the messages of the second run, so the count below covers the failing run alone.
  shown();

  // A failure is shown as the component's exception, and no end message follows.
  if (local()) std::filesystem::remove(test().folder / "cadmat.dbf");
  else run("DROP TABLE cadmat");
  ui().answer(platform::ui::Answer::Yes);
  library::converteInsumoParaProduto(session());
  auto vistas = shown();
  // The question is still asked first; the failure shows up only once the user has agreed.
  ASSERT_EQ(vistas.size(), 2u);
  EXPECT_EQ(vistas[0], pergunta);
  EXPECT_NE(vistas[1], "i||Fim do processamento.");
  // The failed run must leave the products as they were.
  EXPECT_EQ(produtos(), vistos);
}

// The printed back end name becomes part of each test's name. GoogleTest requires these names to
// be unique and made of letters, digits or underscores, so a new back end must print that way.
INSTANTIATE_TEST_SUITE_P(AllBackEnds, Produtos, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return PrintToString(info.param); });

}  // namespace
}  // namespace keldora::testing
