// The stock annex on every back end: the reference moment of the day's first print, each
// product's stock from its movements up to that moment, and the marker on altered rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/criptografia/f_criptografia.h"
#include "helpers/run_program.h"
#include "library/fiscal/annex_test_support.h"
#include "library/fiscal/anexos.h"
#include "library/fiscal/impressora.h"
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

// Fixture that seeds one company, three products and the movements of ARROZ, then checks the annex
// from its written file. Each test queues the window's answers through gera, which runs the annex,
// verifies the signature of the file and hands back its lines; e2 then picks a product's line out
// of them. The expected quantities in the tests depend on the rows inserted here.
class AnexoEstoque : public keldora::testing::SignedAnnexTest {
 protected:

  void SetUp() override {
    SignedAnnexTest::SetUp();
    // A skip or a fatal failure inside the base SetUp only leaves that function, so it has to be
    // tested here before the session and the tables are used.
    if (IsSkipped() || HasFatalFailure()) return;
    prepara_assinatura();
    if (HasFatalFailure()) return;
    set("pPastaInicial", Value(session().paths().current()));
    set("pEmpresa", Value("001"));
    set("pUsuario", Value("CAIXA"));
    // These expressions give the text each row's hash column must hold. For ARROZ it is
    // 'ARROZ-ARROZ 5KG', and a movement of ARROZ must hold 'ARROZm'.
    session().settings().set("tabelaPafEcf", "cadpro", "TRIM(cadpro.refer) || '-' || TRIM(cadpro.descr)");
    session().settings().set("tabelaPafEcf", "movite", "TRIM(MOVITE.refer) || 'm'");
    run("INSERT INTO cadusu (empre, razao, cgc, inscr, refbar) VALUES ('001', 'LOJA ABC', '11222333000181', "
        "'110042490114', 1)");
    auto c = connect();
    ASSERT_TRUE(c->executa(session(), "SELECT * FROM cadusu", "cadUsu"));
    // SAL is stored with 'SAL-OUTRO' where its expression gives 'SAL-SAL FINO', so it stands for
    // an altered row. FEIJAO is intact and gets no movement.
    run("INSERT INTO cadpro (refer, vr, tp, descr, unid, hash) VALUES ('ARROZ', '01', '1', 'ARROZ 5KG', 'PC', "
        "'ARROZ-ARROZ 5KG'), ('FEIJAO', '01', '1', 'FEIJAO 1KG', 'PC', 'FEIJAO-FEIJAO 1KG'), "
        "('SAL', '01', '1', 'SAL FINO', 'KG', 'SAL-OUTRO')");
    movimento("ARROZ", 10, 0, 13.25, "2026-12-20 08:00:00", "ARROZm");
    movimento("ARROZ", 0, 0, 100, "2026-12-20 09:00:00", "ARROZm");  // after the first print
    movimento("ARROZ", 0.5, 0, 0, "", "ARROZm");                      // no inclusion time: counted
  }

  // Adds one movement: the purchase and the adjustment go to the entry columns, the sale to an
  // exit column, and the other quantities are zero. The text of quando must be a full valid
  // "YYYY-MM-DD hh:mm:ss", since it is cut at fixed positions and the parsed result is used
  // unchecked.
  void movimento(const std::string& refer, double compra, double acerto, double venda, const std::string& quando,
                 const std::string& hash) {
    set("lsRefer", Value(refer));
    set("lnCompra", Value(compra));
    set("lnAcerto", Value(acerto));
    set("lnVenda", Value(venda));
    set("lsHash", Value(hash));
    // Left without a value when quando is empty, which stores a row with no inclusion time.
    Value momento;
    if (!quando.empty())
      momento = *platform::DateTime::from_parts(std::stoi(quando.substr(0, 4)), std::stoi(quando.substr(5, 2)),
                                                std::stoi(quando.substr(8, 2)), std::stoi(quando.substr(11, 2)),
                                                std::stoi(quando.substr(14, 2)), std::stoi(quando.substr(17, 2)));
    set("ltQuando", momento);
    run("INSERT INTO movite (empre, refer, vr, tp, qtdcom_e, qtdcom_d, qtdace_e, qtdace_d, qtdven_s, qtdven_d, "
        "qtdsig_s, qtdsig_d, __dtinclu, hash) VALUES ('001', ?lsRefer, '01', '1', ?lnCompra, 0, ?lnAcerto, 0, "
        "?lnVenda, 0, 0, 0, ?ltQuando, ?lsHash)");
  }

