// The tax and fiscal-printer routines reached by name through the keldora program, on a store's
// local tables and its simulated printer.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/tables/table.h"
#include "helpers/run_program.h"
#include "support/test_session.h"

extern char** environ;

namespace keldora::testing {
namespace {

using platform::Value;

// keldora executar with the script on standard input, in `folder` with its settings there.
Captured executar(const ScratchFolder& folder, const std::string& script) {
  // The "-" makes the program read its script from standard input, and KELDORA_CONFIG gives the
  // full path of the settings written by the test.
  return run_captured({KELDORA_PROGRAM, "executar", "-"}, folder.path(),
                      {"KELDORA_CONFIG=" + (folder / "keldora.ini").string(), "PATH=/usr/bin:/bin"}, script);
}

// Runs the real program as a separate process, so registration, settings and output are checked
// together with the routines.
TEST(KeldoraProgram, ReachesEveryTaxRoutineByName) {
  ScratchFolder f;
  // The settings must be written before the program starts, as it reads them from this folder.
  write_file(f / "keldora.ini", "[sessao]\npsBancoDados = LTB\npsFormaConexao = LTB\npbManterPadrao = S\n");
  {
    auto made = platform::tables::Table::create(f / "cadusu.dbf", {{"UF", 'C', 2}, {"DESCOICMS", 'N', 6, 2}}, {});
    ASSERT_TRUE(made.ok());
    // The company's 20 per cent gives 0.8 for sales; Sintegra takes the product's 10 first and
    // gives 0.9. The script compares these itself, so the output does not depend on how decimals
    // are printed.
    ASSERT_TRUE((*made)->append({Value("SP"), Value(20.0)}).ok());
  }
  Captured r = executar(f,
                       "USE cadusu ALIAS cadUsu\n"
                       "? REDUCAOBASEICMS('11222333000181', '110042490114', 'SP', .T.)\n"
                       "? REDUCAOBASEICMS('11222333000181', '110042490114', 'MG', .T.)\n"
                       "? reducaoBaseIcmsInsumo('11222333000181', '110042490114', .T.)\n"
                       "? PERCENTUALDESCONTOICMS(.T., 10) = 0.8\n"
                       "? PERCENTUALDESCONTOICMS_SINTEGRA(.T., 10) = 0.9\n"
                       "? geraCfoMovite()\n"
                       "? ajustaAliquotaIcms()\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The last two answers differ: declining the CFOP question counts as a success, while the
  // missing component is a failure. Neither stops the script, whose status remains 0.
  EXPECT_EQ(r.out, ".T.\n.F.\n.T.\n.T.\n.T.\n.T.\n.F.\n") << r.err;
  // The question takes its default, No, with no terminal; the missing component is said.
  EXPECT_NE(r.err.find("Confirma"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("PRODUTOALIQUOTA"), std::string::npos) << r.err;
}

// The simulated printer is given brand 5 and serial EP0042, which the script expects back from
// ECF_NUMSERIE and uses to look up the sales.
TEST(KeldoraProgram, ReachesEveryFiscalPrinterRoutineByName) {
  ScratchFolder f;
  fs::create_directories(f / "KeldoraECF");
  // Drive C is mapped to the scratch folder, so the printer's files are looked for there and not
  // on the real disk.
  write_file(f / "keldora.ini", "[sessao]\npsBancoDados = LTB\npsFormaConexao = LTB\npbManterPadrao = S\n[unidades]\nC = " +
                                    f.path().string() +
                                    "\n[ecf]\nmarca = 5\n[ecf_simulado]\nmarca = 5\nserie = EP0042\n");
  // Plain text is no valid memory file. ULTIMOCUPOM must still return its 100 characters, with the
  // damage reported on standard error.
  write_file(f / "KeldoraECF" / "ULTIMOCUPOM.MEM", "lixo");
  {
    using platform::tables::Table;
    auto cadpro = Table::create(f / "cadpro.dbf", {{"REFER", 'C', 14}, {"VR", 'C', 2}, {"TP", 'C', 1}}, {});
    ASSERT_TRUE(cadpro.ok());
    ASSERT_TRUE((*cadpro)->append({Value("P1"), Value("01"), Value("A")}).ok());
    auto movto = Table::create(f / "movto.dbf",
                               {{"EMPRE", 'C', 3}, {"NUMERSERIE", 'C', 30}, {"DTEMI", 'D'}, {"CUPOM", 'N', 10}}, {});
    ASSERT_TRUE(movto.ok());
    // Coupon 41 is stored before 40, yet 40 is expected in n1, so taking the first record found
    // would not pass.
    for (double cupom : {41, 40})
      ASSERT_TRUE((*movto)->append({Value("001"), Value("EP0042"), Value(*platform::Date::from_ymd(2026, 12, 20)),
                                    Value(cupom)}).ok());
  }
  Captured r = executar(f,
                       "? LEN(SERIEECF()), LEN(SERIEECFNFCE())\n"
                       "? LEN(ULTIMOCUPOM())\n"
                       "? retornaMarcaECF(5) + '|' + retornaMarcaECF(6) + '|'\n"
                       "oEcf = CREATEOBJECT('f_ecf')\n"
                       "? ECF_NUMSERIE(5, 'COM1')\n"
                       "? BALCAO(), NOVALEGISLACAOECF(), converteECFParaKeldora()\n"
                       "? VERIFICAEXISTENCIAPRODUTOINSUMO('P1', '01', 'A', .F.)\n"
                       "? '[' + InsereObservacaoNotaReferenciada() + ']'\n"
                       "STORE 0 TO n1, n2\n"  // the sales are the day before: none from the day on
                       "? retornaNumeroCupom('EP0042', {^2026-12-21}, @n1, @n2, '', '001'), n1, n2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Brand 6 yields an empty name, hence the two bars together. The last line shows n1 and n2
  // filled through their references, with 0 for the coupon that was not found.
  EXPECT_EQ(r.out, "100 100\n100\nEPSON||\nEP0042\n.F. .F. .T.\n.T.\n[]\n.T. 40 0\n") << r.err;
  EXPECT_NE(r.err.find("ULTIMOCUPOM"), std::string::npos) << r.err;  // the damaged file is named
}

}  // namespace
}  // namespace keldora::testing
