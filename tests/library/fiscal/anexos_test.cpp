// The product-table annexes on every back end: the records field by field for a fixture company
// and products, the tamper marker where a row was changed behind its hash or a row count
// disagrees, and each file's signature checked by the OpenSSL tool with the library's public key.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/criptografia/f_criptografia.h"
#include "helpers/run_program.h"
#include "library/fiscal/annex_test_support.h"
#include "library/fiscal/anexos.h"
#include "library/fiscal/comum.h"
#include "library/fiscal/controle.h"
#include "library/fiscal/register.h"
#include "platform/mem/mem.h"
#include "platform/text/text.h"
#include "support/suite_tables.h"

using namespace keldora;
using keldora::testing::BackEnd;
using keldora::testing::confere;
using keldora::testing::Esperado;
using keldora::testing::linhas;
using keldora::testing::pad;
using keldora::testing::read_file;
using keldora::testing::run_program;
using keldora::testing::write_file;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// The digits are the same as in the fixture's company row, so this value can be compared directly
// with positions 3 to 16 of the records.
const std::string kCnpj = "11222333000181";
const std::string kIe = "110042490114";

// Each test starts with a signing session, one company that uses price tables 2 and 7, and three
// products whose stored hashes match. Tests then alter rows through run() and generate again.
class AnexosProdutos : public keldora::testing::SignedAnnexTest {
 protected:

  // An ASSERT in a called function returns from that function alone, so SetUp has to look at
  // HasFatalFailure itself, after the base set-up and again after the key is made, or it would
  // carry on without them.
  void SetUp() override {
    SignedAnnexTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    prepara_assinatura();
    if (HasFatalFailure()) return;
    set("pUsuario", Value("CAIXA"));
    set("pPastaInicial", Value(session().paths().current()));
    library::register_fiscal(session());

    // How the suite recomputes a product's hash, qualified by the table's name.
    auto descritor = std::make_shared<platform::DynamicObject>();
    // This must build the same text that produto() stores in the hash column, for example "A1-AGUA
    // MINERAL 500ML". If the two drift apart, untouched products come out marked as altered.
    descritor->add("hash", Value("TRIM(CadPro.refer) || '-' || TRIM(cadpro.descr)"));
    auto tabelas = std::make_shared<platform::DynamicObject>();
    tabelas->add("cadpro", Value(platform::ObjectRef(descritor)));
    set("poTabelaPafEcf", Value(platform::ObjectRef(tabelas)));

    set("lbSim", Value(true));
    set("lbNao", Value(false));
    // With optab2 and optab7 true and the other two false, two files are expected, for tables 2
    // and 7. A refbar of 0 goes with bar codes in the code field; a later test sets it to 1 to get
    // references.
    run("INSERT INTO cadusu (empre, razao, cgc, inscr, refbar, arred, optab1, optab2, optab3, optab7) VALUES "
        "('001', 'LOJA ABC', '11222333000181', '110.042.490.114', 0, 1, ?lbNao, ?lbSim, ?lbNao, ?lbSim)");
    produto("A1", "01", "1", "7891234567895", "AGUA MINERAL 500ML", "UN", "T", 18.5, 1, 1234.56, 7);
    // The rate is 17 but tribu is "F", and both annexes are expected to write 0000. The row shows
    // that a stored rate does not reach the record by itself.
    produto("B2", "02", "2", "7890000000017", "BISCOITO", "PC", "F", 17, 0, 0.29, 3.5);
    produto("vpresent", "", "", "", "VALE PRESENTE", "UN", "N", 0, 0, 50, 50);
    empresa();
  }