  // The file's lines without its EAD record, which must verify.
  std::vector<std::string> gera(int tipo, std::optional<std::vector<std::string>> escolha = std::nullopt) {
    // The answers are queued before the call because the annex asks for them while it runs. Answer
    // 1 takes all the products, answer 2 the ones listed in escolha.
    test().ui().choose_option_answer(tipo);
    if (escolha) test().ui().choose_items_answer(escolha);
    EXPECT_TRUE(library::fiscal::geraAnexoIV(session()).is_null());
    const std::string conteudo = read_file(test().folder / "Paf-ecf" / "AnexoIV.TXT");
    std::vector<std::string> l;
    // Splits on CRLF and keeps only terminated lines; text after the last CRLF would not be
    // returned.
    for (std::size_t i = 0, fim; (fim = conteudo.find("\r\n", i)) != std::string::npos; i = fim + 2)
      l.push_back(conteudo.substr(i, fim - i));
    EXPECT_FALSE(l.empty());
    // EXPECT does not stop the function, so this return keeps l.back() from being called on an
    // empty vector.
    if (l.empty()) return l;
    std::string assinatura;
    // The signature follows the three letters of the record type as pairs of hexadecimal digits:
    // "EAD4F..." gives 0x4F as its first byte.
    for (std::size_t i = 3; i + 1 < l.back().size(); i += 2)
      assinatura += static_cast<char>(std::stoi(l.back().substr(i, 2), nullptr, 16));
    // The signature covers everything before the EAD line, including the CRLF that ends the line
    // above it. The 2 removes the EAD line's own CRLF.
    keldora::testing::write_file(chaves / "dados", conteudo.substr(0, conteudo.size() - l.back().size() - 2));
    keldora::testing::write_file(chaves / "sig", assinatura);
    EXPECT_EQ(run_program({"openssl", "dgst", "-md5", "-verify", publica.string(), "-signature",
                           (chaves / "sig").string(), (chaves / "dados").string()}),
              0);
    l.pop_back();
    return l;
  }

  // The E2 line of a product, by its code.
  static std::string e2(const std::vector<std::string>& l, const std::string& refer) {
    // The code starts at offset 16, after the two letters of the type and 14 digits of the tax
    // number. Comparing the whole padded field keeps a code from matching a longer one that begins
    // with it.
    for (const auto& linha : l)
      if (linha.starts_with("E2") && linha.substr(16, 14) == pad(refer, 14)) return linha;
    return {};
  }
};

}  // namespace

