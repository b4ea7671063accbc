// The product look-ups reached by name through the keldora program, on a store's local tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/run_program.h"
#include "support/suite_tables.h"

namespace keldora::testing {
namespace {

using platform::Value;

TEST(KeldoraProdutos, TheLookUpsAnswerByName) {
  LocalStore loja("[sessao]\npsBancoDados = LTB\npsFormaConexao = LTB\npbManterPadrao = S\npEmpresa = 001\n"
                  "pUsuario = MARIA\npsListaEmpresa_ac = ('002')\npsListaCentro_ac = ('004','005')\n"
                  "[negocio]\nmarcadorUsuarioPrivilegiado = #\n");
  loja.add("cadprodescricao", {{"refer", Value("P1")}, {"idiom", Value("POR")}, {"descr", Value("Camisa")}});
  loja.add("cadprodescricao", {{"refer", Value("P1")}, {"idiom", Value("ENG")}, {"descr", Value("Shirt")}});
  loja.add("cadmat", {{"mater", Value("M1")}, {"descr", Value("Linha")}});
  loja.close();  // the program opens them
  fs::create_directories(loja.path() / "Img");
  write_file(loja / "Img/123.jpg", "jpeg");
  write_file(loja / "Img/Img12301.jpg", "jpeg");
  write_file(loja / "Img/123.bmp", "bmp");

  write_file(loja / "consulta.prg",
             "USE cadprodescricao\n"
             "? descricaoProduto('P1', 'ENG')\n"
             "? ALLTRIM(cadprodescricao.descr)\n"
             "? existeImagemProduto('123', '01')\n"
             "? '[' + existeImagemInsumo('123') + ']'\n"
             "? filtroEmpresa('AND', 'mv')\n"
             "? filtroEmpresa('AND', 'cadpro')\n"
             "? filtroCentro('AND', '', 'centr')\n"
             "? converteInsumoParaProduto()\n"
             "USE cadpro\n"
             "? RECCOUNT()\n");
  const std::vector<std::string> env = loja.environment();
  Captured s = run_captured({KELDORA_PROGRAM, "executar", "consulta.prg"}, loja.path(), env);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out,
            ".T.\nShirt\nImg\\123.Bmp\n[]\n AND not mv.empre in ('002') AND mv.naoexibeps = 0\n"
            " AND not cadpro.empre in ('002')\n AND not centr in ('004','005')\n.T.\n0\n")
      << s.err;
  // The user is no privileged one: refused, in the system's words.
  EXPECT_NE(s.err.find("Usuário sem permissão para executar esta rotina."), std::string::npos) << s.err;
  // Arguments of a kind a routine does not take stop the call before it runs.
  for (const char* errado : {"descricaoProduto(1, 'ENG')", "filtroEmpresa(1)", "IMPRIMI_NOTAFISCAL('I', 'S')"})
    EXPECT_EQ(run_captured({KELDORA_PROGRAM, "avaliar", errado}, loja.path(), env).status, 2) << errado;
}

}  // namespace
}  // namespace keldora::testing