  // Inserts one product with a matching hash and an empty refab. The values pass through session
  // variables, which the statement names with a question mark, so each call overwrites those of
  // the call before.
  void produto(const std::string& refer, const std::string& vr, const std::string& tp, const std::string& barra,
               const std::string& descr, const std::string& unid, const std::string& tribu, double aliqu, int prote,
               double ptab2, double ptab7) {
    set("lsRefer", Value(refer));
    set("lsVr", Value(vr));
    set("lsTp", Value(tp));
    set("lsBarra", Value(barra));
    set("lsDescr", Value(descr));
    set("lsUnid", Value(unid));
    set("lsTribu", Value(tribu));
    set("lnAliqu", Value(aliqu));
    set("lnProte", Value(prote));
    set("lnPtab2", Value(ptab2));
    set("lnPtab7", Value(ptab7));
    set("lsHash", Value(refer + "-" + descr));
    run("INSERT INTO cadpro (refer, vr, tp, barra, refab, descr, unid, tribu, aliqu, prote, ptab2, ptab7, hash) VALUES "
        "(?lsRefer, ?lsVr, ?lsTp, ?lsBarra, '', ?lsDescr, ?lsUnid, ?lsTribu, ?lnAliqu, ?lnProte, ?lnPtab2, ?lnPtab7, "
        "?lsHash)");
  }

  // The company record, opened and positioned as the host keeps it.
  void empresa() {
    // The result stays open under the name cadUsu, where the annex routines find the company. A
    // test that updates cadusu calls this again, since the result already open was read before the
    // change.
    auto c = connect();
    ASSERT_TRUE(c->executa(session(), "SELECT * FROM cadusu", "cadUsu")) << c->excessao()->Message;
  }

  fs::path pasta_fiscal() { return test().folder / "Paf-ecf"; }

  // The file's lines; its last is the EAD record, checked with the OpenSSL tool.
  std::vector<std::string> assinado(const fs::path& arquivo) {
    // Read as raw bytes, because the signature covers the exact contents, line ends included.
    const std::string conteudo = read_file(arquivo);
    auto l = linhas(conteudo);
    EXPECT_FALSE(l.empty());
    // EXPECT does not stop the function, and back() on an empty vector is undefined, so an empty
    // file has to leave here.
    if (l.empty()) return l;
    const std::string ead = l.back();
    EXPECT_EQ(ead.substr(0, 3), "EAD") << arquivo;
    // The key has 1024 bits, so a signature is 128 bytes, written as 256 hexadecimal digits after
    // the three letters.
    EXPECT_EQ(ead.size(), 3u + 256u) << arquivo;
    std::string assinatura;
    // Two digits make one byte, so "0A" becomes the single byte 10. The i + 1 bound keeps a stray
    // last digit from being read as a pair.
    for (std::size_t i = 3; i + 1 < ead.size(); i += 2)
      assinatura += static_cast<char>(std::stoi(ead.substr(i, 2), nullptr, 16));
    // Both go in the keys' folder, so the tests that list the annex folders do not count them.
    const fs::path dados = chaves / "dados", sig = chaves / "sig";
    // The signed bytes are everything before the EAD line. The 2 is that line's own CR LF; the CR
    // LF that closes the record before it stays in the signed part.
    write_file(dados, conteudo.substr(0, conteudo.size() - ead.size() - 2));
    write_file(sig, assinatura);
    // The tool ends with 0 when the signature matches, so the exit code is the whole check.
    EXPECT_EQ(run_program({"openssl", "dgst", "-md5", "-verify", publica.string(), "-signature", sig.string(),
                           dados.string()}),
              0)
        << arquivo << " does not verify";
    // Callers get the data records without the signature, and the line counts they expect leave it
    // out.
    l.pop_back();
    return l;
  }

  // The texts come in the order shown, so comparing the whole vector also checks the order and
  // that there was no extra box. Boxes pile up until ui().clear().
  std::vector<std::string> caixas() {
    std::vector<std::string> t;
    for (const auto& b : test().ui().boxes()) t.push_back(b.text);
    return t;
  }
};

// The fields of an annex V product record, whose last one ends at 94 + 12 - 1 = 105, the width of
// the line. The code and description are padded here, but unid must come already filled to six
// characters.
std::vector<Esperado> p2_anexo_v(const std::string& codigo, const std::string& descr, const std::string& unid,
                                 const std::string& ippt, const std::string& tribu, const std::string& aliq,
                                 const std::string& preco) {
  return {{1, 2, "P2"}, {3, 14, kCnpj}, {17, 14, pad(codigo, 14)}, {31, 50, pad(descr, 50)}, {81, 6, unid},
          {87, 1, "A"}, {88, 1, ippt}, {89, 1, tribu}, {90, 4, aliq}, {94, 12, preco}};
}

}  // namespace