TEST_P(AnexoEstoque, StockUpToTheDaysFirstPrint) {
  // The serial matches the first print below, which is how the header gets this printer's model
  // and brand.
  run("INSERT INTO cadecf (empre, numerserie, marcaecf, modelecf) VALUES ('001', 'BE0123', 2, 'MP-4000 TH FI')");
  set("ltPrimeira", Value(*platform::DateTime::from_parts(2026, 12, 20, 8, 30, 15)));
  set("ltAntes", Value(*platform::DateTime::from_parts(2026, 12, 19, 7, 0, 0)));
  // The row of the 19th belongs to another printer and must not be chosen: the header is expected
  // to show BE0123 and 08:30:15 of the 20th.
  run("INSERT INTO pafecfprimeiraimpressaodia (empre, dtimpre, serieecf) VALUES ('001', ?ltAntes, 'XX9'), "
      "('001', ?ltPrimeira, 'BE0123')");
  session().extension<library::fiscal::FiscalHost>().retornaMarcaECF = [](platform::Session&, int marca) {
    return marca == 2 ? std::string("BEMATECH") : std::string();
  };
  auto l = gera(1);
  ASSERT_EQ(l.size(), 5u);  // E1, three products, E9
  // 2 + 3 x 14 + 50 + 20 + 1 + 7 + 20 + 20 + 8 + 6 = 176.
  EXPECT_EQ(l[0].size(), 176u);
  EXPECT_EQ(l[0], "E1" "11222333000181" + pad("110042490114", 14) + pad("", 14) + pad("LOJA ABC", 50) +
                      pad("BE0123", 20) + " " + "ECF-IF " + pad("BEMATECH", 20) + pad("MP-4000 TH FI", 20) +
                      "20261220" "083015");
  // 10 bought + 0.5 without a time - 13.25 sold; the sale of 100 after the first print is not counted.
  EXPECT_EQ(e2(l, "ARROZ"), "E2" "11222333000181" + pad("ARROZ", 14) + pad("ARROZ 5KG", 50) + "PC    " + "-" +
                                "000002750");
  // From offset 80 come the unit in 6 characters, the sign in 1 and the quantity in 9, counted in
  // thousandths.
  EXPECT_EQ(e2(l, "FEIJAO").substr(80, 16), "PC    +000000000");  // never moved
  EXPECT_EQ(e2(l, "SAL").substr(80, 6), "KG????");                // the product row was altered
  EXPECT_EQ(l[4], "E9" "11222333000181" + pad("110042490114", 14) + "000003");
  EXPECT_EQ(test().ui().boxes().back().text,
            "Arquivo Gerado:\r\n => " + session().paths().current() + "Paf-ecf\\AnexoIV.TXT\r\n");
}

TEST_P(AnexoEstoque, WithoutAFirstPrintTodayFromMidnightAndSelectedProducts) {
  // The new hash differs from 'ARROZm', so the movement counts as altered although the product row
  // is intact.
  run("UPDATE movite SET qtdven_s = 3.25, hash = 'X' WHERE qtdven_s = 13.25");  // altered behind its hash
  // The choices are written as code, " - " and description.
  auto l = gera(2, std::vector<std::string>{"ARROZ - ARROZ 5KG", "SAL - SAL FINO"});
  ASSERT_EQ(l.size(), 4u);
  // Every movement up to the start of today (21/12/2026) counts: 10.5 - 3.25 - 100.
  EXPECT_EQ(l[0].substr(94, 68), std::string(68, ' '));
  // With no first print, the 68 characters of printer data are blank and the reference moment is
  // midnight of the current day.
  EXPECT_EQ(l[0].substr(162, 14), "20261221" "000000");
  // -92.75 is written as a minus sign and 92750 thousandths. The altered movement turns the blanks
  // of the unit into question marks.
  EXPECT_EQ(e2(l, "ARROZ").substr(80, 16), "PC????" "-000092750");
  EXPECT_EQ(e2(l, "FEIJAO"), "");
  EXPECT_EQ(l[3].substr(30, 6), "000002");

  // A count that disagrees marks the legal name.
  run("INSERT INTO pafecfcontrole (tabel, qtdinser, qtdexclu) VALUES ('movite', 5, 0)");
  // The control row says 5 insertions while movite holds 3 rows.
  auto m = gera(1);
  ASSERT_EQ(m.size(), 5u);
  // The name starts at offset 44 and fills 50 characters: its inner blank and the 42 that pad it
  // all become question marks.
  EXPECT_EQ(m[0].substr(44, 50), "LOJA?ABC" + std::string(42, '?'));

  // Cancelling the window writes nothing.
  fs::remove(test().folder / "Paf-ecf" / "AnexoIV.TXT");
  // No answer is queued this time, which stands for a cancelled window. The file was removed first
  // so that its absence proves nothing was written.
  EXPECT_TRUE(library::fiscal::geraAnexoIV(session()).is_null());
  EXPECT_FALSE(fs::exists(test().folder / "Paf-ecf" / "AnexoIV.TXT"));
}

INSTANTIATE_TEST_SUITE_P(TresBancos, AnexoEstoque,
                         ::testing::Values(BackEnd::SQLite, BackEnd::PostgreSQL, BackEnd::LTB),
                         [](const auto& info) { return keldora::testing::PrintToString(info.param); });
