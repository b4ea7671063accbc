// Every routine of component instancing, the system services and the menu starters is reached by
// name in a session with the whole library, as the suite's programs and the keldora command
// reach them.
#include <gtest/gtest.h>

#include "library/registry/register.h"
#include "platform/expr/expr.h"
#include "support/test_session.h"

// Guards the registration of the library's names: a routine or class that drops out of it would
// fail here, not when a program asks for it. The first test looks the names up without running
// anything, so no program is started and no window opened. The second calls some of them with an
// argument of the wrong kind and expects a refusal before the routine has any effect.
TEST(LibraryNames, EveryInstancingServiceAndStarterIsReachedByName) {
  keldora::testing::TestSession t;
  keldora::library::register_library(t.session);
  // A routine that programs call by name belongs in this list as well as in the registration; the
  // test knows no names but these.
  const char* names[] = {
      "novaInstancia", "localizaPasta",
      "REGISTRAOCX", "OcxDllRegistrada", "OcxDllErro", "isPravix", "IsAdmin", "IsProcessElevated", "isInternetAtiva",
      "isProgramaAtivo", "isCommerceOrvane", "GETNOVAVERSAO", "WriteLog", "GravarPilhaChamadas", "msWait",
      "GetHttpObject", "logOff", "conexaoExterna",
      "executaItemMenu", "executaFormulario", "executaFormularioMenu", "executaFormAPP", "doFormAPP",
      "executaMetodoApp", "executaMetodoClasse", "salvaAcessoMenu", "buscaCodigoMenu", "unidadeExecutavel", "CONFIGURA",
      "executaFCI", "executaEFDApoio", "exibeInformacao", "executaSpedFiscal", "executaSpedFiscalPisCofins",
      "exportacaoMastermaq", "exportaDMS", "manutencaoSolicitacaoIndenizacao", "pesquisaSolicitacaoIndenizacao",
      "alteraStatusSolicitacaoIndenizacao", "geraTransferenciaSolicitacaoIndenizacao",
      "geraDevolucaoSolicitacaoIndenizacao", "geraAbatimentoCtaPagDebitoCtaCor", "executaCupomFiscal", "executaModelo2",
      "enviarDadosOrvaneIO", "receberDadosOrvaneIO", "sincronizarOrvaneIO", "executaCtaRecPagCobranca",
      "executaModelo2NFCE", "executaNovoCadastroProduto", "sintegra", "suporteRemoto", "executaManutencao",
      "executaPonto", "executaGerenciadorCompromisso", "finalizaGerenciadorCompromisso", "finalizaDicaOrvaneVideo",
  };
  for (const char* name : names) EXPECT_NE(t.session.routines().find(name), nullptr) << name;
  // Programs create these request objects by class name, so the names must stay exactly as
  // written.
  for (const char* cls : {"WinHttp.WinHttpRequest.5.1", "MSXML2.ServerXMLHTTP", "Microsoft.XMLHTTP"})
    EXPECT_TRUE(t.session.classes().defined(cls)) << cls;
}

TEST(LibraryNames, AnArgumentOfAnotherKindIsErrorElevenBeforeTheRoutineRuns) {
  keldora::testing::TestSession t;
  keldora::library::register_library(t.session);
  // The wrong kinds include text where a number belongs ('12', '1'), text for a logical ('nao',
  // 'sim') and a logical for a number (.T.).
  for (const char* call : {"salvaAcessoMenu('12')", "localizaPasta(1, 'x.app')", "novaInstancia('f_x', 'x.app', 'nao')",
                           "WriteLog(5)", "executaPonto('1')", "sintegra('x', 'sim')", "executaEFDApoio(.T.)",
                           "isProgramaAtivo(.F.)"}) {
    auto r = keldora::platform::expr::evaluate_text(t.session, call);
    ASSERT_FALSE(r.ok()) << call;
    EXPECT_EQ(r.error().code, 11) << call << ": " << r.error().message;
  }
  // A routine that had started could have shown a message; no box at the end means that none did.
  EXPECT_TRUE(t.ui().boxes().empty());
}
