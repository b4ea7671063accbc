// The title routines reached by name through the keldora program, on a store's local tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/run_program.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

using platform::Date;
using platform::Value;

TEST(KeldoraTitulos, TheTitleRoutinesAnswerByName) {
  LocalStore loja("[sessao]\npsBancoDados = LTB\npsFormaConexao = LTB\npbManterPadrao = S\npEmpresa = 001\n");
  loja.add("cadusu", {{"empre", Value("001")}, {"mora", Value(3)}, {"mora_2", Value(true)}});
  // Long overdue, and due far ahead with a rebate that always counts: the answers do not depend on the day.
  loja.add("ctarec", {{"titul", Value("A1")}, {"clien", Value("C1")}, {"empre", Value("001")}, {"vlori", Value(100)},
                 {"dtpro", Value(*Date::from_ymd(2000, 1, 3))}});
  loja.add("ctarec", {{"titul", Value("A2")}, {"clien", Value("C1")}, {"empre", Value("001")}, {"vlori", Value(50)},
                 {"abati", Value(5)}, {"dtpro", Value(*Date::from_ymd(2999, 12, 31))}});
  loja.close();  // the program opens them

  const std::string script =
      "ABRE_ARQUIVOS()\n"
      "POSICIONA_ARQUIVOS()\n"
      "? paMora(1)\n"
      "? paMora(2)\n"
      "lnAberto = 0\n"
      "lnVencido = 0\n"
      "? SALDO_DEVEDOR('C1', '', @lnAberto, @lnVencido)\n"
      "? lnAberto\n"
      "? lnVencido\n"
      "? jurosTitulo(201, 3, 5)\n"
      "? maiorAtraso('')\n"
      "? limpaRestricaoCliente('C1')\n"
      "? '[' + retornaCaminhoRelatorioCrediario() + ']'\n"
      "lsTitulos = ''\n"
      "lsCampos = ''\n"
      "? CAMPOSPAGAR(@lsTitulos, @lsCampos)\n"
      "? OCCURS(';', lsTitulos), OCCURS(';', lsCampos)\n"
      "? ABATIMENTO('', '', .F., {^2026-12-19})\n";
  Captured s = run_captured({KELDORA_PROGRAM, "executar", "-"}, loja.path(),
                            loja.environment(), script);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out,
            "3\n0\n.T.\n145\n100\n1.01\n0\n.T.\n[]\n.T.\n22 22\n"
            "IIF((ISNULL(DTLIM) OR vazio(DTLIM)) OR (!(ISNULL(DTPAG) OR vazio(DTPAG)) AND DTLIM >= DTPAG) OR "
            "((ISNULL(DTPAG) OR vazio(DTPAG)) AND DTLIM >= {^2026-12-19}), ABATI, 0)\n")
      << s.err;
  // Arguments of a kind a routine does not take stop the call before it runs.
  for (const char* wrong : {"maiorAtraso(1)", "jurosTitulo('201', 3, 5)", "pesqCtarec('X', '', '', .F., 'S')"}) {
    Captured e = run_captured({KELDORA_PROGRAM, "avaliar", wrong}, loja.path(),
                              loja.environment());
    EXPECT_EQ(e.status, 2) << wrong << "\n" << e.out << e.err;
  }
}

}  // namespace
}  // namespace keldora::testing