TEST_P(AnexosProdutos, AnnexVWritesOneSignedFilePerPriceTableInUse) {
  library::fiscal::geraAnexoV(session());
  const fs::path t2 = pasta_fiscal() / "AnexoV_Tabela_2.TXT", t7 = pasta_fiscal() / "AnexoV_Tabela_7.TXT";
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(pasta_fiscal())) nomes.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<std::string>{"AnexoV_Tabela_2.TXT", "AnexoV_Tabela_7.TXT"}));

  auto l = assinado(t2);
  ASSERT_EQ(l.size(), 4u);  // P1, two products (the gift voucher is left out), P9
  // The P1 record adds up to 2 + 14 + 14 + 14 + 50 = 94 characters.
  EXPECT_EQ(l[0].size(), 94u);
  confere(l[0], {{1, 2, "P1"}, {3, 14, kCnpj}, {17, 14, pad(kIe, 14)}, {31, 14, pad("", 14)}, {45, 50, pad("LOJA ABC", 50)}},
          "P1");
  EXPECT_EQ(l[1].size(), 105u);
  // Rates and prices are written in hundredths without a separator: 18.5 becomes 1850 and 1234.56
  // becomes 123456, filled with zeros to twelve digits.
  confere(l[1], p2_anexo_v("7891234567895", "AGUA MINERAL 500ML", "UN    ", "P", "T", "1850", "000000123456"), "P2 A1");
  // The price 0.29 is a rounding case: as a double, 0.29 * 100 falls just under 29, so cutting off
  // the fraction would write 28.
  confere(l[2], p2_anexo_v("7890000000017", "BISCOITO", "PC    ", "T", "F", "0000", "000000000029"), "P2 B2");
  // The closing record ends with the number of P2 records in six digits, here 2.
  EXPECT_EQ(l[3], "P9" + kCnpj + pad(kIe, 14) + "000002");

  auto l7 = assinado(t7);
  ASSERT_EQ(l7.size(), 4u);
  // Index 93 is position 94, the price. The second file takes ptab7, so 7 becomes 700 and 3.5
  // becomes 350.
  EXPECT_EQ(l7[1].substr(93, 12), "000000000700");
  EXPECT_EQ(l7[2].substr(93, 12), "000000000350");

  const std::string pasta = session().paths().current() + "Paf-ecf\\";
  // One box closes the run and lists both files in table order, with backslashes in the path.
  EXPECT_EQ(caixas(), (std::vector<std::string>{"Arquivos Gerados:\r\n => " + pasta + "AnexoV_Tabela_2.TXT\r\n => " +
                                                pasta + "AnexoV_Tabela_7.TXT\r\n"}));
}

