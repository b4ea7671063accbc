// The sales-estimates annex on every back end: D1, D2, D3 and D9 field by field for estimates
// settled and not settled, with and without items, and the marker where a row was altered.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/criptografia/f_criptografia.h"
#include "helpers/run_program.h"
#include "library/fiscal/annex_test_support.h"
#include "library/fiscal/anexos.h"
#include "library/fiscal/register.h"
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
using platform::Value;
namespace fs = std::filesystem;

namespace {

// The fixture's rows cover a settled estimate with two items, an open one without items, and three
// that must be left out. All the hashes match until a test alters a row.
class AnexoDav : public keldora::testing::SignedAnnexTest {
 protected:
  // The routines read the sales documents through the connection: on the server, like the rest.
  bool local(const keldora::testing::SuiteTable& t) const override {
    // movto is local on LTB alone and on the server otherwise; the other tables follow the base
    // class.
    if (t.name == "movto") return GetParam() == keldora::testing::BackEnd::LTB;
    return SignedAnnexTest::local(t);
  }

  void SetUp() override {
    SignedAnnexTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    prepara_assinatura();
    if (HasFatalFailure()) return;
    set("pPastaInicial", Value(session().paths().current()));
    set("pEmpresa", Value(" 001 "));
    set("pUsuario", Value("CAIXA"));
    library::register_fiscal(session());
    // The suite's hashes of estimate headers and items, recomputed from their columns.
    session().settings().set("tabelaPafEcf", "tmpmovtoorcecf", "TRIM(tmpmovtoorcecf.razao) || 'h'");
    // The stored hashes follow these expressions: the item 'QUEIJO MINAS' carries 'QUEIJO MINASi',
    // and a header with an empty name carries just 'h'. Here they come from the settings, not from
    // poTabelaPafEcf.
    session().settings().set("tabelaPafEcf", "tmpmoviteorcecf", "TRIM(TmpMoviteOrcEcf.descr) || 'i'");

    // The blanks around the municipal registration must go while its hyphen stays. pEmpresa also
    // has blanks around 001, yet the estimates of '001' must be found.
    run("INSERT INTO cadusu (empre, razao, cgc, inscr, inscrmunic) VALUES "
        "('001', 'LOJA ABC', '11222333000181', '110.042.490.114', '  1234567-8  ')");
    auto c = connect();
    ASSERT_TRUE(c->executa(session(), "SELECT * FROM cadusu", "cadUsu"));
    set("ldDia1", Value(*platform::Date::from_ymd(2026, 12, 1)));
    set("ldDia2", Value(*platform::Date::from_ymd(2026, 12, 2)));
    set("ldFora", Value(*platform::Date::from_ymd(2026, 11, 30)));
    set("lbSim", Value(true));
    set("lbNao", Value(false));
    // Settled by receipt 4321 on till 12, with two items (one cancelled); the printer is known.
    run("INSERT INTO tmpmovtoorcecf (orige, empre, docum, sequed, dtemi, cupomecf, ccf, cnpj, razao, caixa, dinhe, "
        "chequ, carta, credi, prevenda, hash) VALUES ('LJ1', '001', 1, 77, ?ldDia1, 4321, 9, '111.444.777-35', "
        "'MARIA DA SILVA', '12', 10.5, 0, 5.25, 0, 0, 'MARIA DA SILVAh')");
    run("INSERT INTO movto (empre, orige, docum, cupom, numerserie) VALUES ('001', 'LJ1', 1, 4321, 'BE0123')");
    run("INSERT INTO cadecf (empre, numerserie, marcaecf, modelecf) VALUES ('001', 'BE0123', 2, 'MP-4000 TH FI')");
    // Of the two items, QUEIJO alone has a product row; PAO is written without one.
    run("INSERT INTO cadpro (refer, vr, tp, descr, unid, decim) VALUES ('QUEIJO', '01', '1', 'QUEIJO', 'KG', 2)");
    run("INSERT INTO tmpmoviteorcecf (orige, empre, docum, dtemi, item, refer, vr, tp, aliqu, descr, qtdven_s, "
        "qtdven_d, unid, preco, desco, cance, hash) VALUES ('LJ1', '001', 1, ?ldDia1, 1, 'QUEIJO', '01', '1', 18, "
        "'QUEIJO MINAS', 1.5, 0, 'KG', 10.5, 0.5, ?lbNao, 'QUEIJO MINASi')");
    // A cancelled item is still written and counted. Its record differs by the "S" in position
    // 194.
    run("INSERT INTO tmpmoviteorcecf (orige, empre, docum, dtemi, item, refer, vr, tp, aliqu, descr, qtdven_s, "
        "qtdven_d, unid, preco, desco, cance, hash) VALUES ('LJ1', '001', 1, ?ldDia1, 2, 'PAO', '', '', 7, "
        "'PAO DE SAL', 2, 0, 'UN', 0.38, 0, ?lbSim, 'PAO DE SALi')");
    // Not settled, without buyer or items.
    run("INSERT INTO tmpmovtoorcecf (orige, empre, docum, sequed, dtemi, cupomecf, ccf, cnpj, razao, caixa, dinhe, "
        "chequ, carta, credi, prevenda, hash) VALUES ('LJ1', '001', 2, 78, ?ldDia2, 0, 0, '', '', '', 3, 0, 0, 0, 0, "
        "'h')");
    // Out of the period, a pre-sale, and another company: none is written.
    run("INSERT INTO tmpmovtoorcecf (orige, empre, docum, sequed, dtemi, prevenda, hash) VALUES "
        "('LJ1', '001', 3, 79, ?ldFora, 0, 'h'), ('LJ1', '001', 4, 80, ?ldDia1, 1, 'h'), "
        "('LJ1', '002', 5, 81, ?ldDia1, 0, 'h')");
  }

