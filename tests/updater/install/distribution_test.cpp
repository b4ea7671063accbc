/*
 * Runs the installer against small made-up stores and checks, file by file, which content ends up
 * in the data, program and Windows folders. A test fills the folders, builds a package, runs the
 * update through the Store fixture and then compares the files left on disk with short texts that
 * name their origin, such as "recibo do cliente" against "recibo do pacote". Each test has its own
 * Store, so nothing carries over between tests. Within the last test the second run starts from
 * what the first one left, and that order is what it checks.
 */
#include <gtest/gtest.h>

#include "platform/files/share.h"
#include "platform/text/text.h"
#include "store.h"

namespace keldora::testing {
namespace {

using platform::text::lit;

// A data folder with a customer's changes and a package that touches every kind of rule.
void arrange(Store& s) {
  // Texts differ between this list and the package, so the content alone shows which copy won.
  // TABCEP.DBF is told apart by size: 1000 bytes installed against 500 in the package. Balcao.exe
  // and formCliente.FMX have no counterpart in the package and are expected to be deleted.
  Store::put(s.dados, {{"RELVENDAS.FRX", "vendas do cliente"}, {"RELVENDAS.FRT", "memo do cliente"},
                       {"RELRECIBO1A_PADRAO.FRX", "recibo do cliente"}, {"RELRECIBO1A_PADRAO.FRT", "recibo memo"},
                       {"RELCAIXA_PADRAO.FRX", "caixa antigo"}, {"TABCEP.DBF", std::string(1000, 'c')},
                       {"CADPRO.DBF", "produtos ao vivo"}, {"Balcao.exe", "copia solta"}, {"formCliente.FMX", "form"},
                       {"ControleConexaoAutomatica.exe", "controle antigo"}});
  Store::put(s.dados / "DLL", {{"Sistema.dll", "biblioteca velha"}});
  Store::put(s.dados / "Download", {{"V_Escritorio.zip", "baixado"}});
  // Created empty, because the package's font is expected both here and in the Fontes folder of
  // the data folder.
  fs::create_directories(s.windows / "Fonts");
  // Some names change on the way: rotina.PRXAux must arrive as programaAux/rotina.PRX, and
  // ControleConexaoAutomatica.EXE must replace the installed file whose extension is in lower
  // case.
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

// Runs with the default start values; the installer variant is the next test. The visible
// difference is CREDIARIOLOJA.FRX, which must be absent here and present there.
TEST(Distribution, CustomersChangesSurviveAndEveryRuleLandsItsFiles) {
  Store s;
  arrange(s);
  ASSERT_TRUE(s.run());
  // Paths are relative to the data folder, so "../LOJA/" and "../WINDOWS/" reach its sibling
  // folders. Files that must land twice, such as Runtime9.dll, fonte.ttf and pesquisaCliente.dbf,
  // have one row for each place.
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
    // A missing file ends the test here with its name, instead of going on to compare content that
    // does not exist.
    ASSERT_TRUE(fs::exists(s.dados / e.file)) << e.file;
    EXPECT_EQ(read_file(s.dados / e.file), e.content) << e.file;
  }
  // PRODUTOS.DBF must be gone from the data folder itself, since the table above expects it in
  // OUTROS; a copy left in both places would pass that table but fail here.
  for (const char* gone : {"CREDIARIOLOJA.FRX", "PRODUTOS.DBF", "Balcao.exe", "formCliente.FMX", "Download/V_Escritorio.zip"})
    EXPECT_FALSE(fs::exists(s.dados / gone)) << gone;
  // The package is unpacked into TEMP. The folder must be emptied but still exist, because
  // is_empty throws on a missing path.
  EXPECT_TRUE(fs::is_empty(s.dados / "TEMP"));
  // BIBLIOTECA, Ecommerce, SIGEP, VovaD and ProgramasAuxiliares receive no file in the table
  // above, so this loop is what checks that they are created.
  for (const char* folder : {"RELATORIO", "BIBLIOTECA", "Util", "Ecommerce", "SIGEP", "VovaD", "RelatorioAnterior",
                             "PESQUISA", "OUTROS", "Fontes", "DLL", "ProgramasAuxiliares"})
    EXPECT_TRUE(fs::is_directory(s.dados / folder)) << folder;
}

TEST(Distribution, InstallerRunInstallsCrediarioAndARunningControllerKeepsItsFile) {
  Store s;
  arrange(s);
  // The open handle plays the running controller and is held through the whole run. Opened in
  // shared mode, it must not make the update fail, unlike the legacy executable held in the last
  // test.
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
  // Shows that the run went on with the other files after leaving the controller's file alone.
  EXPECT_EQ(read_file(s.dados / "CONEXAO.EXE"), "conexao nova");
}

// The report adjustments and the last clean-up rules, each on the files it names.
TEST(Distribution, ReportAdjustmentsAndTheLastRulesTouchWhatTheyName) {
  Store s;
  // This package brings no receipt report, so the text expected in RELBACK.FRX can come only from
  // the customer's own receipt, written over "copia velha".
  Store::put(s.dados, {{"relflcai1a_padrao.FRX", "fluxo antigo"}, {"relflcai1b_padrao.frt", "fluxo antigo memo"},
                       {"RELBACK.FRX", "copia velha"}, {"RELRECIBO1A_PADRAO.FRX", "recibo do cliente"},
                       {"rel_padraoRetrato.FRX", "retrato"}, {"rel_padraopaisagem.FRX", "paisagem"},
                       {"relMoviteMat1a.FRT", "movite memo"}, {"relMoviteMat1a.FRX", "movite"}});
  Store::put(s.dados / "OUTROS", {{"MSWINSCK.OCX", "winsock ja guardado"}});
  // The name takes its date from the session's clock, so it matches the day the run sees. The
  // Fabrica marker below has no date and names another program, and it must survive.
  const std::string in_process = "versaoEmProcessoEscritorio" + s.t->session.clock().today().to_dtos() + ".log";
  Store::put(s.loja, {{"VersaoKeldora.zip", "o proprio atualizador"}, {in_process, ""}, {"versaoEmProcessoFabrica.log", "outro"}});
  s.package({{"Escritorio.exe", "escritorio novo"}, {"RELCTARECPES1A_PADRAO.FRX", "contas a receber"},
             {"REL_PESQUISA2CLI.FRX", "pesquisa"}, {"boletaBanco.FRX", "boleta"}, {"IMPBAR.DBF", "etiquetas"},
             {"IMPBAR.FPT", "etiquetas memo"}, {"Alteracoes.html", "novidades"}, {"OCX.REG", "registro"},
             {"MSWINSCK.OCX", "winsock novo"}});
  ASSERT_TRUE(s.run());
  // None of these is in the package, so a file still present means that its deletion was skipped.
  // The relMoviteMat1a pair checks that the .FRX and the .FRT both go.
  for (const char* gone : {"relflcai1a_padrao.FRX", "relflcai1b_padrao.frt", "rel_padraoRetrato.FRX",
                           "rel_padraopaisagem.FRX", "relMoviteMat1a.FRX", "relMoviteMat1a.FRT"})
    EXPECT_FALSE(fs::exists(s.dados / gone)) << gone;
  // Full paths, because the rows cover two folders. The receipt appears under both names: RELBACK
  // is a copy, and the original must stay in place.
  struct Expect { fs::path file; std::string content; } expected[] = {
      {s.dados / "RELBACK.FRX", "recibo do cliente"},  // the receipt saved as RELBACK
      {s.dados / "RELRECIBO1A_PADRAO.FRX", "recibo do cliente"},
      {s.dados / "RELCTARECPES1A_PADRAO.FRX", "contas a receber"}, {s.dados / "REL_PESQUISA2CLI.FRX", "pesquisa"},
      {s.dados / "boletaBanco.FRX", "boleta"}, {s.dados / "IMPBAR.DBF", "etiquetas"}, {s.dados / "IMPBAR.FPT", "etiquetas memo"},
      {s.dados / "Alteracoes.html", "novidades"}, {s.dados / "OUTROS" / "OCX.REG", "registro"},
      {s.dados / "OUTROS" / "MSWINSCK.OCX", "winsock ja guardado"},  // kept: OUTROS had one
      {s.loja / "versaoEmProcessoFabrica.log", "outro"},               // another program's marker stays
  };
  for (const auto& e : expected) {
    ASSERT_TRUE(fs::exists(e.file)) << e.file;
    EXPECT_EQ(read_file(e.file), e.content) << e.file;
  }
  EXPECT_FALSE(fs::exists(s.loja / "VersaoKeldora.zip"));
  EXPECT_FALSE(fs::exists(s.loja / in_process));
}

// A run that stops after the package's reports went in (here at a legacy executable that is in
// use; a killed run stops anywhere) must not cost the customer the receipt report, in that run or
// in the next, which would otherwise take the package's receipt for the customer's.
TEST(Distribution, ARunStoppedAfterTheReportsKeepsTheCustomersReceipt) {
  Store s;
  arrange(s);
  Store::put(s.loja, {{"LegadoEscritorio.exe", "legado antigo"}});
  s.package({{"Escritorio.exe", "escritorio novo"}, {"LegadoEscritorio.exe", "legado novo"},
             {"RELRECIBO1A_PADRAO.FRX", "recibo do pacote"}, {"RELRECIBO1A_PADRAO.FRT", "recibo memo pacote"}});
  {
    // Held inside a block so that the handle is gone before the second run, which has to replace
    // this same executable.
    auto held = platform::files::open_file(s.t->session.paths(), "C:\\LOJA\\LegadoEscritorio.exe",
                                           platform::files::mode::read_only);
    ASSERT_TRUE(held);
    EXPECT_FALSE(s.run());
  }
  // The size is asserted first because the next line reads the first message.
  ASSERT_EQ(s.messages().size(), 1u);
  EXPECT_NE(s.messages()[0].find("LegadoEscritorio"), std::string::npos) << utf8(s.messages()[0]);
  // The failed run itself must already have put the receipt back, without waiting for the next
  // one.
  EXPECT_EQ(read_file(s.dados / "RELRECIBO1A_PADRAO.FRX"), "recibo do cliente");
  EXPECT_EQ(read_file(s.loja / "LegadoEscritorio.exe"), "legado antigo");

  // What a run killed between the report adjustments and the receipt's return leaves behind.
  Store::put(s.dados, {{"RELRECIBO1A_PADRAO.FRX", "recibo do pacote"}});
  // The marker tells the next run that the copies in RelatorioAnterior come from an unfinished
  // update. The data folder now holds "recibo do pacote", so copying it afresh would overwrite the
  // customer's saved receipt and then put the package's back as if it were the customer's.
  Store::put(s.dados / "RelatorioAnterior", {{"ATUALIZACAO_INCOMPLETA.TXT", "x"}});
  ASSERT_TRUE(s.run()) << (s.messages().empty() ? "" : s.messages().back()) << " / " << utf8(s.statuses.back());
  // The empty name is the data folder itself. Both places are checked, since a lost copy in
  // RelatorioAnterior would harm a later run even if the live report were right.
  for (const char* folder : {"", "RelatorioAnterior/"})
    EXPECT_EQ(read_file(s.dados / (std::string(folder) + "RELRECIBO1A_PADRAO.FRX")), "recibo do cliente") << folder;
  EXPECT_EQ(read_file(s.loja / "LegadoEscritorio.exe"), "legado novo");
  // A completed run must remove the marker; left behind, it would make the next update take these
  // copies for those of an unfinished one.
  EXPECT_FALSE(fs::exists(s.dados / "RelatorioAnterior/ATUALIZACAO_INCOMPLETA.TXT"));
}

}  // namespace
}  // namespace keldora::testing