// Three runs over the same data: untouched, with one product altered, and then also with a row
// count that disagrees. The altered product is not restored, so its mark is expected again in the
// third run.
TEST_P(AnexosProdutos, TheMarkerShowsWhereARowWasChangedBehindItsHashOrACountDisagrees) {
  // Nothing changed: no "?" anywhere.
  library::fiscal::geraAnexoV(session());
  for (const auto& linha : assinado(pasta_fiscal() / "AnexoV_Tabela_2.TXT"))
    EXPECT_EQ(linha.find('?'), std::string::npos) << linha;

  // A product changed outside the suite marks its own unit field only.
  run("UPDATE cadpro SET descr = 'BISCOITO RECHEADO' WHERE refer = 'B2'");
  // Control rows that agree mark nothing.
  run("INSERT INTO pafecfcontrole (tabel, qtdinser, qtdexclu) VALUES ('cadpro', 4, 1)");
  // The control row gives 4 inserted less 1 removed, which is 3, the number of products in the
  // table with the gift voucher included.
  library::fiscal::geraAnexoV(session());
  auto l = assinado(pasta_fiscal() / "AnexoV_Tabela_2.TXT");
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0].substr(44, 50), pad("LOJA ABC", 50));
  EXPECT_EQ(l[1].find('?'), std::string::npos);
  EXPECT_EQ(l[2].substr(80, 6), "PC????");
  EXPECT_EQ(l[2].substr(30, 50), pad("BISCOITO RECHEADO", 50));
  EXPECT_EQ(l[3].find('?'), std::string::npos);

  // A rate row removed behind the suite's back marks the legal name in every file.
  run("INSERT INTO pafecfcontrole (tabel, qtdinser, qtdexclu) VALUES ('cadproAliquota', 3, 0)");
  // True means the count disagrees. The control row asks for 3 - 0 = 3 rows, which the table does
  // not hold.
  EXPECT_TRUE(library::fiscal::PafEcfInclusaoExclusao(session(), "cadproAliquota"));
  EXPECT_FALSE(library::fiscal::PafEcfInclusaoExclusao(session(), "cadpro"));
  EXPECT_FALSE(library::fiscal::PafEcfInclusaoExclusao(session(), "movite"));  // no control row: passes
  library::fiscal::geraAnexoV(session());
  for (const char* nome : {"AnexoV_Tabela_2.TXT", "AnexoV_Tabela_7.TXT"}) {
    auto m = assinado(pasta_fiscal() / nome);
    ASSERT_EQ(m.size(), 4u);
    // The blank inside the name is replaced as well as the 42 that fill the field, hence
    // "LOJA?ABC" and 8 + 42 = 50 characters.
    EXPECT_EQ(m[0].substr(44, 50), "LOJA?ABC" + std::string(42, '?')) << nome;
    EXPECT_EQ(m[0].substr(0, 44).find('?'), std::string::npos) << nome;
    EXPECT_EQ(m[1].find('?'), std::string::npos) << nome;
    EXPECT_EQ(m[2].substr(80, 6), "PC????") << nome;
    EXPECT_EQ(m[3].find('?'), std::string::npos) << nome;
  }
}

// Two failures with opposite results: a query that fails leaves the earlier files as they were,
// while a value too wide for its field removes them.
TEST_P(AnexosProdutos, AValueThatDoesNotFitOrAFailedQueryLeavesNoFileHalfMade) {
  library::fiscal::geraAnexoV(session());
  const fs::path t2 = pasta_fiscal() / "AnexoV_Tabela_2.TXT", t7 = pasta_fiscal() / "AnexoV_Tabela_7.TXT";
  const std::string antes = read_file(t2);
  test().ui().clear();

  // A query that fails shows the failure and keeps the files made before, untouched.
  auto descritor = std::make_shared<platform::DynamicObject>();
  // The function does not exist, so the statement itself fails before a product can be written.
  descritor->add("hash", Value("sem_tal_funcao(cadpro.refer)"));
  auto tabelas = std::make_shared<platform::DynamicObject>();
  tabelas->add("cadpro", Value(platform::ObjectRef(descritor)));
  set("poTabelaPafEcf", Value(platform::ObjectRef(tabelas)));
  library::fiscal::geraAnexoV(session());
  EXPECT_EQ(read_file(t2), antes);
  // The failure is the one message; no list of files follows it.
  EXPECT_EQ(test().ui().boxes().size(), 1u);
  test().ui().clear();

  // A rate too wide for its field: each file is refused in turn, said so, and not left behind.
  run("UPDATE cadpro SET aliqu = 150 WHERE refer = 'A1'");
  // The working expression has to return first, or the failed query would hide the rate that this
  // part is about.
  auto certo = std::make_shared<platform::DynamicObject>();
  certo->add("hash", Value("TRIM(CadPro.refer) || '-' || TRIM(cadpro.descr)"));
  tabelas = std::make_shared<platform::DynamicObject>();
  tabelas->add("cadpro", Value(platform::ObjectRef(certo)));
  set("poTabelaPafEcf", Value(platform::ObjectRef(tabelas)));
  library::fiscal::geraAnexoV(session());
  // The files of the first run were still there before this call, so their absence shows that they
  // were removed and not merely left unwritten.
  EXPECT_FALSE(fs::exists(t2));
  EXPECT_FALSE(fs::exists(t7));
  const std::string pasta = session().paths().current() + "Paf-ecf\\";
  // 150 in hundredths is 15000, five digits for a field of four. The escape \xE3 is a single byte
  // and ends at the "o", which is not a hexadecimal digit.
  const std::string estouro = "O valor 15000 n\xE3o cabe no campo aliquota do registro P2 do produto 7891234567895.";
  // The signature, asked for each file all the same, finds none.
  auto falta = [&](const char* nome) { return "Arquivo \"" + pasta + nome + "\" n\xE3o encontrado."; };
  // Each table gives two messages, the overflow and then the missing file. The second table is
  // tried although the first failed, and the closing box lists both as not made.
  EXPECT_EQ(caixas(), (std::vector<std::string>{estouro, falta("AnexoV_Tabela_2.TXT"), estouro, falta("AnexoV_Tabela_7.TXT"),
                                                "\r\nArquivos N\xE3o Gerados:\r\n => " + pasta + "AnexoV_Tabela_2.TXT\r\n => " +
                                                    pasta + "AnexoV_Tabela_7.TXT\r\n"}));
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(pasta_fiscal())) nomes.push_back(e.path().filename().string());
  // The streamed part runs when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(nomes.empty()) << nomes.front();
}