  // Answers the period dialog with 1 to 2 December, generates, checks the signature and returns
  // the records without the EAD line. Both ends of the period count, since each settled or open
  // estimate falls on one of them.
  std::vector<std::string> gera() {
    test().ui().choose_period_answer(
        platform::ui::Period{*platform::Date::from_ymd(2026, 12, 1), *platform::Date::from_ymd(2026, 12, 2), {}});
    EXPECT_TRUE(library::fiscal::geraAnexoIII(session()).is_null());
    const fs::path arquivo = test().folder / "Paf-ecf" / "AnexoIII.TXT";
    const std::string conteudo = read_file(arquivo);
    auto l = linhas(conteudo);
    EXPECT_FALSE(l.empty());
    if (l.empty()) return l;
    // The EAD line verifies with the library's public key.
    std::string assinatura;
    // Digit pairs from the fourth character on become the bytes of the signature.
    for (std::size_t i = 3; i + 1 < l.back().size(); i += 2)
      assinatura += static_cast<char>(std::stoi(l.back().substr(i, 2), nullptr, 16));
    // The signed part ends just before the EAD line; the 2 is that line's CR LF.
    keldora::testing::write_file(chaves / "dados", conteudo.substr(0, conteudo.size() - l.back().size() - 2));
    keldora::testing::write_file(chaves / "sig", assinatura);
    EXPECT_EQ(run_program({"openssl", "dgst", "-md5", "-verify", publica.string(), "-signature",
                           (chaves / "sig").string(), (chaves / "dados").string()}),
              0);
    l.pop_back();
    return l;
  }
};

}  // namespace

TEST_P(AnexoDav, EstimatesAndTheirItemsFieldByField) {
  auto l = gera();
  ASSERT_EQ(l.size(), 6u);  // D1, two D2, two D3, D9
  // The closing record has 2 + 14 + 14 + 6 + 6 = 42 characters.
  const std::vector<std::size_t> tamanhos = {94, 218, 218, 196, 196, 42};
  for (std::size_t i = 0; i < l.size(); ++i) EXPECT_EQ(l[i].size(), tamanhos[i]) << i;
  confere(l[0], {{1, 2, "D1"}, {3, 14, "11222333000181"}, {17, 14, pad("110042490114", 14)},
                 {31, 14, pad("1234567-8", 14)}, {45, 50, pad("LOJA ABC", 50)}}, "D1");
  // Positions 17 to 84 stay blank even though the receipt's printer is in cadecf. The total is the
  // sum of the payments, 10.50 + 5.25 = 15.75, not of the items, and the buyer's eleven digits are
  // filled with zeros on the left to fourteen.
  confere(l[1], {{1, 2, "D2"}, {3, 14, "11222333000181"}, {17, 20, pad("", 20)}, {37, 1, " "}, {38, 7, pad("", 7)},
                 {45, 20, pad("", 20)}, {65, 20, pad("", 20)}, {85, 9, "000000000"}, {94, 13, "0000000000077"},
                 {107, 8, "20261201"}, {115, 30, pad("ORCAMENTO", 30)}, {145, 8, "00001575"}, {153, 9, "000004321"},
                 {162, 3, "012"}, {165, 40, pad("MARIA DA SILVA", 40)}, {205, 14, "00011144477735"}}, "D2 settled");
  // With nothing stored, the numeric fields become zeros, the buyer's document among them, and the
  // name becomes blanks.
  confere(l[2], {{94, 13, "0000000000078"}, {107, 8, "20261202"}, {145, 8, "00000300"}, {153, 9, "000000000"},
                 {162, 3, "000"}, {165, 40, pad("", 40)}, {205, 14, std::string(14, '0')}}, "D2 open");
  // The discount comes off the unit price: 1.5 x (10.50 - 0.50) = 15.00. The quantity has three
  // decimals, so 1.5 is 0001500, and the 3 in position 195 agrees with that.
  confere(l[3], {{1, 2, "D3"}, {3, 13, "0000000000077"}, {16, 8, "20261201"}, {24, 3, "001"},
                 {27, 14, pad("QUEIJO", 14)}, {41, 100, pad("QUEIJO MINAS", 100)}, {141, 7, "0001500"},
                 {148, 3, "KG "}, {151, 8, "00001050"}, {159, 8, "00000050"}, {167, 8, "00000000"},
                 {175, 14, "00000000001500"}, {189, 1, "T"}, {190, 4, "1800"}, {194, 1, "N"}, {195, 1, "3"},
                 {196, 1, "2"}}, "D3 by weight");
  // Sold by unit, the quantity 2 is written whole, with 0 in position 195. The total stays 2 x
  // 0.38 = 0.76 despite the cancellation.
  confere(l[4], {{24, 3, "002"}, {141, 7, "0000002"}, {151, 8, "00000038"}, {175, 14, "00000000000076"},
                 {190, 4, "0700"}, {194, 1, "S"}, {195, 1, "0"}}, "D3 cancelled");
  // The last two groups count the D2 and the D3 records, two of each.
  EXPECT_EQ(l[5], "D9" "11222333000181" + pad("110042490114", 14) + "000002" "000002");
  for (const auto& linha : l) EXPECT_EQ(linha.find('?'), std::string::npos) << linha;
  EXPECT_EQ(test().ui().boxes().back().text,
            "Arquivo Gerado:\r\n => " + session().paths().current() + "Paf-ecf\\AnexoIII.TXT\r\n");
}

