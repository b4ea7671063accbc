#include <gtest/gtest.h>

#include "platform/files/share.h"
#include "platform/text/text.h"
#include "store.h"

namespace keldora::testing {
namespace {

using platform::text::lit;

// A data folder with a customer's changes and a package that touches every kind of rule.
void arrange(Store& s) {
  Store::put(s.dados, {{"RELVENDAS.FRX", "vendas do cliente"}, {"RELVENDAS.FRT", "memo do cliente"},
                       {"RELRECIBO1A_PADRAO.FRX", "recibo do cliente"}, {"RELRECIBO1A_PADRAO.FRT", "recibo memo"},
                       {"RELCAIXA_PADRAO.FRX", "caixa antigo"}, {"TABCEP.DBF", std::string(1000, 'c')},
                       {"CADPRO.DBF", "produtos ao vivo"}, {"Balcao.exe", "copia solta"}, {"formCliente.FMX", "form"},
                       {"ControleConexaoAutomatica.exe", "controle antigo"}});
  Store::put(s.dados / "DLL", {{"Sistema.dll", "biblioteca velha"}});
  Store::put(s.dados / "Download", {{"V_Escritorio.zip", "baixado"}});
  fs::create_directories(s.windows / "Fonts");
  s.package({{"Escritorio.exe", "escritorio novo"},
             {"RELVENDAS.FRX", "vendas do pacote"}, {"RELVENDAS.FRT", "memo do pacote"},
             {"RELRECIBO1A_PADRAO.FRX", "recibo do pacote"}, {"RELRECIBO1A_PADRAO.FRT", "recibo memo pacote"},
             {"RELCAIXA_PADRAO.FRX", "caixa novo"}, {"RELCAIXA_PADRAO.FRT", "caixa memo novo"},
             {"CREDIARIONFCE.FRX", "crediario nfce"}, {"CREDIARIONFCE.FRT", "m"},
             {"CREDIARIOLOJA.FRX", "crediario loja"}, {"CREDIARIOLOJA.FRT", "m"},
             {"NOVO.FRX", "relatorio novo"}, {"NOVO.FRT", "m"},
             {"TABCEP.DBF", std::string(500, 'p')}, {"PRODUTOS.DBF", "tabela do pacote"},
             {"Sistema.dll", "biblioteca nova"}, {"Sistema.ini", "[x]"},
             {"CONEXAO.EXE", "conexao nova"}, {"ControleConexaoAutomatica.EXE", "controle novo"},
             {"dll.Base.dll", "base"}, {"dll.Rede.dll", "rede"}, {"ALTERACOES.TXT", "novidades"},
             {"Runtime9.dll", "runtime"}, {"logo.jpg", "jpg"}, {"fonte.ttf", "ttf"},
             {"ConfiguraFiscal.exe", "fiscal"}, {"EntityFramework.dll", "ef"}, {"pesquisaCliente.dbf", "pesq"},
             {"rotina.PRXAux", "auxiliar"}});
}

TEST(Distribution, CustomersChangesSurviveAndEveryRuleLandsItsFiles) {
  Store s;
  arrange(s);
  ASSERT_TRUE(s.run());
  struct Expect { const char* file; std::string content; } expected[] = {
      // the customer's report stays, the package's goes to RELATORIO, the previous to RelatorioAnterior
      {"RELVENDAS.FRX", "vendas do cliente"}, {"RELATORIO/RELVENDAS.FRX", "vendas do pacote"},
      {"RelatorioAnterior/RELVENDAS.FRX", "vendas do cliente"}, {"RelatorioAnterior/RELVENDAS.FRT", "memo do cliente"},
      // _PADRAO reports are replaced, except the receipt, which is put back
      {"RELCAIXA_PADRAO.FRX", "caixa novo"}, {"RELCAIXA_PADRAO.FRT", "caixa memo novo"},
      {"RELRECIBO1A_PADRAO.FRX", "recibo do cliente"}, {"RELRECIBO1A_PADRAO.FRT", "recibo memo"},
      {"CREDIARIONFCE.FRX", "crediario nfce"}, {"NOVO.FRX", "relatorio novo"}, {"NOVO.FRT", "m"},
      // the smaller postal-code table does not replace the installed one; tables go to OUTROS
      {"TABCEP.DBF", std::string(1000, 'c')}, {"OUTROS/PRODUTOS.DBF", "tabela do pacote"},
      {"CADPRO.DBF", "produtos ao vivo"}, {"OUTROS/pesquisaCliente.dbf", "pesq"}, {"PESQUISA/pesquisaCliente.dbf", "pesq"},
      {"DLL/Sistema.dll", "biblioteca nova"}, {"DLL/Sistema.ini", "[x]"},
      {"CONEXAO.EXE", "conexao nova"}, {"ControleConexaoAutomatica.exe", "controle novo"},
      {"dll.Base.dll", "base"}, {"dll.Rede.dll", "rede"}, {"ALTERACOES.TXT", "novidades"},
      {"Runtime9.dll", "runtime"}, {"../LOJA/Runtime9.dll", "runtime"}, {"logo.jpg", "jpg"},
      {"Fontes/fonte.ttf", "ttf"}, {"../WINDOWS/Fonts/fonte.ttf", "ttf"},
      {"Util/ConfiguraFiscal.exe", "fiscal"}, {"Util/EntityFramework.dll", "ef"}, {"programaAux/rotina.PRX", "auxiliar"},
  };
  for (const auto& e : expected) {
    ASSERT_TRUE(fs::exists(s.dados / e.file)) << e.file;
    EXPECT_EQ(read_file(s.dados / e.file), e.content) << e.file;
  }
  for (const char* gone : {"CREDIARIOLOJA.FRX", "PRODUTOS.DBF", "Balcao.exe", "formCliente.FMX", "Download/V_Escritorio.zip"})
    EXPECT_FALSE(fs::exists(s.dados / gone)) << gone;
  EXPECT_TRUE(fs::is_empty(s.dados / "TEMP"));
  for (const char* folder : {"RELATORIO", "BIBLIOTECA", "Util", "Ecommerce", "SIGEP", "VovaD", "RelatorioAnterior",
                             "PESQUISA", "OUTROS", "Fontes", "DLL", "ProgramasAuxiliares"})
    EXPECT_TRUE(fs::is_directory(s.dados / folder)) << folder;
}

TEST(Distribution, InstallerRunInstallsCrediarioAndARunningControllerKeepsItsFile) {
  Store s;
  arrange(s);
  auto controller = platform::files::open_file(s.t->session.paths(), "C:\\DADOS\\ControleConexaoAutomatica.exe",
                                               platform::files::mode::shared);
  ASSERT_TRUE(controller);
  updater::StartValues start;
  start.minstalacao = platform::Value("I");
  start.tbVeioInstalacao = true;
  ASSERT_TRUE(s.run(start));
  controller->close();
  EXPECT_EQ(read_file(s.dados / "CREDIARIOLOJA.FRX"), "crediario loja");
  EXPECT_EQ(read_file(s.dados / "ControleConexaoAutomatica.exe"), "controle antigo");
  EXPECT_EQ(read_file(s.dados / "CONEXAO.EXE"), "conexao nova");
}

}  // namespace
}  // namespace keldora::testing