// The folder comes from a dialog, which the test answers beforehand with choose().
TEST_P(AnexosProdutos, AnnexIWritesFixedWidthLinesInTheChosenFolder) {
  test().ui().choose(test().folder.path().string());
  EXPECT_TRUE(library::fiscal::geraAnexoI(session()).is_null());
  auto l = assinado(test().folder / "AnexoI_Tabela_2.TXT");
  ASSERT_EQ(l.size(), 5u);  // the gift voucher is a product here
  EXPECT_EQ(l[0].size(), 94u);
  for (std::size_t i = 1; i < l.size(); ++i) EXPECT_EQ(l[i].size(), 126u) << i;
  // This layout lacks the two one-letter fields that annex V has after the unit, so the tax letter
  // sits at 87 and the price at 92. Blanks fill 104 to 126.
  confere(l[1], {{1, 2, "P2"}, {3, 14, kCnpj}, {17, 14, pad("7891234567895", 14)}, {31, 50, pad("AGUA MINERAL 500ML", 50)},
                 {81, 6, "UN    "}, {87, 1, "T"}, {88, 4, "1850"}, {92, 12, "000000123456"}, {104, 23, pad("", 23)}},
          "P2 A1");
  confere(l[2], {{87, 1, "F"}, {88, 4, "0000"}, {92, 12, "000000000029"}}, "P2 B2");
  confere(l[3], {{31, 50, pad("VALE PRESENTE", 50)}, {87, 1, "N"}, {88, 4, "0000"}}, "P2 vpresent");
  EXPECT_EQ(l[4], pad("P9" + kCnpj + pad(kIe, 14) + "000003", 126));
  EXPECT_TRUE(fs::exists(test().folder / "AnexoI_Tabela_7.TXT"));

  // Cancelling the folder choice writes nothing and shows nothing.
  test().ui().clear();
  // Removed so that finding the file again would mean the cancelled run had written it.
  fs::remove(test().folder / "AnexoI_Tabela_2.TXT");
  test().ui().choose(std::nullopt);
  // A cancelled choice returns null just as a finished run does, so the return value does not tell
  // them apart.
  EXPECT_TRUE(library::fiscal::geraAnexoI(session()).is_null());
  EXPECT_FALSE(fs::exists(test().folder / "AnexoI_Tabela_2.TXT"));
  EXPECT_TRUE(caixas().empty());
}