// Changes one header, one item and one count, so the three places for the mark can be told apart
// in a single file.
TEST_P(AnexoDav, AlteredRowsAndCountsAreMarked) {
  run("UPDATE tmpmovtoorcecf SET razao = 'JOANA DA SILVA' WHERE sequed = 77");
  run("UPDATE tmpmoviteorcecf SET descr = 'PAO DOCE' WHERE item = 2");
  // 2 inserted less 1 removed asks for one item where the table holds two, so the company's name
  // is marked.
  run("INSERT INTO pafecfcontrole (tabel, qtdinser, qtdexclu) VALUES ('tmpmoviteorcecf', 2, 1)");
  auto l = gera();
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0].substr(44, 50), "LOJA?ABC" + std::string(42, '?'));
  // On a header the mark goes in positions 65 to 84, which are otherwise blank, so the whole field
  // turns into "?".
  EXPECT_EQ(l[1].substr(64, 20), std::string(20, '?'));  // the altered header
  EXPECT_EQ(l[2].find('?'), std::string::npos);
  // This item's own hash still matches; the mark comes from the header it belongs to.
  EXPECT_EQ(l[3].substr(40, 100), "QUEIJO?MINAS" + std::string(88, '?'));  // its header was altered
  EXPECT_EQ(l[4].substr(40, 100), "PAO?DOCE" + std::string(92, '?'));
  EXPECT_EQ(l[5].find('?'), std::string::npos);
}

TEST_P(AnexoDav, ATotalThatDoesNotFitLeavesTheFileUnmade) {
  // In hundredths this is 100000000, nine digits for the eight of the total field.
  run("UPDATE tmpmovtoorcecf SET dinhe = 1000000 WHERE sequed = 78");
  // gera() is not used because it expects success and reads the file, which must not exist here.
  test().ui().choose_period_answer(
      platform::ui::Period{*platform::Date::from_ymd(2026, 12, 1), *platform::Date::from_ymd(2026, 12, 2), {}});
  EXPECT_EQ(library::fiscal::geraAnexoIII(session()), Value(false));
  EXPECT_FALSE(fs::exists(test().folder / "Paf-ecf" / "AnexoIII.TXT"));
  auto boxes = test().ui().boxes();
  ASSERT_EQ(boxes.size(), 2u);  // what did not fit, then the missing file; no closing report
  EXPECT_EQ(boxes[0].text, platform::text::lit("O valor 100000000 não cabe no campo total do registro D2."));
  EXPECT_NE(boxes[1].text.find("AnexoIII.TXT"), std::string::npos);
}

TEST_P(AnexoDav, CancellingThePeriodWritesNothing) {
  EXPECT_EQ(library::fiscal::geraAnexoIII(session()), Value(false));
  EXPECT_FALSE(fs::exists(test().folder / "Paf-ecf" / "AnexoIII.TXT"));
  EXPECT_TRUE(test().ui().boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(TresBancos, AnexoDav, ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return keldora::testing::PrintToString(info.param); });