TEST_P(AnexosProdutos, AnnexIStopsAtTheFirstFileAValueDoesNotFit) {
  const fs::path t2 = test().folder / "AnexoI_Tabela_2.TXT", t7 = test().folder / "AnexoI_Tabela_7.TXT";
  // Old contents in both files make the outcomes distinguishable: removed for the table that
  // failed, byte for byte the same for the one not reached.
  write_file(t2, "antigo 2");
  write_file(t7, "antigo 7");
  run("UPDATE cadpro SET aliqu = 150 WHERE refer = 'A1'");
  test().ui().choose(test().folder.path().string());
  EXPECT_EQ(library::fiscal::geraAnexoI(session()), Value(false));
  // The first table's file is gone and said so; the later one is not reached, so it is kept.
  EXPECT_FALSE(fs::exists(t2));
  EXPECT_EQ(read_file(t7), "antigo 7");
  EXPECT_EQ(caixas(), (std::vector<std::string>{
                          "O valor 15000 n\xE3o cabe no campo aliquota do registro P2 do produto 7891234567895.",
                          "Arquivo n\xE3o encontrado: " + test().folder.path().string() + "\\AnexoI_Tabela_2.TXT"}));
  // Looks for .novo files, which must not stay in the folder after the refusal.
  std::vector<std::string> sobras;
  for (const auto& e : fs::directory_iterator(test().folder.path()))
    if (e.path().extension() == ".novo") sobras.push_back(e.path().filename().string());
  EXPECT_TRUE(sobras.empty()) << sobras.front();
}

TEST_P(AnexosProdutos, ReferenceCodesAndNoPriceTable) {
  run("UPDATE cadusu SET refbar = 1, optab2 = ?lbNao, optab7 = ?lbNao");
  // Without reopening the company, the routine would still see the options read in SetUp.
  empresa();
  library::fiscal::geraAnexoV(session());
  EXPECT_FALSE(fs::exists(pasta_fiscal() / "AnexoV_Tabela_2.TXT"));
  // With no table in use, the closing box is still shown, with an empty text.
  EXPECT_EQ(caixas(), std::vector<std::string>{""});

  // refbar is still 1 from the first update, so this file carries references in the code field.
  run("UPDATE cadusu SET optab2 = ?lbSim");
  empresa();
  library::fiscal::geraAnexoV(session());
  auto l = assinado(pasta_fiscal() / "AnexoV_Tabela_2.TXT");
  ASSERT_EQ(l.size(), 4u);
  // Reference, variation and type, each at its stored width: the reference fills the field.
  EXPECT_EQ(l[1].substr(16, 14), pad("A1", 14));
  EXPECT_EQ(l[2].substr(16, 14), pad("B2", 14));
}

TEST(CodigoProduto, TheSalesWindowsOptionChoosesTheCode) {
  keldora::testing::TestSession t;
  auto& s = t.session;
  using library::fiscal::RegraCodigo;
  // No company record and no option file: the bar code.
  EXPECT_EQ(library::fiscal::anexoCodigoProduto(s, ""), RegraCodigo::Barra);
  // The last case holds the text "2" instead of the number and still gives the bar code: the type
  // of the saved option counts as well as its value.
  struct Caso {
    Value opcao;
    RegraCodigo regra;
  } casos[] = {{Value(1), RegraCodigo::Barra}, {Value(2), RegraCodigo::ReferenciaFabricante},
               {Value("2"), RegraCodigo::Barra}};
  for (const auto& c : casos) {
    s.variables().assign("m_opcao", c.opcao);
    ASSERT_TRUE(platform::mem::save(s, "formSaiRom1Opcao.mem").ok());
    // The variable is released after it is saved, so the routine has to take the option from the
    // file. The next round overwrites that file.
    s.variables().release("m_opcao");
    EXPECT_EQ(library::fiscal::anexoCodigoProduto(s, "crs"), c.regra);
  }
  // The manufacturer's reference is used when filled, otherwise reference, variation and type
  // joined together.
  EXPECT_EQ(library::fiscal::expressaoCodigo(RegraCodigo::ReferenciaFabricante, "crs"),
            "IIF(EMPTY(crs.reFab),crs.refer+crs.vr+crs.tp,crs.reFab)");
  // A reFab of blanks counts as empty. The reference keeps its trailing blanks, so "R1  " + "01" +
  // "2" gives "R1  012".
  EXPECT_EQ(library::fiscal::codigoProduto(RegraCodigo::ReferenciaFabricante, "R1  ", "01", "2", "789", "  "), "R1  012");
  EXPECT_EQ(library::fiscal::codigoProduto(RegraCodigo::ReferenciaFabricante, "R1  ", "01", "2", "789", "FAB9"), "FAB9");
}

TEST(PrimeiraLinha, TheTextGoesInFrontOrTheFailureIsShown) {
  keldora::testing::TestSession t;
  write_file(t.folder / "a.txt", "P2\r\nP9\r\n");
  // The text goes in as given, so the caller supplies its CR LF. The bare name is found in the
  // session's folder.
  EXPECT_TRUE(library::fiscal::insereConteudoPrimeiraLinha(t.session, "P1\r\n", "a.txt"));
  EXPECT_EQ(read_file(t.folder / "a.txt"), "P1\r\nP2\r\nP9\r\n");
  // A missing file gives false and one message, and is not created.
  EXPECT_FALSE(library::fiscal::insereConteudoPrimeiraLinha(t.session, "P1\r\n", "naoHa.txt"));
  ASSERT_EQ(t.ui().boxes().size(), 1u);
  EXPECT_EQ(t.ui().boxes()[0].icon, platform::ui::Icon::Information);
  EXPECT_FALSE(fs::exists(t.folder / "naoHa.txt"));
}

TEST(Registro, EveryAnnexRoutineIsReachableByName) {
  keldora::testing::TestSession t;
  library::register_fiscal(t.session);
  t.session.routines().load_library("funcoesprincipal");
  for (const char* nome : {"geraAnexoI", "geraAnexoV", "PafEcfInclusaoExclusao", "anexoCodigoProduto",
                           "insereConteudoPrimeiraLinha"})
    EXPECT_NE(t.session.routines().find_in("funcoesprincipal", nome), nullptr) << nome;
  // Called by name, the rule comes back as text, not as the enumeration the C++ function returns.
  auto r = t.session.routines().call(t.session, "anexoCodigoProduto", {Value("")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->text_or(), "barra");
  // A number in place of the table's name is an error of the call, not a false result.
  auto errado = t.session.routines().call(t.session, "PafEcfInclusaoExclusao", {Value(1)});
  ASSERT_FALSE(errado.ok());
  EXPECT_EQ(errado.error().code, 11);
}

// What the product annexes leave: every message, and each file of the fiscal folder and of the
// annex I folder with its bytes.
struct Saida {
  std::vector<std::string> caixas;
  // Keyed by path, so the order in which the folder is listed does not affect the comparison.
  std::map<std::string, std::string> arquivos;
  bool operator==(const Saida&) const = default;
};

// Each case runs twice over the same rows, with one reader and with three, and has to leave the
// same files and messages.
TEST_P(AnexosProdutos, ReadInPartsTheFilesAndMessagesAreThoseOfOneReading) {
  // Enough products for the server's table to span several blocks, with gaps in their order.
  for (int n = 0; n < 400; ++n) {
    const std::string refer = "P" + std::to_string(n);
    // Multiples of 3 get "F" and the others "T", and the prices follow n, so a row lost or out of
    // place changes the file. P17 receives the bar code that B2 already has.
    produto(refer, "01", "1", std::to_string(7890000000000 + n), "PRODUTO " + std::to_string(n), "UN",
            n % 3 ? "T" : "F", 18, n % 2, n + 0.25, 2 * n + 0.5);
  }
  run("DELETE FROM cadpro WHERE refer IN ('P10', 'P11', 'P12', 'P200')");
  const fs::path anexoI = test().folder / "anexoI";
  // Runs both annexes from empty folders and collects what they leave, so two calls differ by the
  // number of readers alone.
  auto gera = [&](const char* leitores) {
    session().settings().set("banco", "leitores", leitores);
    // Seven is small against some 400 products, so a reading in parts has many joins where a row
    // could be lost or repeated.
    session().settings().set("banco", "linhasPorParte", "7");
    fs::remove_all(pasta_fiscal());
    fs::remove_all(anexoI);
    fs::create_directories(anexoI);
    test().ui().clear();
    library::fiscal::geraAnexoV(session());
    test().ui().choose(anexoI.string());
    library::fiscal::geraAnexoI(session());
    Saida s{caixas(), {}};
    for (const fs::path& pasta : {pasta_fiscal(), anexoI})
      if (fs::exists(pasta))
        for (const auto& e : fs::directory_iterator(pasta)) s.arquivos[e.path().string()] = read_file(e.path());
    return s;
  };
  // A failure on one row in the middle: division by zero on the server; SQLite's integer overflow.
  const std::string falha =
      GetParam() == BackEnd::PostgreSQL
          ? "TRIM(CadPro.refer) || CAST(1 / (CASE WHEN cadpro.refer = 'P250' THEN 0 ELSE 1 END) AS VARCHAR(1))"
          : "TRIM(CadPro.refer) || abs(CASE WHEN cadpro.refer = 'P250' THEN -9223372036854775807 - 1 ELSE 0 END)";
  // Replaces the whole table description, so the same helper sets the failing expression and later
  // puts the working one back.
  auto hash = [&](const std::string& expressao) {
    auto descritor = std::make_shared<platform::DynamicObject>();
    descritor->add("hash", Value(expressao));
    auto tabelas = std::make_shared<platform::DynamicObject>();
    tabelas->add("cadpro", Value(platform::ObjectRef(descritor)));
    set("poTabelaPafEcf", Value(platform::ObjectRef(tabelas)));
  };
  struct Caso {
    const char* nome;
    // The cases share one database, so desfaz must undo everything faz did, or the next case would
    // start from altered rows.
    std::function<void()> faz, desfaz;
    std::size_t feitos;  // files made
    bool so_sqlite = false;
  };
  // Four files are two per annex. The failing hash query leaves two, those of annex I, which is
  // made without the hash, while a rate that does not fit stops both annexes and leaves none.
  const std::vector<Caso> casos = {
      {"every product", [] {}, [] {}, 4},
      {"rows changed behind their hash and a count that disagrees",
       [&] {
         // The rows lie near the start, in the middle and near the end, so the marks fall in
         // different parts.
         run("UPDATE cadpro SET descr = 'MUDOU' WHERE refer IN ('P3', 'P150', 'P398')");
         run("INSERT INTO pafecfcontrole (tabel, qtdinser, qtdexclu) VALUES ('cadpro', 1, 0)");
       },
       [&] {
         // Rebuilds the description from the reference: 'P150' gives '150' and so 'PRODUTO 150',
         // which matches the stored hash again.
         run("UPDATE cadpro SET descr = 'PRODUTO ' || SUBSTR(refer, 2, 3) WHERE descr = 'MUDOU'");
         run("DELETE FROM pafecfcontrole");
       },
       4},
      {"a rate that does not fit, in the middle and near the end",
       [&] { run("UPDATE cadpro SET aliqu = 150 WHERE refer IN ('P250', 'P390')"); },
       [&] { run("UPDATE cadpro SET aliqu = 18 WHERE refer IN ('P250', 'P390')"); }, 0},
      {"a query that fails in the middle", [&] { hash(falha); },
       [&] { hash("TRIM(CadPro.refer) || '-' || TRIM(cadpro.descr)"); }, 2},
      // Only SQLite stores a price wider than its field; the reading stops at it.
      {"a price too wide for its field, in the middle",
       [&] { run("UPDATE cadpro SET ptab2 = 1e20 WHERE refer = 'P250'"); },
       [&] { run("UPDATE cadpro SET ptab2 = 250.25 WHERE refer = 'P250'"); }, 0, true},
  };
  for (const Caso& c : casos) {
    if (c.so_sqlite && GetParam() != BackEnd::SQLite) continue;
    c.faz();
    const Saida uma = gera("1");
    const Saida partes = gera("3");
    c.desfaz();
    EXPECT_EQ(partes.caixas, uma.caixas) << c.nome;
    // Compared through EXPECT_TRUE, a difference names the case without printing the contents of
    // the files.
    EXPECT_TRUE(partes.arquivos == uma.arquivos) << c.nome;
    // Annex V's two tables and annex I's two; a file not made is not left half made.
    EXPECT_EQ(uma.arquivos.size(), c.feitos) << c.nome;
  }
}

INSTANTIATE_TEST_SUITE_P(TresBancos, AnexosProdutos,
                         ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return keldora::testing::PrintToString(info.param); });
